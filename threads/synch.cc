// synch.cc -- semaphores, locks and condition variables.
#include "threads/synch.h"

#include "threads/observe.h"
#include "threads/system.h"

namespace bobbin {

Semaphore *liveSemaphores = nullptr;
Lock *liveLocks = nullptr;
Condition *liveConditions = nullptr;

Semaphore::Semaphore(const char *debugName, int16_t initialValue)
    : name(debugName), value(initialValue), queue(new List) {
    Enlist(liveSemaphores, this, &Semaphore::registry);
}

Semaphore::~Semaphore() {
    Unlist(liveSemaphores, this, &Semaphore::registry);
    delete queue;
}

void Semaphore::P() {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    while (value == 0) {
        queue->Append(currentThread);
        ObserveBlocked(this);
        currentThread->Sleep();
    }
    value--;
    interruptObj->SetLevel(oldLevel);
}

void Semaphore::V() {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    Thread *thread = static_cast<Thread *>(queue->Remove());
    if (thread != nullptr)
        scheduler->ReadyToRun(thread);
    value++;
    interruptObj->SetLevel(oldLevel);
}

Lock::Lock(const char *lockName)
    : name(lockName), holder(nullptr), mutex(new Semaphore(lockName, 1)) {
    // A thread blocked in the mutex's P is blocked in this lock's Acquire.
    mutex->Tag({ObjectKind::Lock, this});
    Enlist(liveLocks, this, &Lock::registry);
}

Lock::~Lock() {
    Unlist(liveLocks, this, &Lock::registry);
    delete mutex;
}

void Lock::Acquire() {
    mutex->P();
    holder = currentThread;
}

void Lock::Release() {
    // Only the holder may release the lock.
    ASSERT(holder == currentThread);
    holder = nullptr;
    // The end of V may take a timer interrupt and switch to the thread it
    // woke: nothing here touches the lock after it.
    mutex->V();
}

Condition::Condition(const char *conditionName) : name(conditionName), queue(new List) {
    Enlist(liveConditions, this, &Condition::registry);
}

Condition::~Condition() {
    Unlist(liveConditions, this, &Condition::registry);
    delete queue;
}

void Condition::Wait(Lock *conditionLock) {
    // Interrupts stay off from the queueing to the sleep, so no signal can
    // fall between the release and the sleep. They are not restored.
    interruptObj->SetLevel(IntOff);
    // Only the holder of the lock may wait.
    ASSERT(conditionLock->isOwner(currentThread));
    queue->Append(currentThread);
    conditionLock->Release();
    ObserveBlocked(this);
    currentThread->Sleep();
    conditionLock->Acquire();
}

void Condition::Signal(Lock *conditionLock) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    // Only the holder of the lock may signal.
    ASSERT(conditionLock->isOwner(currentThread));
    Thread *thread = static_cast<Thread *>(queue->Remove());
    if (thread != nullptr)
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

void Condition::Broadcast(Lock *conditionLock) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    // Only the holder of the lock may broadcast.
    ASSERT(conditionLock->isOwner(currentThread));
    Thread *thread;
    while ((thread = static_cast<Thread *>(queue->Remove())) != nullptr)
        scheduler->ReadyToRun(thread);
    interruptObj->SetLevel(oldLevel);
}

} // namespace bobbin
