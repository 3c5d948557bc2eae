// synch.h -- semaphores, locks and Mesa-style condition variables.
//
// Each operation that touches a count or a waiting list makes itself atomic
// by turning simulated interrupts off and restoring the level it found. A
// thread blocks by queueing itself and sleeping; a waker takes it off the
// queue and makes it ready. Every queue is first-in first-out.
#pragma once

#include <cstdint>

#include "threads/list.h"
#include "threads/observe.h"
#include "threads/registry.h"
#include "threads/thread.h"

namespace bobbin {

// WaitTag says what a thread blocked in a semaphore's P waits for: the
// semaphore itself, unless a lock or the alarm that owns it has marked it as
// theirs. The observer and the debugger read it instead of searching for an
// owner.
struct WaitTag {
    ObjectKind kind = ObjectKind::Semaphore; // Semaphore, Lock or Alarm
    const void *owner = nullptr; // the Lock or the Alarm; null for a semaphore of its own
    int32_t wakeTime = 0;        // for the alarm: the tick to be woken at
};

// Semaphore is a count that P waits on while it is 0. V reserves the unit
// for nobody: a woken thread tests the count again and, if another thread
// took the unit first, waits again at the tail.
class Semaphore {
  public:
    // Semaphore() keeps debugName (not a copy); initialValue is not negative.
    Semaphore(const char *debugName, int16_t initialValue);
    ~Semaphore();

    Semaphore(const Semaphore &) = delete;
    Semaphore &operator=(const Semaphore &) = delete;

    const char *getName() { return name; }
    // getValue() is the number of available units.
    int16_t getValue() { return value; }
    // Tag() marks the semaphore with what its P waits for, before anyone
    // waits; getTag() reads the mark.
    void Tag(const WaitTag &waitsFor) { tag = waitsFor; }
    const WaitTag &getTag() { return tag; }

    // P() waits until the value is positive, then decrements it. Threads
    // only, never an interrupt handler.
    void P();
    // V() makes the oldest waiter ready, if any, and increments the value.
    // It never blocks, so an interrupt handler may call it.
    void V();

  private:
    const char *name;
    int16_t value;
    List *queue; // threads blocked in P
    WaitTag tag;
    Enlisted<Semaphore> registry; // in liveSemaphores
};

// Lock gives mutual exclusion through a semaphore of value 1. It is not
// re-entrant, and only its holder may release it.
class Lock {
  public:
    explicit Lock(const char *lockName);
    ~Lock();

    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    const char *getName() { return name; }

    // Acquire() waits for the lock, then records the caller as its holder.
    void Acquire();
    // Release() gives the lock up; the caller must hold it.
    void Release();
    // isOwner() is TRUE exactly when thread holds the lock.
    bool isOwner(Thread *thread) { return holder == thread; }
    bool isHeldByCurrentThread() { return isOwner(currentThread); }

  private:
    const char *name;
    Thread *holder; // null while free
    Semaphore *mutex; // named and tagged as the lock
    Enlisted<Lock> registry; // in liveLocks
};

// Condition lets the holder of a lock wait for a state of the data it
// guards. Mesa semantics: a signal only moves the oldest waiter to the
// ready list, and the signaller keeps the lock and the processor, so a
// waiter re-tests its condition unless its waker updated the state for it.
// A condition has no memory: a signal with nobody waiting is lost.
class Condition {
  public:
    explicit Condition(const char *conditionName);
    ~Condition();

    Condition(const Condition &) = delete;
    Condition &operator=(const Condition &) = delete;

    const char *getName() { return name; }

    // Wait() releases conditionLock, sleeps until signalled and acquires the
    // lock again. The caller holds the lock; Wait returns with interrupts
    // off.
    void Wait(Lock *conditionLock);
    // Signal() makes the oldest waiter ready, if there is one.
    void Signal(Lock *conditionLock);
    // Broadcast() makes every waiter ready, oldest first.
    void Broadcast(Lock *conditionLock);

  private:
    const char *name;
    List *queue; // threads blocked in Wait
    Enlisted<Condition> registry; // in liveConditions
};

// liveSemaphores, liveLocks and liveConditions head the registries of the
// objects not yet deleted, newest first, for the debugger.
extern Semaphore *liveSemaphores;
extern Lock *liveLocks;
extern Condition *liveConditions;

} // namespace bobbin
