// A broken Condition on interrupts and the ready list: Broadcast stops one
// short, and the last waiter is never woken.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *conditionLock, const char *, int) {
    interruptObj->SetLevel(IntOff);
    queue->Append(currentThread);
    conditionLock->Release();
    currentThread->Sleep();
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
    Thread *thread = static_cast<Thread *>(queue->Remove());
    while (thread != nullptr && !queue->IsEmpty()) {
        scheduler->ReadyToRun(thread);
        thread = static_cast<Thread *>(queue->Remove());
    }
    interruptObj->SetLevel(old);
}

} // namespace bobbin
