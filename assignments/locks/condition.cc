// condition.cc -- your Condition: Wait, Signal and Broadcast, with Mesa
// semantics.
//
// The contract (threads/synch.h):
//   Wait(lock) gives lock up and sleeps, in one step that no Signal can
//     fall into, until a Signal or Broadcast wakes it; then it takes lock
//     again (conditionLock->Acquire()) before it returns. The caller holds
//     lock.
//   Signal(lock) wakes the oldest waiter, if there is one; with none, the
//     signal is lost (a condition has no memory). The signaller keeps the
//     lock and the processor.
//   Broadcast(lock) wakes every waiter, oldest first.
//   Only the holder of lock may call any of the three (the kernel refuses
//     any other caller before your code runs).
//
// What the constructor has made for you:
//   List *queue   an empty list for the waiters, oldest first: the waiting
//                 threads themselves (with interrupts off, Sleep and
//                 scheduler->ReadyToRun), or a Semaphore each that its
//                 waiter P()s and its waker V()s (new Semaphore("...", 0);
//                 delete it once its waiter is back).
// Interrupts: interruptObj->SetLevel(IntOff) returns the level it found;
// put it back with interruptObj->SetLevel(old) (Wait may return with
// interrupts off).
//
// Define these three functions and nothing else.
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *, const char *, int) {
    // To write.
}

void Condition::Signal(Lock *, const char *, int) {
    // To write.
}

void Condition::Broadcast(Lock *, const char *, int) {
    // To write.
}

} // namespace bobbin
