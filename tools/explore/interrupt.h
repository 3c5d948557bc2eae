// interrupt.h -- SIGINT and SIGTERM: the explorer's children end with it,
// and the search it was making stops and reports what it had.
//
// Every process the explorer forks is kept here from its fork to its reap.
// The first SIGINT or SIGTERM kills each of them at once, inside the
// handler, so that no child outlives the explorer however busy it is; the
// signal is noted for the search to see, stop and say how far it got. A
// second one ends the explorer at once.
#pragma once

#include <sys/types.h>

namespace explore {

// CatchInterrupts() installs the handlers.
void CatchInterrupts();

// InterruptedBy() is the signal that interrupted the explorer, 0 if none.
int InterruptedBy();

// ExitStatusOfInterrupt() is the shell's status for it: 128 + the signal.
int ExitStatusOfInterrupt();

// KeepChild() notes a forked child, to be killed on an interrupt;
// ForgetChild() drops it once reaped.
void KeepChild(pid_t pid);
void ForgetChild(pid_t pid);

// LeaveInterruptsToParent() is for a worker: its parent's Ctrl-C, sent to
// the whole process group, is its parent's to act on, and a SIGTERM of its
// own ends it.
void LeaveInterruptsToParent();

} // namespace explore
