// synch.h -- semaphores, locks and Mesa-style condition variables.
//
// Each operation that touches a count or a waiting list makes itself atomic
// by turning simulated interrupts off and restoring the level it found. A
// thread blocks by queueing itself and sleeping; a waker takes it off the
// queue and makes it ready. Every queue is first-in first-out.
//
// The operations of Lock and Condition are written in threads/lock.cc and
// threads/condition.cc, or in files of the same shape that a build puts in
// their place (bobbin_locks_build in CMakeLists.txt). Their constructors,
// destructors and the kernel's bookkeeping around each operation (the
// observer, the explanation of a misuse) are the kernel's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threads/list.h"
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

    // Blocks given back are kept for the next objects of the class: a
    // program makes its own in every run of a search.
    static void *operator new(size_t bytes);
    static void operator delete(void *block, size_t bytes);

    const char *getName() { return name; }
    // getValue() is the number of available units.
    int16_t getValue() { return value; }
    // hasWaiters() tells whether a thread is blocked in P.
    bool hasWaiters() { return !queue->IsEmpty(); }
    // isWaiting() tells whether thread is blocked in P.
    bool isWaiting(Thread *thread) { return queue->Contains(thread); }
    // nextLive() is the next older semaphore not yet deleted, or null.
    Semaphore *nextLive() { return registry.next; }
    // setLabel() gives the semaphore a label of its own for the tools
    // that show a run, where objects share a name; getLabel() is null
    // until then. Kept by pointer; traces print the name only.
    void setLabel(const char *text) { label = text; }
    const char *getLabel() { return label; }

    // Tag() marks the semaphore with what its P waits for, before anyone
    // waits; getTag() reads the mark.
    void Tag(const WaitTag &waitsFor) { tag = waitsFor; }
    const WaitTag &getTag() { return tag; }

    // P() waits until the value is positive, then decrements it. Threads
    // only, never an interrupt handler.
    void P(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    // V() makes the oldest waiter ready, if any, and increments the value.
    // It never blocks, so an interrupt handler may call it.
    void V(const char *file = __builtin_FILE(), int line = __builtin_LINE());

  private:
    const char *name;
    int16_t value;
    int16_t firstValue; // the value it was built with, which a reset puts back
    List *queue;        // threads blocked in P
    WaitTag tag;
    const char *label = nullptr;
    Enlisted<Semaphore> registry; // in liveSemaphores

    friend void DeleteSynchronizationSince(uint64_t mark);
    friend void ResetSynchronization();
    friend void KeepProgramObjects(bool (*isProgramObject)(const void *object,
                                                           const char **program));
    friend void VisitRegistryLinks(void (*visit)(void *link, size_t bytes));
};

// Lock gives mutual exclusion. It is not re-entrant, and only its holder may
// release it: a release by any other thread is refused with an assertion.
class Lock {
  public:
    explicit Lock(const char *lockName);
    ~Lock();

    Lock(const Lock &) = delete;
    Lock &operator=(const Lock &) = delete;

    // Blocks given back are kept for the next objects of the class: a
    // program makes its own in every run of a search.
    static void *operator new(size_t bytes);
    static void operator delete(void *block, size_t bytes);

    const char *getName() { return name; }

    // Acquire() waits for the lock, then records the caller as its holder.
    // file and line are the caller's, for the explanation of a misuse.
    void Acquire(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    // Release() gives the lock up; the caller must hold it.
    void Release(const char *file = __builtin_FILE(), int line = __builtin_LINE());
    // isOwner() is TRUE exactly when thread holds the lock.
    bool isOwner(Thread *thread) { return holder == thread; }
    bool isHeldByCurrentThread() { return isOwner(currentThread); }
    // hasWaiters() tells whether a thread waits to acquire the lock.
    bool hasWaiters() { return mutex->hasWaiters() || !waiters->IsEmpty(); }
    // setLabel() and getLabel(): as the semaphore's, for the tools.
    void setLabel(const char *text) { label = text; }
    const char *getLabel() { return label; }
    // getHolder() is the thread that holds the lock, or null.
    Thread *getHolder() { return holder; }
    // isTaken() tells whether a thread has the lock: its holder, or a thread
    // whose Acquire took the semaphore and has not yet set the holder.
    bool isTaken() { return holder != nullptr || mutex->getValue() == 0; }
    // nextLive() is the next older lock not yet deleted, or null.
    Lock *nextLive() { return registry.next; }

  private:
    // The operations as lock.cc writes them, each called by the kernel's
    // operation of the same name without "Written" (the build renames
    // lock.cc's definitions to these).
    void WrittenAcquire(const char *file, int line);
    void WrittenRelease(const char *file, int line);

    const char *name;
    Thread *holder; // null while free
    // What the operations are built on, both made by the constructor; an
    // implementation uses one of them. mutex: a semaphore of value 1, named
    // and tagged as the lock. waiters: an empty list, for the threads that
    // wait to acquire the lock, for one built on interrupts and Sleep.
    Semaphore *mutex;
    List *waiters;
    const char *label = nullptr;
    Enlisted<Lock> registry; // in liveLocks

    friend void DeleteSynchronizationSince(uint64_t mark);
    friend void ResetSynchronization();
    friend void KeepProgramObjects(bool (*isProgramObject)(const void *object,
                                                           const char **program));
    friend void VisitRegistryLinks(void (*visit)(void *link, size_t bytes));
    friend Lock *LockHeldBy(Thread *thread);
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

    // Blocks given back are kept for the next objects of the class: a
    // program makes its own in every run of a search.
    static void *operator new(size_t bytes);
    static void operator delete(void *block, size_t bytes);

    const char *getName() { return name; }

    // Wait() releases conditionLock, sleeps until signalled and acquires the
    // lock again. The caller holds the lock; Wait returns with interrupts
    // off.
    void Wait(Lock *conditionLock, const char *file = __builtin_FILE(),
              int line = __builtin_LINE());
    // Signal() makes the oldest waiter ready, if there is one.
    void Signal(Lock *conditionLock, const char *file = __builtin_FILE(),
                int line = __builtin_LINE());
    // Broadcast() makes every waiter ready, oldest first.
    void Broadcast(Lock *conditionLock, const char *file = __builtin_FILE(),
                   int line = __builtin_LINE());
    // setLabel() and getLabel(): as the semaphore's, for the tools.
    void setLabel(const char *text) { label = text; }
    const char *getLabel() { return label; }
    // isWaiting() tells whether thread is blocked in Wait (not when it waits
    // there to take the lock again).
    bool isWaiting(Thread *thread) { return thread->awaits(this); }
    // nextLive() is the next older condition not yet deleted, or null.
    Condition *nextLive() { return registry.next; }

  private:
    // The operations as condition.cc writes them (see Lock's).
    void WrittenWait(Lock *conditionLock, const char *file, int line);
    void WrittenSignal(Lock *conditionLock, const char *file, int line);
    void WrittenBroadcast(Lock *conditionLock, const char *file, int line);

    const char *name;
    // Made empty by the constructor: the waiters, oldest first, as the
    // implementation keeps them (the threads themselves, or a semaphore
    // each).
    List *queue;
    const char *label = nullptr;
    Enlisted<Condition> registry; // in liveConditions

    friend void DeleteSynchronizationSince(uint64_t mark);
    friend void ResetSynchronization();
    friend void KeepProgramObjects(bool (*isProgramObject)(const void *object,
                                                           const char **program));
    friend void VisitRegistryLinks(void (*visit)(void *link, size_t bytes));
};

// liveSemaphores, liveLocks and liveConditions head the registries of the
// objects not yet deleted, newest first, for the debugger.
extern Semaphore *liveSemaphores;
extern Lock *liveLocks;
extern Condition *liveConditions;

// LockHeldBy() is a lock that thread holds, or null.
Lock *LockHeldBy(Thread *thread);

// LockAwaitedBy() is the lock thread is blocked in Acquire of, or null.
Lock *LockAwaitedBy(Thread *thread);

// DeleteSynchronizationSince() deletes every semaphore, lock and condition
// made after the object with serial `mark` and not yet deleted: between two
// runs of the machine, what the run made and left behind. Threads that wait
// on them must be gone.
void DeleteSynchronizationSince(uint64_t mark);

// KeepProgramObjects() picks, among the semaphores, locks and conditions
// alive before the first run, those isProgramObject() says a program's
// static data holds (a lock's semaphore goes with it), with the program it
// names (null: unknown): the objects that ResetSynchronization puts back.
// Called once, before the first run.
void KeepProgramObjects(bool (*isProgramObject)(const void *object, const char **program));

// ResetSynchronization() puts every object KeepProgramObjects picked back as
// it was built, once the threads of a run are gone: nobody waiting (the
// records freed), no holder, the semaphore's first value. The objects a
// program built during static initialisation outlive every run; each run
// must find them as the first did. Labels and tags stay. Only the running
// program's are looked at (threads/firststate.h): a run changes no other
// program's objects, as it changes no other program's data.
void ResetSynchronization();

// VisitRegistryLinks() shows visit the registry link of every semaphore,
// lock and condition not yet deleted: the bytes that belong to the
// registry, not to the object's owner, when the owner's memory is put back
// (threads/firststate.h).
void VisitRegistryLinks(void (*visit)(void *link, size_t bytes));

} // namespace bobbin
