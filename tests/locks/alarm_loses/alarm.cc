// A broken alarm clock: WakeUpSleepers takes the first sleeper off the
// list to look at it and, when it is not yet due, forgets to put it back.
#include "threads/alarm.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Alarm::GoToSleepUntil(int32_t time, const char *, int) {
    Semaphore *sem = new Semaphore("alarm", 0);
    IntStatus old = interruptObj->SetLevel(IntOff);
    sleepers->SortedInsert(sem, time);
    interruptObj->SetLevel(old);
    sem->P();
    delete sem;
}

void Alarm::WakeUpSleepers() {
    while (!sleepers->IsEmpty()) {
        int32_t key;
        Semaphore *sem = static_cast<Semaphore *>(sleepers->SortedRemove(&key));
        if (key > stats->totalTicks)
            return;
        sem->V();
    }
}

} // namespace bobbin
