// alarm.cc -- the alarm clock.
#include "threads/alarm.h"

#include "machine/interrpt.h"
#include "machine/timer.h"
#include "threads/run.h"
#include "threads/synch.h"
#include "threads/system.h"
#include "threads/thread.h"

namespace bobbin {

Alarm *alarm = new Alarm();

// An alarm clock with nobody asleep is as good as new.
static bool rebuiltEveryRun = RebuildEveryRun([] {
    if (!alarm->HasSleepers())
        return;
    delete alarm;
    alarm = new Alarm();
});

// The alarm's sleepers are whom the timer's interrupt wakes.
static bool registeredWithTimer = [] {
    timerWaiters.any = [] { return alarm->HasSleepers(); };
    timerWaiters.earliestDue = [] { return alarm->NextWakeUp(); };
    timerWaiters.wakeDue = [] { alarm->WakeUpSleepers(); };
    return true;
}();

Alarm::Alarm() : sleepers(new List) {}

Alarm::~Alarm() { delete sleepers; }

void Alarm::GoToSleepUntil(int32_t time, const char *file, int line) {
    InKernelCall call("Alarm::GoToSleepUntil", nullptr, file, line);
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

int32_t Alarm::NextWakeUp() {
    int32_t time;
    bool tied;
    sleepers->SortedPeek(&time, &tied);
    return time;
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
