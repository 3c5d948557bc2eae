// A broken Condition on interrupts and the ready list: Wait goes to sleep
// still holding the lock, and gives it up only once woken, so no signaller
// can take the lock to wake it.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *conditionLock, const char *, int) {
    IntStatus old = interruptObj->SetLevel(IntOff);
    queue->Append(currentThread);
    currentThread->Sleep();
    conditionLock->Release();
    interruptObj->SetLevel(old);
    conditionLock->Acquire();
}

void Condition::Signal(Lock *, const char *, int) {
    IntStatus old = interruptObj->SetLevel(IntOff);
    Thread *thread = static_cast<Thread *>(queue->Remove());
    if (thread != nullptr)
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(old);
}

void Condition::Broadcast(Lock *, const char *, int) {
    IntStatus old = interruptObj->SetLevel(IntOff);
    Thread *thread;
    while ((thread = static_cast<Thread *>(queue->Remove())) != nullptr)
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(old);
}

} // namespace bobbin
