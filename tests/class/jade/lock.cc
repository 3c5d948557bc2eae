// lock.cc -- a lock on interrupts and a list of waiters. Acquire looks at
// the holder once: a thread woken by Release takes the lock even when
// another thread took it first, and two threads hold it at once.
#include "machine/interrpt.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Lock::Acquire(const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    if (holder != nullptr) {
        waiters->Append(currentThread);
        currentThread->Sleep();
    }
    holder = currentThread;
    interruptObj->SetLevel(oldLevel);
}

void Lock::Release(const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    ASSERT(holder == currentThread);
    holder = nullptr;
    Thread *next = static_cast<Thread *>(waiters->Remove());
    if (next != nullptr)
        scheduler->ReadyToRun(next);
    interruptObj->SetLevel(oldLevel);
}

} // namespace bobbin
