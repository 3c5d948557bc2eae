// stackwatch.h -- tells the memory checkers about the kernel's stacks.
//
// AddressSanitizer must hear of every change of stack, and valgrind of
// every piece of memory that serves as one; otherwise they take a switch
// for a wild jump of the stack pointer and report errors that are not
// there, or miss those that are. In a build without AddressSanitizer and
// where valgrind's header is missing, every call here compiles to nothing.
#pragma once

#include <cstddef>

#include "threads/utility.h"

namespace bobbin {

class Thread;

// WatchStack() announces that [lowest, lowest + bytes) is from now on a
// thread's stack, its contents undefined; it returns valgrind's id for it.
unsigned WatchStack(void *lowest, size_t bytes);

// UnwatchStack() announces that the stack with valgrind id `id` at
// [lowest, lowest + bytes) is a stack no more: it stays allocated but must
// not be touched until it is watched again.
void UnwatchStack(unsigned id, void *lowest, size_t bytes);

#if BOBBIN_ASAN
// SwitchStarting() comes just before SWITCH takes the processor from
// oldThread to nextThread. fakeStack keeps what AddressSanitizer needs
// when oldThread resumes; it is null for a thread that will never run again.
void SwitchStarting(Thread *oldThread, Thread *nextThread, void **fakeStack);

// SwitchFinished() is the first thing done on the stack switched to: just
// after SWITCH returns, with what SwitchStarting kept, and as the very first
// code of a new thread, with null.
void SwitchFinished(void *fakeStack);
#else
inline void SwitchStarting(Thread *, Thread *, void **) {}
inline void SwitchFinished(void *) {}
#endif

} // namespace bobbin
