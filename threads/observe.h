// observe.h -- the observation point: what a tool may watch of a run.
//
// The kernel reports each change of a thread's state, each tick, each
// delivered interrupt, each idle jump and each trace line of the
// simulations to one observer, if a tool has installed one. With none
// installed every hook is a single predicted branch, and the kernel prints
// and does exactly what it does without them.
#pragma once

#include <cstdint>

#include "machine/run_context.h"
#include "threads/registry.h"

namespace bobbin {

class Thread;
class Semaphore;

// EventKind says what happened. "The thread" is the one the event is about;
// for the machine's own events it is the thread on the processor.
enum class EventKind : uint8_t {
    ThreadCreated,      // a Thread object was built (not yet forked)
    ThreadReady,        // put on the ready list after a fork or a yield
    ThreadWoken,        // put on the ready list from BLOCKED by a wake-up
    ThreadDispatched,   // given the processor
    ThreadBlocked,      // went to sleep on an object (objectKind, objectName)
    ThreadFinished,     // called Finish: parked in the destroy slot for good
    Tick,               // the clock advanced one machine tick
    InterruptDelivered, // a handler is about to run (value: IntType, due: its time)
    IdleJump,           // the idle machine jumps the clock from tick to due
    Preemption,         // the tick makes the thread yield, as a handler asked
    DemoTrace,          // a simulation traced a line under flag p (text)
    MachineHalt,        // nothing is left to run: the machine halts
    LockAcquired,       // the thread now holds the lock (objectName, object)
    LockReleased,       // the thread gave the lock back, before it wakes a waiter
};

// EventBit() is kind's bit in RunContext::observedKinds.
constexpr uint32_t EventBit(EventKind kind) { return uint32_t{1} << static_cast<int>(kind); }

// Event is one observation. Its pointers are valid only during the call.
struct Event {
    EventKind kind;
    int32_t tick;           // the simulated clock; 0 before the clock exists
    int32_t thread;         // the thread's order of creation ("main" is 0); -1 if none
    const char *threadName; // its name; null if none
    ObjectKind objectKind = ObjectKind::None;
    const char *objectName = nullptr; // the object's debug name
    const void *object = nullptr;     // the object itself, to tell equal names apart
    int32_t value = 0;                // as the kind says; on the alarm: the wake-up time
    int32_t due = 0;                  // InterruptDelivered: the time it was due at
    const char *text = nullptr;       // DemoTrace: the formatted line
};

// The observer (Observer, in machine/run_context.h) is the run context's:
// a run's options install it, with whether it wants the trace lines.

// Note...() build the event and call the observer, when it wants the
// event's kind; only the hooks below call them, once they have seen that
// an observer is installed.
void NoteThread(EventKind kind, Thread *thread);
void NoteReady(Thread *thread);
// NoteBlocked() reports thread going to sleep: on what it awaits (see
// Awaiting in threads/thread.h), else on semaphore as its tag names it,
// else on nothing known.
void NoteBlocked(Thread *thread, Semaphore *semaphore);
void NoteLock(EventKind kind, const char *name, const void *lock);
void NoteMachine(EventKind kind, int32_t value, int32_t due);
// NoteTrace() hands the observer a simulation's trace line, formatted
// whether or not flag p is enabled; DEBUG's formatting calls it.
void NoteTrace(const char *text);

// BOBBIN_OBSERVED tells whether an observer is installed, and has the
// compiler lay the code out for none.
#define BOBBIN_OBSERVED __builtin_expect(::bobbin::runContext.observer != nullptr, 0)

// ObserveThread() reports an event of thread.
inline void ObserveThread(EventKind kind, Thread *thread) {
    if (BOBBIN_OBSERVED)
        NoteThread(kind, thread);
}
// ObserveReady() reports thread put on the ready list, as ThreadWoken when
// it was BLOCKED; call it before its status changes.
inline void ObserveReady(Thread *thread) {
    if (BOBBIN_OBSERVED)
        NoteReady(thread);
}
// ObserveLock() reports currentThread taking or giving back a lock.
inline void ObserveLock(EventKind kind, const char *name, const void *lock) {
    if (BOBBIN_OBSERVED)
        NoteLock(kind, name, lock);
}
// ObserveMachine() reports an event of the machine itself.
inline void ObserveMachine(EventKind kind, int32_t value = 0, int32_t due = 0) {
    if (BOBBIN_OBSERVED)
        NoteMachine(kind, value, due);
}

} // namespace bobbin
