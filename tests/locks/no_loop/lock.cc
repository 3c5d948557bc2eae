// A broken Lock on interrupts and the ready list: Acquire tests the lock
// once, with an `if` where a `while` belongs, so a waiter woken by a
// release takes the lock even when another thread took it first.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Lock::Acquire(const char *, int) {
    IntStatus old = interruptObj->SetLevel(IntOff);
    if (holder != nullptr) {
        waiters->Append(currentThread);
        currentThread->Sleep();
    }
    holder = currentThread;
    interruptObj->SetLevel(old);
}

void Lock::Release(const char *, int) {
    IntStatus old = interruptObj->SetLevel(IntOff);
    ASSERT(holder == currentThread);
    holder = nullptr;
    Thread *next = static_cast<Thread *>(waiters->Remove());
    if (next != nullptr)
        scheduler->ReadyToRun(next);
    interruptObj->SetLevel(old);
}

} // namespace bobbin
