// condition.cc -- Wait goes to sleep still holding the lock, and gives it
// up only once woken: no other thread can take the lock to signal it.
#include "machine/interrpt.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *conditionLock, const char *, int) {
    interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    queue->Append(currentThread);
    currentThread->Sleep();
    conditionLock->Release();
    conditionLock->Acquire();
}

void Condition::Signal(Lock *conditionLock, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    Thread *thread = static_cast<Thread *>(queue->Remove());
    if (thread != nullptr)
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

void Condition::Broadcast(Lock *conditionLock, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(conditionLock->isOwner(currentThread));
    while (Thread *thread = static_cast<Thread *>(queue->Remove()))
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

} // namespace bobbin
