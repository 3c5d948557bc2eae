// condition.cc -- the kernel's own Wait, Signal and Broadcast, on a queue
// of threads and the ready list.
//
// A build may put a file of the same shape in this one's place (see
// threads/synch.h): it defines these three operations and nothing else.
// The kernel has refused a call by a thread that does not hold the lock
// before any of them runs (threads/condition_calls.cc).
#include "threads/race.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Condition::Wait(Lock *conditionLock, const char *, int) {
    // Interrupts stay off from the queueing to the sleep, so no signal can
    // fall between the release and the sleep. They are not restored.
    interruptObj->SetLevel(IntOff);
    queue->Append(currentThread);
    conditionLock->Release();
    currentThread->Sleep();
    conditionLock->Acquire();
}

void Condition::Signal(Lock *, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    Thread *thread = static_cast<Thread *>(queue->Remove());
    if (thread != nullptr) {
        RaceHandedOff(thread);
        scheduler->ReadyToRun(thread);
    }
    interruptObj->SetLevel(oldLevel);
}

void Condition::Broadcast(Lock *, const char *, int) {
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    Thread *thread;
    while ((thread = static_cast<Thread *>(queue->Remove())) != nullptr) {
        RaceHandedOff(thread);
        scheduler->ReadyToRun(thread);
    }
    interruptObj->SetLevel(oldLevel);
}

} // namespace bobbin
