// alarm_test.cc -- the alarm clock.
#include "threads/alarm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "machine/interrpt.h"
#include "tests/kernel.h"
#include "threads/system.h"

using namespace bobbin;
using harness::ExpectAssertion;
using harness::PrintedBeforeEnding;
using harness::RunKernel;
using harness::Spawn;

namespace {

// WakeAt() has the alarm wake its due sleepers at the absolute tick `at`,
// as the timer's handler would. It is not a timer interrupt: a timer's alone
// would not keep the idle machine going.
void WakeSleepers(intptr_t) { bobbin::alarm->WakeUpSleepers(); }
void WakeAt(int32_t at) {
    IntStatus old = interruptObj->SetLevel(IntOff);
    interruptObj->Schedule(WakeSleepers, 0, at - stats->totalTicks, DiskInt);
    interruptObj->SetLevel(old);
}

void Sleeper(intptr_t until) {
    bobbin::alarm->GoToSleepUntil(static_cast<int32_t>(until));
    std::printf("%s (until %d) woke at %d\n", currentThread->getName(), static_cast<int>(until),
                stats->totalTicks);
}

TEST(Alarm, WakesTheDueSleepersInOrderOfTime) {
    harness::Outcome run = RunKernel({}, [] {
        Spawn("s100", Sleeper, 100);
        Spawn("s300", Sleeper, 300);
        Spawn("s200", Sleeper, 200);
        currentThread->Yield(); // all three go to sleep
        WakeAt(250);
        // A second wake-up after the first two have gone: only then would
        // the idle machine deliver it, and nothing else is pending.
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "s100 (until 100) woke at 260\n"
                                        "s200 (until 200) woke at 270\n");
}

TEST(Alarm, ACheckBeforeTheTimeRotatesEqualSleepers) {
    harness::Outcome run = RunKernel({}, [] {
        Spawn("first", Sleeper, 300);
        Spawn("second", Sleeper, 300);
        currentThread->Yield();
        WakeAt(200); // not due: "first" goes back behind "second"
        WakeAt(300);
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "second (until 300) woke at 310\n"
                                        "first (until 300) woke at 320\n");
}

TEST(Alarm, APastTimeStillWaitsForTheNextWakeUp) {
    harness::Outcome run = RunKernel({}, [] {
        Spawn("late", Sleeper, 0);
        currentThread->Yield(); // it asks for a time long past, and sleeps
        std::printf("main at %d\n", stats->totalTicks);
        WakeAt(100);
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "main at 50\nlate (until 0) woke at 110\n");
}

TEST(Alarm, WithoutAnyWakeUpASleeperNeverReturns) {
    harness::Outcome run = RunKernel({}, [] {
        bobbin::alarm->WakeUpSleepers(); // empty: nothing happens
        std::printf("going to sleep\n");
        bobbin::alarm->GoToSleepUntil(stats->totalTicks + 1);
        std::printf("woke\n");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "going to sleep\n");
}

TEST(Alarm, WithTheRandomTimerEverySleeperWakesNoEarlierThanAsked) {
    harness::Outcome run = RunKernel({"-rs", "3"}, [] {
        for (intptr_t i = 0; i < 8; i++)
            Spawn("sleeper", Sleeper, 100 + 150 * i);
        // Keep one thread busy so the timer keeps coming until all have woken.
        for (int i = 0; i < 400; i++)
            currentThread->Yield();
    });
    std::string before = PrintedBeforeEnding(run);
    int woken = 0;
    for (size_t at = before.find("(until "); at != std::string::npos;
         at = before.find("(until ", at + 1)) {
        int until = 0, when = 0;
        ASSERT_EQ(std::sscanf(before.c_str() + at, "(until %d) woke at %d", &until, &when), 2);
        EXPECT_GE(when, until);
        EXPECT_LT(when, until + 200 + 10) << "a timer period is at most 200 ticks";
        woken++;
    }
    EXPECT_EQ(woken, 8) << before;
}

} // namespace
