// alarm.cc -- the kernel's own alarm clock: a semaphore per sleep.
//
// A build may put a file of the same shape in this one's place (see
// threads/alarm.h): it defines these two operations and nothing else.
#include "threads/alarm.h"

#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Alarm::GoToSleepUntil(int32_t time, const char *, int) {
    // One semaphore per sleep: a wake-up that comes before the sleeper
    // blocks is kept in its count.
    Semaphore *sem = new Semaphore("alarm", 0);
    sem->Tag({ObjectKind::Alarm, this, time});
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    sleepers->SortedInsert(sem, time);
    interruptObj->SetLevel(oldLevel);
    sem->P();
    delete sem;
}

void Alarm::WakeUpSleepers() {
    while (!sleepers->IsEmpty()) {
        int32_t key;
        Semaphore *sem = static_cast<Semaphore *>(sleepers->SortedRemove(&key));
        if (key > stats->totalTicks) {
            // Not due: back it goes, behind any sleepers with the same time.
            sleepers->SortedInsert(sem, key);
            return;
        }
        sem->V();
    }
}

} // namespace bobbin
