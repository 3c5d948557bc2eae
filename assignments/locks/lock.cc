// lock.cc -- your Lock: Acquire and Release.
//
// The contract (threads/synch.h):
//   Acquire() waits until the lock is free, then makes the caller its
//     holder (holder = currentThread). The lock is not re-entrant.
//   Release() gives the lock up and lets one waiter, if any, take it. Only
//     the holder may release it: a release by any other thread must be
//     refused with ASSERT(holder == currentThread), before anything changes.
//   isOwner(), getHolder() and the tools read `holder`: keep it exact.
//
// What the constructor has made for you (build on one of them, not both):
//   Semaphore *mutex   a semaphore of value 1: mutex->P(), mutex->V()
//   List *waiters      an empty list of waiting threads, for a lock built
//                      on interrupts and the ready list:
//                        IntStatus old = interruptObj->SetLevel(IntOff);
//                        ... waiters->Append(currentThread);
//                        currentThread->Sleep();   (interrupts off!)
//                        ... Thread *t = (Thread *)waiters->Remove();
//                        scheduler->ReadyToRun(t); (interrupts off!)
//                        interruptObj->SetLevel(old);
//
// Define these two functions and nothing else: the constructor, the
// destructor and the rest of Lock are the kernel's. file and line are the
// caller's; you may leave them unused.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Lock::Acquire(const char *, int) {
    // To write.
}

void Lock::Release(const char *, int) {
    // To write.
}

} // namespace bobbin
