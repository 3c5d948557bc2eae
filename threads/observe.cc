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

void NoteThread(EventKind kind, Thread *thread) { runContext.observer(About(kind, thread)); }

void NoteReady(Thread *thread) {
    bool woken = thread->getStatus() == BLOCKED;
    runContext.observer(About(woken ? EventKind::ThreadWoken : EventKind::ThreadReady, thread));
}

void NoteBlocked(Thread *thread, Semaphore *semaphore) {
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

void NoteLock(EventKind kind, const char *name, const void *lock) {
    Event event = About(kind, currentThread);
    event.objectKind = ObjectKind::Lock;
    event.objectName = name;
    event.object = lock;
    runContext.observer(event);
}

void NoteMachine(EventKind kind, int32_t value, int32_t due) {
    Event event = About(kind, currentThread);
    event.value = value;
    event.due = due;
    runContext.observer(event);
}

void NoteTrace(const char *text) {
    Event event = About(EventKind::DemoTrace, currentThread);
    event.text = text;
    runContext.observer(event);
}

} // namespace bobbin
