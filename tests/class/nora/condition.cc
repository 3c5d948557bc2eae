// condition.cc -- Broadcast stops one waiter short: the last one taken off
// the queue is never made ready.
#include "machine/interrpt.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

// The caller must hold conditionLock and holds it again on return, but other threads may have run
// meanwhile: what it waited for has to be tested again.
void Condition::Wait(Lock *conditionLock, const char *, int) {
    interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    queue->Append(currentThread);
    // Given up only after the append: a thread that takes the lock next and signals finds this one
    // in the queue.
    conditionLock->Release();
    currentThread->Sleep();
    conditionLock->Acquire();
}

void Condition::Signal(Lock *conditionLock, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    Thread *thread = static_cast<Thread *>(queue->Remove());
    // With nobody waiting the signal is not kept: a later Wait sleeps all the same.
    if (thread != nullptr)
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

void Condition::Broadcast(Lock *conditionLock, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    Thread *thread = static_cast<Thread *>(queue->Remove());
    while (thread != nullptr && !queue->IsEmpty()) {
        scheduler->ReadyToRun(thread);
        thread = static_cast<Thread *>(queue->Remove());
    }
    // Puts back the level found on entry, so a caller that already had interrupts off keeps them
    // off.
    interruptObj->SetLevel(oldLevel);
}

} // namespace bobbin
