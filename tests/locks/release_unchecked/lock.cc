// A broken Lock on a semaphore: Release never looks at who calls it, so a
// thread that does not hold the lock frees it for everyone.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Lock::Acquire(const char *, int) {
    mutex->P();
    holder = currentThread;
}

void Lock::Release(const char *, int) {
    holder = nullptr;
    mutex->V();
}

} // namespace bobbin
