// lock.cc -- a lock on a semaphore whose Release never asks who calls it:
// any thread frees a lock that another holds.
#include "machine/interrpt.h"
#include "threads/schedule.h"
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
