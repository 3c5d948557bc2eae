// alarm_test.cc -- the alarm clock and the synchronized list.
#include "threads/alarm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/kernel.h"
#include "threads/synclist.h"
#include "threads/system.h"

using namespace bobbin;
using harness::Before;
using harness::ExpectAssertion;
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
    std::printf("%s (until %d) woke at %d\n", currentThread->getName(),
                static_cast<int>(until), stats->totalTicks);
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
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "s100 (until 100) woke at 260\n"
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
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "second (until 300) woke at 310\n"
                           "first (until 300) woke at 320\n");
}

TEST(Alarm, APastTimeStillWaitsForTheNextWakeUp) {
    harness::Outcome run = RunKernel({}, [] {
        Spawn("late", Sleeper, 0);
        currentThread->Yield(); // it asks for a time long past, and sleeps
        std::printf("main at %d\n", stats->totalTicks);
        WakeAt(100);
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "main at 50\nlate (until 0) woke at 110\n");
}

TEST(Alarm, WithoutAnyWakeUpASleeperNeverReturns) {
    harness::Outcome run = RunKernel({}, [] {
        bobbin::alarm->WakeUpSleepers(); // empty: nothing happens
        std::printf("going to sleep\n");
        bobbin::alarm->GoToSleepUntil(stats->totalTicks + 1);
        std::printf("woke\n");
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "going to sleep\n");
}

TEST(Alarm, WithTheRandomTimerEverySleeperWakesNoEarlierThanAsked) {
    harness::Outcome run = RunKernel({"-rs", "3"}, [] {
        for (intptr_t i = 0; i < 8; i++)
            Spawn("sleeper", Sleeper, 100 + 150 * i);
        // Keep one thread busy so the timer keeps coming until all have woken.
        for (int i = 0; i < 400; i++)
            currentThread->Yield();
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    std::string before = Before(run);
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

// ---------------------------------------------------------------- SynchList

SynchList *queue;
char items[4] = {'a', 'b', 'c', 'd'};

void Remover(intptr_t) {
    char *item = static_cast<char *>(queue->Remove());
    std::printf("%s took %c\n", currentThread->getName(), *item);
}

void PrintItem(intptr_t item) { std::printf("[%c]", *reinterpret_cast<char *>(item)); }

TEST(SynchList, ItemsLeaveInOrderAndRemoveDoesNotBlockWhenFull) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        queue->Mapcar(PrintItem); // empty: no call
        for (char &item : items)
            queue->Append(&item);
        queue->Mapcar(PrintItem);
        std::printf("\n");
        for (int i = 0; i < 4; i++)
            std::printf("%c", *static_cast<char *>(queue->Remove()));
        std::printf("\n");
        delete queue;
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "[a][b][c][d]\nabcd\n");
}

TEST(SynchList, OneAppendReleasesExactlyOneWaitingRemover) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        Spawn("R1", Remover);
        Spawn("R2", Remover);
        currentThread->Yield(); // both wait on the empty list
        queue->Append(&items[0]);
        std::printf("appended\n");
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "appended\nR1 took a\n");
}

void Snatcher(intptr_t) {
    char *item = static_cast<char *>(queue->Remove());
    std::printf("snatcher took %c\n", *item);
}

TEST(SynchList, AWokenRemoverThatFindsTheItemGoneWaitsAgain) {
    harness::Outcome run = RunKernel({}, [] {
        queue = new SynchList();
        Spawn("R1", Remover);
        currentThread->Yield();    // R1 waits
        queue->Append(&items[1]);  // R1 is ready, behind...
        Spawn("snatcher", Snatcher); // ...nobody yet: the snatcher is queued after it
        queue->Append(&items[2]);
        currentThread->Yield();
        std::printf("main again\n");
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(Before(run), "R1 took b\nsnatcher took c\nmain again\n");
}

} // namespace
