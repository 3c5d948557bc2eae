// A broken Condition on a semaphore per waiter: Signal wakes every waiter,
// as Broadcast does.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *conditionLock, const char *, int) {
    Semaphore *waiter = new Semaphore("waiter", 0);
    queue->Append(waiter);
    // V before the waiter's P is kept in the count: no signal is lost
    // between the release and the P.
    conditionLock->Release();
    waiter->P();
    delete waiter;
    conditionLock->Acquire();
}

void Condition::Signal(Lock *, const char *, int) {
    while (!queue->IsEmpty())
        static_cast<Semaphore *>(queue->Remove())->V();
}

void Condition::Broadcast(Lock *, const char *, int) {
    while (!queue->IsEmpty())
        static_cast<Semaphore *>(queue->Remove())->V();
}

} // namespace bobbin
