// alarm_calls.cc -- the alarm clock's kernel side: the one clock, made anew
// for each run, given to the timer, and what the tools see of a sleep,
// around the operations as alarm.cc writes them.
#include "threads/alarm.h"

#include "threads/run.h"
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
    AwaitingMark mark({ObjectKind::Alarm, this, "alarm", time});
    WrittenGoToSleepUntil(time, file, line);
}

int32_t Alarm::NextWakeUp() {
    int32_t time;
    bool tied;
    sleepers->SortedPeek(&time, &tied);
    return time;
}

} // namespace bobbin
