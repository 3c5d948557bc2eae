// interrupt_test.cc -- the interrupt level, the simulated clock, delivery of
// pending interrupts, idling, and the timer device.
#include "machine/interrpt.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "machine/sysdep.h"
#include "machine/timer.h"
#include "tests/kernel.h"
#include "threads/synch.h"
#include "threads/system.h"

using namespace bobbin;
using harness::ExpectAssertion;
using harness::PrintedBeforeEnding;
using harness::RunKernel;
using harness::Spawn;

namespace {

// Compares the clock figures in the kernel's closing report. If a run never printed that report,
// the ASSERT leaves only this helper, not the calling test. User ticks must be 0, since the
// scenarios run kernel threads only.
void ExpectTicks(const harness::Outcome &run, long total, long idle, long system) {
    harness::RunEnding ending = harness::FindEnding(run.out);
    ASSERT_TRUE(ending.found) << run.describe();
    EXPECT_EQ(ending.total, total);
    EXPECT_EQ(ending.idle, idle);
    EXPECT_EQ(ending.system, system);
    EXPECT_EQ(ending.user, 0);
}

// Report() prints the clock and the level, for scenarios to show their steps.
void Report(const char *what) {
    std::printf("%s at %d, %s\n", what, stats->totalTicks,
                interruptObj->getLevel() == IntOn ? "on" : "off");
}

// The argument is a string's address carried in an integer, so the text must still exist at
// delivery; the tests pass string literals, which last as long as the program.
void Noted(intptr_t arg) { Report(reinterpret_cast<const char *>(arg)); }

intptr_t Text(const char *text) { return reinterpret_cast<intptr_t>(text); }

// Startup leaves the clock at 10 with interrupts on. Of the four calls only the third goes from
// off to on, so the clock advances once, to 20. Each call returns the level it replaced, hence got
// 1, 0, 0, 1.
TEST(Interrupt, OnlyAnOffToOnChangeTicks) {
    harness::Outcome run = RunKernel({"-d", "i"}, [] {
        std::printf("got %d\n", interruptObj->SetLevel(IntOff));
        std::printf("got %d\n", interruptObj->SetLevel(IntOff));
        std::printf("got %d\n", interruptObj->SetLevel(IntOn));
        std::printf("got %d\n", interruptObj->SetLevel(IntOn));
        Report("done");
    });
    std::string before = PrintedBeforeEnding(run);
    // The startup trace is not under test. The first SetLevel traces its line before got is
    // printed, so stepping back from got by that line's length starts the comparison at that
    // trace.
    std::string body =
        before.substr(before.find("got") - std::string("\tinterrupts: on -> off\n").size());
    EXPECT_EQ(body, "\tinterrupts: on -> off\ngot 1\n"
                    "\tinterrupts: off -> off\ngot 0\n"
                    "\tinterrupts: off -> on\n\n== Tick 20 ==\n\tinterrupts: on -> off\n"
                    "Time: 20, interrupts off\nPending interrupts:\nEnd of pending interrupts\n"
                    "\tinterrupts: off -> on\ngot 0\n"
                    "\tinterrupts: on -> on\ngot 1\n"
                    "done at 20, on\n"
                    // Finish turns interrupts off; Sleep then idles the machine.
                    "\tinterrupts: on -> off\n"
                    "Machine idling; checking for interrupts.\n"
                    "Time: 20, interrupts off\nPending interrupts:\nEnd of pending interrupts\n"
                    "Machine idle.  No interrupts to do.\n");
    ExpectTicks(run, 20, 0, 20);
}

// Does nothing and prints nothing, for tests where only an interrupt's time matters.
void Tock(intptr_t) {}

// A tick must look at the pending list without delivering early: the clock goes from 10 to 20
// while the timer waits for 110, and the dump still lists it.
TEST(Interrupt, OneTickWithATimerPendingButNotDue) {
    harness::Outcome run = RunKernel({"-d", "i"}, [] {
        new Timer(Tock, 0, FALSE); // due at 10 + 100
        interruptObj->SetLevel(IntOff);
        std::printf("-- one change from off to on --\n");
        interruptObj->SetLevel(IntOn);
        std::printf("-- end --\n");
    });
    std::string out = PrintedBeforeEnding(run);
    size_t from = out.find("-- one change"), to = out.find("-- end --");
    ASSERT_NE(to, std::string::npos) << out;
    EXPECT_EQ(out.substr(from, to - from), "-- one change from off to on --\n"
                                           "\tinterrupts: off -> on\n"
                                           "\n== Tick 20 ==\n"
                                           "\tinterrupts: on -> off\n"
                                           "Time: 20, interrupts off\n"
                                           "Pending interrupts:\n"
                                           "Interrupt handler timer, scheduled at 110\n"
                                           "End of pending interrupts\n"
                                           "\tinterrupts: off -> on\n");
    // The Timer schedules itself when constructed, before the first mark, so this line is sought
    // in the whole output.
    EXPECT_NE(out.find("Scheduling interrupt handler the timer at time = 110\n"),
              std::string::npos);
}

// The clock moves in steps of 10 here, so an interrupt due between two steps is late. Due at 10 +
// 15 = 25, it is passed over at 20 and delivered at 30.
TEST(Interrupt, DeliveredByTheFirstTickThatReachesItsTime) {
    harness::Outcome run = RunKernel({}, [] {
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(Noted, Text("due 25, delivered"), 15, DiskInt);
        interruptObj->SetLevel(IntOn); // 20: not yet
        Report("ticked");
        interruptObj->SetLevel(IntOff);
        interruptObj->SetLevel(IntOn); // 30: five late
        Report("ticked");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "ticked at 20, on\n"
                                        "due 25, delivered at 30, off\n"
                                        "ticked at 30, on\n");
}

// Both are due at 10 + 20 = 30. The check at 20 takes off the first, finds it early and inserts it
// again behind its equal, so the list then reads second, first. One more early check would swap
// them back.
TEST(Interrupt, ANotYetDueCheckPutsTheFrontBehindItsEquals) {
    harness::Outcome run = RunKernel({}, [] {
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(Noted, Text("first scheduled"), 20, DiskInt);
        interruptObj->Schedule(Noted, Text("second scheduled"), 20, ConsoleReadInt);
        interruptObj->SetLevel(IntOn); // 20: the front is taken off and put back
        interruptObj->SetLevel(IntOff);
        interruptObj->SetLevel(IntOn); // 30: both in one tick
        Report("ticked");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "second scheduled at 30, off\n"
                                        "first scheduled at 30, off\n"
                                        "ticked at 30, on\n");
}

void AskYield(intptr_t) { interruptObj->YieldOnReturn(); }

void Interloper(intptr_t) { Report("interloper runs"); }

// Fork's return to interrupts on takes the clock from 10 to 20, so the handlers are due at 25 and
// 30 and the tick to 30 reaches both. The yield asked for by the earlier one must wait until the
// later one has run.
TEST(Interrupt, AYieldRequestWaitsForEveryDueInterrupt) {
    harness::Outcome run = RunKernel({}, [] {
        (new Thread("interloper"))->Fork(Interloper, 0);
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(AskYield, 0, 5, TimerInt);
        interruptObj->Schedule(Noted, Text("later handler"), 10, DiskInt);
        interruptObj->SetLevel(IntOn);
        Report("main again");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "later handler at 30, off\n"
                                        "interloper runs at 40, on\n"
                                        // main's Yield restores the level it found: one more tick
                                        "main again at 50, on\n");
}

// With main finished nothing is ready, so the clock jumps from 10 to the timer's time, 110. A
// timer keeps scheduling itself, so a machine with nothing else pending halts instead of idling
// on.
TEST(Interrupt, IdleWithOnlyTheTimerPendingJumpsAndHalts) {
    harness::Outcome run = RunKernel({}, [] { new Timer(Tock, 0, FALSE); });
    EXPECT_EQ(PrintedBeforeEnding(run), "");
    ExpectTicks(run, 110, 100, 10); // the jump to the timer counts as idle
}

Semaphore *wakeUp;

void WakeMainAndAskYield(intptr_t) {
    Report("handler");
    std::printf("status %d\n", interruptObj->getStatus());
    wakeUp->V();
    interruptObj->YieldOnReturn(); // dropped: the idle caller picks its own successor
}

// main sleeps at 20 with nothing else ready, so the machine idles inside main's own Sleep. The
// disk interrupt at 60 comes before the timer at 110 and makes main ready, hence the switch from
// main to itself. Restoring the level in P adds the tick to 70.
TEST(Interrupt, IdleDeliversTheEarliestAndReturnsToSystemMode) {
    harness::Outcome run = RunKernel({"-d", "t"}, [] {
        wakeUp = new Semaphore("wake", 0);
        new Timer(Tock, 0, FALSE);
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(WakeMainAndAskYield, 0, 50, DiskInt);
        interruptObj->SetLevel(IntOn);
        wakeUp->P();
        Report("woken");
        std::printf("status %d\n", interruptObj->getStatus());
    });
    EXPECT_EQ(PrintedBeforeEnding(run),
              "Sleeping thread \"main\"\n"
              "handler at 60, off\n"
              "status 1\n" // inside a handler the machine reads SystemMode
              "Putting thread main on ready list.\n"
              "Switching from thread \"main\" to thread \"main\"\n"
              "Now in thread \"main\"\n"
              "woken at 70, on\n"
              "status 1\n"
              "Finishing thread \"main\"\n"
              "Sleeping thread \"main\"\n");
    // The 30 system ticks are startup, the SetLevel to on and the level restored in P.
    ExpectTicks(run, 110, 40 + 40, 30); // idle to 60, then to the timer at 110
}

// The scenario deletes a second controller, because the kernel still needs its own to finish main
// and halt. A handler that ran would add its text to the output.
TEST(Interrupt, DestroyingTheControllerRunsNoHandler) {
    harness::Outcome run = RunKernel({}, [] {
        Interrupt *other = new Interrupt();
        other->Schedule(Noted, Text("must not run"), 5, DiskInt);
        other->Schedule(Noted, Text("must not run"), 7, TimerInt);
        delete other;
        std::printf("deleted\n");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "deleted\n");
}

// A delay of 0 is refused, as the time would be now, 10 + 0. The trace must come out before the
// assertion stops the kernel, so the output still shows the request.
TEST(InterruptDeathTest, ScheduleInThePastTracesThenFails) {
    harness::Outcome run = RunKernel({"-d", "i"}, [] {
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(Tock, 0, 0, DiskInt);
    });
    ExpectAssertion(run, "machine/interrpt.cc");
    EXPECT_NE(run.out.find("Scheduling interrupt handler the disk at time = 10\n"),
              std::string::npos)
        << run.out;
}

void TurnOn(intptr_t) { interruptObj->SetLevel(IntOn); }

// Handlers are entered with interrupts off and must leave them off. This one is due at 11 and is
// delivered by the tick to 20, where its own SetLevel fails.
TEST(InterruptDeathTest, HandlersNeverTurnInterruptsOn) {
    harness::Outcome run = RunKernel({}, [] {
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(TurnOn, 0, 1, DiskInt);
        interruptObj->SetLevel(IntOn);
    });
    // SetLevel is inline: its assertion is in the header.
    ExpectAssertion(run, "machine/interrpt.h");
}

TEST(InterruptDeathTest, YieldOnReturnOnlyFromAHandler) {
    ExpectAssertion(RunKernel({}, [] { interruptObj->YieldOnReturn(); }), "machine/interrpt.cc");
}

// ---------------------------------------------------------------- the timer

Semaphore *parked;

void ShowNext(intptr_t) {
    Report("timer");
    interruptObj->DumpState(); // the next interrupt is already pending
}

void WakeParked(intptr_t) { parked->V(); }

// The timer is due at 110, but the clock steps from 105 to 115, so it is delivered at 115 and the
// next is set for 115 + 100 = 215, not 210. The single timer report also shows that the machine
// halts without calling the handler again once only the timer is left.
TEST(Timer, FixedPeriodsCountFromTheDelivery) {
    harness::Outcome run = RunKernel({}, [] {
        parked = new Semaphore("parked", 0);
        new Timer(ShowNext, 0, FALSE); // due at 110
        interruptObj->SetLevel(IntOff);
        interruptObj->Schedule(WakeParked, 0, 95, DiskInt);
        interruptObj->SetLevel(IntOn);
        parked->P(); // idle to 105; waking turns interrupts on at 115
        Report("main");
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "timer at 115, off\n"
                                        "Time: 115, interrupts off\n"
                                        "Pending interrupts:\n"
                                        "Interrupt handler timer, scheduled at 215\n"
                                        "End of pending interrupts\n"
                                        "main at 115, on\n");
}

// Asks the timer for its periods directly, so the simulated clock need not run through them.
TEST(Timer, RandomPeriodsStayInRangeAndRepeatWithTheSeed) {
    harness::Outcome run = RunKernel({}, [] {
        // The one timer of this run: a second would keep an idle machine going.
        Timer *probe = new Timer(Tock, 0, TRUE);
        // Both start outside the expected range, so the first period replaces them.
        int lowest = 1000, highest = -1;
        std::string first, second;
        for (int round = 0; round < 2; round++) {
            // Both rounds begin from the same seed, so the same periods must follow.
            RandomInit(99);
            std::string &seen = round == 0 ? first : second;
            for (int i = 0; i < 20000; i++) {
                int32_t period = probe->TimeOfNextInterrupt();
                lowest = std::min<int>(lowest, period);
                highest = std::max<int>(highest, period);
                if (i < 50)
                    seen += std::to_string(period) + " ";
            }
        }
        std::printf("range %d %d\nsame %d\n", lowest, highest, first == second);
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "range 1 200\nsame 1\n");
}

} // namespace
