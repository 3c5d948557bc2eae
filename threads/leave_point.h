// leave_point.h -- where a run out of time may be left.
//
// A run is left by jumping out of a signal handler, wherever the clock
// found it. In the executable's own code that is sound: the program's
// state is the run's, and the kernel's is reset after the run. Inside a
// shared library's code it is not: the C library may be halfway through
// changing its heap or a stream, or hold a lock, and the host would go on
// with them so. Only for threads/contain*.cc.
#pragma once

#include <signal.h>

#include <cstdint>

namespace bobbin::contain {

// Place is where an interrupted run was.
enum class Place {
    OwnCode,    // the executable's own code: the run may be left here
    Library,    // a shared library's code, running
    SystemCall, // a shared library's code, at a system call the signal interrupted
};

// FindOwnCode() notes where the executable's code lies; once, before the
// first run.
void FindOwnCode();

// PlaceOf() tells where the run interrupted with context (a ucontext_t)
// was. Where that cannot be told, it is taken as own code.
Place PlaceOf(const void *context);

// InterruptedAt() is the address of the instruction the run would go on at.
uintptr_t InterruptedAt(const void *context);

// RepeatsItself() tells whether the interrupted instruction is one that
// repeats by itself (x86's rep string instructions, a memset or a memcpy of
// a large block), which would trap after each of its rounds.
bool RepeatsItself(const void *context);

// StepEachInstruction() has the interrupted code trap (SIGTRAP) after each
// instruction from now on, or no longer, where the processor can; false
// where it cannot.
bool StepEachInstruction(void *context, bool on);

} // namespace bobbin::contain
