// race_check.h -- what the race-checking build's entry points (race_entry.cc)
// and its report (race_report.cc) share with the checker (race.cc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bobbin::race {

// CheckAccess() checks one access of the program's code to bytes at
// address, made from code at pc, against every earlier access to those
// bytes that the kernel's synchronization has not ordered before it; the
// first such pair ends the run as a data race.
void CheckAccess(const void *address, size_t bytes, bool write, const void *pc);

// AccessPointAt() calls the run's access point (RunContext::accessPoint)
// before an access of the program's code to address, when that access may
// be a preemption point: made by the program while checking, with
// interrupts on, to memory other than the running thread's own stack.
void AccessPointAt(const volatile void *address);

// Side is one access of a race, as the report tells it.
struct Side {
    int32_t thread;
    const char *threadName;
    bool write;
    const void *pc;
    int32_t tick;
    const char *locks; // "\"a\", \"b\"", or "" for none
};

// Origin is where memory that is not a program's static data came from.
struct Origin {
    enum Kind { Unknown, Heap, Stack } kind = Unknown;
    const void *caller = nullptr; // heap: the code that asked for the block;
                                  // stack: the owner's access, in its frame
    int32_t thread = -1;          // heap: who asked for it; stack: whose it is
    int32_t tick = 0;             // heap: when
    const char *threadName = "";  // stack: the owner's name
    uintptr_t offset = 0;         // heap: from the block's first byte
};

// VariableName() names the variable at address for a report: a static's
// symbol, else its address and where it came from.
std::string VariableName(const void *address, const Origin &origin);

// SourceLine() is "file:line" of the code that made a call returning to pc.
std::string SourceLine(const void *pc);

// RaceMessage() is the one-line report of a race on variable: now is the
// access that found it, before the earlier one.
std::string RaceMessage(const std::string &variable, const Side &now, const Side &before);

} // namespace bobbin::race
