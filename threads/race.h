// race.h -- the kernel's side of the race-checking build of programs.
//
// In that build (BOBBIN_RACES set), a program's own code is compiled with
// the compiler's thread-sanitizer instrumentation and linked with
// threads/race_entry.cc instead of the compiler's runtime: every load and
// store of the program is checked against the order the kernel's
// synchronization alone makes between threads. A context switch orders
// nothing, so an unguarded update that no schedule of this single
// processor can break is still reported, as a multiprocessor would break
// it. The first race ends the run as a data race (threads/contain.h).
//
// The calls below are the kernel's synchronization telling the checker of
// an order. In the plain build each is an empty inline function.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bobbin {

class Thread;
class Semaphore;
class Lock;

#if BOBBIN_RACES
// RaceRunStarts(): a run starts from the program's first state; nothing
// the last run did is remembered.
void RaceRunStarts();
// RaceForked(): child, given its fresh stack, starts after everything the
// running thread did so far.
void RaceForked(Thread *child);
// RaceReleased() and RaceAcquired(): a V of semaphore orders what came
// before it before whatever follows the P it lets through.
void RaceReleased(Semaphore *semaphore);
void RaceAcquired(Semaphore *semaphore);
// RaceHandedOff(): a signal or broadcast orders the signaller's past
// before the return of the Wait it wakes.
void RaceHandedOff(Thread *woken);
// RaceLockTaken() and RaceLockGiven() keep the locks each thread holds,
// for the report.
void RaceLockTaken(Lock *lock);
void RaceLockGiven(Lock *lock);
// RaceHalting(): the machine halts; what runs now (the end checks) comes
// after every thread's finish.
void RaceHalting();
// RaceAllocated(): bytes at block are new memory; what earlier owners of
// the same addresses did is forgotten. caller is the code that asked for
// it, which a report names for a variable of the heap.
void RaceAllocated(void *block, size_t bytes, const void *caller);

// RaceAccess is one access of a race, for a tool that draws it: kept in
// fixed arrays, so that keeping it takes nothing of the run's heap.
struct RaceAccess {
    int32_t thread;
    bool write;
    int32_t tick;
    char where[160]; // "programs/x.cc:12"
    char locks[160]; // "\"a\", \"b\"", or "" for none
};

// RaceFound is the race that ended a run: the variable, the access that
// found it and the earlier one.
struct RaceFound {
    char variable[200];
    RaceAccess now, before;
};

// LastRace() tells the race that ended the last run, when one did.
bool LastRace(RaceFound *found);
#else
inline void RaceRunStarts() {}
inline void RaceForked(Thread *) {}
inline void RaceReleased(Semaphore *) {}
inline void RaceAcquired(Semaphore *) {}
inline void RaceHandedOff(Thread *) {}
inline void RaceLockTaken(Lock *) {}
inline void RaceLockGiven(Lock *) {}
inline void RaceHalting() {}
inline void RaceAllocated(void *, size_t, const void *) {}
#endif

} // namespace bobbin
