// condition.cc -- Signal wakes every waiter, as Broadcast does.
#include "machine/interrpt.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *conditionLock, const char *, int) {
    // Interrupts stay off through the release and the sleep: a signal that came between the two
    // would make ready a thread that is not yet asleep.
    interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    // Joins the queue while the lock is still held: a signaller must own the lock, so it cannot
    // look before this thread is there.
    queue->Append(currentThread);
    conditionLock->Release();
    currentThread->Sleep();
    conditionLock->Acquire();
}

void Condition::Signal(Lock *conditionLock, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    while (Thread *thread = static_cast<Thread *>(queue->Remove()))
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

void Condition::Broadcast(Lock *conditionLock, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    // Each thread made ready still has to take the lock again inside Wait, so the waiters go on
    // one at a time.
    while (Thread *thread = static_cast<Thread *>(queue->Remove()))
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

} // namespace bobbin
