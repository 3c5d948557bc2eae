// alarm.cc -- an alarm clock that wakes every sleeper at the first tick,
// due or not.
#include "threads/alarm.h"

#include "machine/interrpt.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bobbin {

void Alarm::GoToSleepUntil(int32_t time, const char *, int) {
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
        static_cast<Semaphore *>(sleepers->SortedRemove(&key))->V();
    }
}

} // namespace bobbin
