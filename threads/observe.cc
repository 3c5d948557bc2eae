// observe.cc -- building the events that an installed observer receives.
#include "threads/observe.h"

#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

// About() is an event of kind about thread (none when null), now.
static Event About(EventKind kind, Thread *thread) {
    Event event{};
    event.kind = kind;
    event.tick = stats != nullptr ? stats->totalTicks : 0;
    event.thread = thread != nullptr ? thread->getNumber() : -1;
    event.threadName = thread != nullptr ? thread->getName() : nullptr;
    return event;
}

// The Note functions stay out of line, whatever the link-time optimizer
// would make of them: they are called only with an observer installed, and
// inlined into the kernel's steps they would crowd what the steps without
// one inline.

// Wanted() says whether the observer wants events of kind.
static bool Wanted(EventKind kind) { return (runContext.observedKinds & EventBit(kind)) != 0; }

[[gnu::noinline]] void NoteThread(EventKind kind, Thread *thread) {
    if (Wanted(kind))
        runContext.observer(About(kind, thread));
}

[[gnu::noinline]] void NoteReady(Thread *thread) {
    EventKind kind =
        thread->getStatus() == BLOCKED ? EventKind::ThreadWoken : EventKind::ThreadReady;
    if (Wanted(kind))
        runContext.observer(About(kind, thread));
}

[[gnu::noinline]] void NoteBlocked(Thread *thread, Semaphore *semaphore) {
    if (!Wanted(EventKind::ThreadBlocked))
        return;
    Event event = About(EventKind::ThreadBlocked, thread);
    const Awaiting &awaiting = thread->getAwaiting();
    if (awaiting.kind != ObjectKind::None) {
        event.objectKind = awaiting.kind;
        event.objectName = awaiting.name;
        event.object = awaiting.object;
        event.value = awaiting.wakeTime;
    } else if (semaphore != nullptr) {
        const WaitTag &tag = semaphore->getTag();
        event.objectKind = tag.kind;
        event.objectName = semaphore->getName();
        event.object = tag.owner != nullptr ? tag.owner : semaphore;
        event.value = tag.wakeTime;
    }
    runContext.observer(event);
}

[[gnu::noinline]] void NoteLock(EventKind kind, const char *name, const void *lock) {
    if (!Wanted(kind))
        return;
    Event event = About(kind, currentThread);
    event.objectKind = ObjectKind::Lock;
    event.objectName = name;
    event.object = lock;
    runContext.observer(event);
}

[[gnu::noinline]] void NoteMachine(EventKind kind, int32_t value, int32_t due) {
    if (!Wanted(kind))
        return;
    Event event = About(kind, currentThread);
    event.value = value;
    event.due = due;
    runContext.observer(event);
}

[[gnu::noinline]] void NoteTrace(const char *text) {
    if (!Wanted(EventKind::DemoTrace))
        return;
    Event event = About(EventKind::DemoTrace, currentThread);
    event.text = text;
    runContext.observer(event);
}

} // namespace bobbin
