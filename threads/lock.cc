// lock.cc -- the kernel's own Acquire and Release, on a semaphore of value 1.
//
// A build may put a file of the same shape in this one's place (see
// threads/synch.h): it defines these two operations and nothing else.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Lock::Acquire(const char *, int) {
    mutex->P();
    holder = currentThread;
}

void Lock::Release(const char *, int) {
    // Only the holder may release the lock.
    ASSERT(holder == currentThread);
    holder = nullptr;
    // The end of V may take a timer interrupt and switch to the thread it
    // woke: nothing here touches the lock after it.
    mutex->V();
}

} // namespace bobbin
