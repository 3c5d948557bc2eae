// thread_test.cc -- forking, yielding, finishing, deleting, and the checks
// that stop a misused thread.
#include "threads/thread.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <string>

#include "machine/interrpt.h"
#include "tests/kernel.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "threads/system.h"
#include "threads/test.h"

using namespace bobbin;
using harness::ExpectAssertion;
using harness::Misuse;
using harness::PrintedBeforeEnding;
using harness::RunKernel;
using harness::Spawn;

namespace {

// Builds the trace line that Fork prints under "-d t". The function's address is part of the text,
// so the expected line has to be computed from the same function pointer at run time. Names must
// be short enough for the 256-byte buffer, or the line is cut.
std::string ForkLine(const char *name, VoidFunctionPtr func, intptr_t arg) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "Forking thread \"%s\" with func = 0x%" PRIxPTR ", arg = %" PRIdPTR "\n", name,
                  reinterpret_cast<uintptr_t>(func), arg);
    return line;
}

std::string Quoted(const char *what, const std::string &name) {
    return std::string(what) + " thread \"" + name + "\"\n";
}

// Unlike the other trace lines, this one has no quotes around the name.
std::string Readied(const std::string &name) {
    return "Putting thread " + name + " on ready list.\n";
}

std::string Switch(const std::string &from, const std::string &to) {
    return "Switching from thread \"" + from + "\" to thread \"" + to + "\"\n";
}

TEST(Thread, YieldWithNothingReadyKeepsTheProcessorAndTheLevel) {
    harness::Outcome run = RunKernel({"-d", "t"}, [] {
        currentThread->Yield();
        std::printf("level %d\n", interruptObj->getLevel());
        // The second Yield starts with interrupts off. If Yield turned them on at its end instead
        // of restoring the level it found, this round would print level 1 rather than 0.
        interruptObj->SetLevel(IntOff);
        currentThread->Yield();
        std::printf("level %d\n", interruptObj->getLevel());
        // Turning interrupts on advances the clock by a tick, while the Yield made with them off
        // added none. Three ticks of 10 give the total of 30 checked below.
        interruptObj->SetLevel(IntOn);
    });
    EXPECT_EQ(PrintedBeforeEnding(run),
              Quoted("Yielding", "main") + "level 1\n" + Quoted("Yielding", "main") + "level 0\n" +
                  Quoted("Finishing", "main") + Quoted("Sleeping", "main"));
    // Start-up, the first Yield, and turning interrupts back on: three ticks.
    EXPECT_EQ(harness::FindEnding(run.out).total, 30);
}

TEST(Thread, PingPongAlternatesStrictlyAndDeletesAfterResuming) {
    harness::Outcome run = RunKernel({"-d", "t"}, ThreadTest);
    const std::string main = "main", forked = "forked thread";
    std::string expected =
        "Entering SimpleTest" + ForkLine("forked thread", SimpleThread, 1) + Readied(forked);
    // The expected trace is built in the order of execution: in each round main takes its turn,
    // then the forked thread. In round 0 main has not been switched out yet, so it has no "Now in"
    // line either.
    for (int num = 0; num < 5; num++) {
        for (int which = 0; which < 2; which++) {
            const std::string &self = which == 0 ? main : forked;
            const std::string &other = which == 0 ? forked : main;
            // A thread resumes inside Run, except the forked thread's first
            // turn, which starts in ThreadRoot.
            if (num > 0)
                expected += Quoted("Now in", self);
            expected += "*** thread " + std::to_string(which) + " looped " + std::to_string(num) +
                        " times\n";
            // Each turn ends with the thread going to the back of the ready list and the other one
            // taking over. The last turn, num 4 and which 1, hands over to main, so main is the
            // first to leave its loop.
            expected += Quoted("Yielding", self) + Readied(self) + Switch(self, other);
        }
    }
    // "main" ends its loop, returns from ThreadTest and finishes; the forked
    // thread resumes inside Run, deletes "main", ends its own loop, finishes.
    expected += Quoted("Now in", main) + Quoted("Finishing", main) + Quoted("Sleeping", main) +
                Switch(main, forked) + Quoted("Now in", forked) + Quoted("Deleting", main) +
                Quoted("Finishing", forked) + Quoted("Sleeping", forked);
    EXPECT_EQ(PrintedBeforeEnding(run), expected);
}

void Quit(intptr_t) {}

// Fork only makes a thread ready, so "forked" is printed before A or B runs. Main then finishes
// without yielding, and the processor passes from main to A to B, each thread finishing on its
// first turn.
TEST(Thread, ForkedThreadsRunInForkOrderAndOnlyResumersDelete) {
    harness::Outcome run = RunKernel({"-d", "t"}, [] {
        (new Thread("A"))->Fork(Quit, 1);
        (new Thread("B"))->Fork(Quit, 2);
        std::printf("forked\n");
    });
    // Only brand-new threads are dispatched, so nobody resumes inside Run:
    // each finisher replaces the last in the slot and none is deleted.
    EXPECT_EQ(PrintedBeforeEnding(run),
              ForkLine("A", Quit, 1) + Readied("A") + ForkLine("B", Quit, 2) + Readied("B") +
                  "forked\n" + Quoted("Finishing", "main") + Quoted("Sleeping", "main") +
                  Switch("main", "A") + Quoted("Finishing", "A") + Quoted("Sleeping", "A") +
                  Switch("A", "B") + Quoted("Finishing", "B") + Quoted("Sleeping", "B"));
}

// StatusOf() names a thread's status, for scenarios to print.
const char *StatusOf(Thread *thread) {
    // The status value is the index, so the names must stand in the order of the status
    // enumeration; a value of 3 gives "BLOCKED". A status added there needs a name here, or the
    // lookup runs past the end.
    static const char *const names[] = {"JUST_CREATED", "RUNNING", "READY", "BLOCKED"};
    return names[thread->getStatus()];
}

// Main's pointer is saved because currentThread refers to the child while the child runs.
Thread *mainThread, *child;
Semaphore *gate;

void ShowStatusesThenWait(intptr_t) {
    // Main shows as READY here, since its Yield put it on the ready list before the child was
    // dispatched.
    std::printf("child runs: child %s, main %s\n", StatusOf(child), StatusOf(mainThread));
    gate->P();
}

TEST(Thread, StatusFollowsEveryStepOfItsLife) {
    harness::Outcome run = RunKernel({}, [] {
        mainThread = currentThread;
        gate = new Semaphore("gate", 0);
        child = new Thread("child");
        std::printf("created: %s\n", StatusOf(child));
        child->Fork(ShowStatusesThenWait, 0);
        std::printf("forked: %s, main %s\n", StatusOf(child), StatusOf(mainThread));
        currentThread->Yield(); // the child runs and waits on the gate
        std::printf("waiting: %s\n", StatusOf(child));
        // V moves the child from BLOCKED to READY but main keeps the processor, so the next line
        // can observe the state in between. The child finishes after main without printing more.
        gate->V();
        std::printf("woken: %s\n", StatusOf(child));
    });
    EXPECT_EQ(PrintedBeforeEnding(run), "created: JUST_CREATED\n"
                                        "forked: READY, main RUNNING\n"
                                        "child runs: child RUNNING, main READY\n"
                                        "waiting: BLOCKED\n"
                                        "woken: READY\n");
}

char mutableName[] = "before";

// Writes into the array the Thread was given as its name. "after" with its terminator takes 6 of
// the 7 bytes that "before" occupies.
void Rename(intptr_t) { std::snprintf(mutableName, sizeof mutableName, "after"); }

TEST(Thread, NamesAreKeptNotCopied) {
    harness::Outcome run = RunKernel({"-d", "t"}, [] {
        (new Thread(mutableName))->Fork(Rename, 0);
        currentThread->Yield(); // the thread renames itself and finishes
    });
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    // These lines are traced after the rename, so a Thread that had copied its name would still
    // show "before". Only this stretch is searched for, because earlier lines carry the old name.
    // Main resumes from its Yield and so is the one to delete the finished thread.
    EXPECT_NE(run.out.find(Switch("after", "main") + Quoted("Now in", "main") +
                           Quoted("Deleting", "after")),
              std::string::npos)
        << run.out;
}

class ThreadMisuseDeathTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(ThreadMisuseDeathTest, StopsWithTheAssertionMessage) {
    ExpectAssertion(RunKernel({}, GetParam().body), "threads/thread.cc");
}

// Returns a thread that is ready but has not run, as main keeps the processor after Fork. Calling
// Yield, Sleep or Finish on it breaks the rule that a thread may do so only for itself.
Thread *Bystander() {
    Thread *t = new Thread("bystander");
    t->Fork(Quit, 0);
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, ThreadMisuseDeathTest,
    ::testing::Values(Misuse{"delete_running", [] { delete currentThread; }},
                      Misuse{"yield_other", [] { Bystander()->Yield(); }},
                      Misuse{"sleep_other",
                             [] {
                                 // Interrupts go off first so that only the wrong thread is at
                                 // fault. With them on, the case could stop at the check that
                                 // sleep_with_interrupts_on exercises, and the file name alone
                                 // would not tell the two apart.
                                 interruptObj->SetLevel(IntOff);
                                 Bystander()->Sleep();
                             }},
                      Misuse{"sleep_with_interrupts_on", [] { currentThread->Sleep(); }},
                      Misuse{"finish_other", [] { Bystander()->Finish(); }}),
    [](const ::testing::TestParamInfo<Misuse> &info) { return info.param.label; });

// The processor changes hands, and the ready list changes, only with
// interrupts off; the scheduler checks it itself.
class SchedulerMisuseDeathTest : public ::testing::TestWithParam<Misuse> {};

TEST_P(SchedulerMisuseDeathTest, StopsWithTheAssertionMessage) {
    ExpectAssertion(RunKernel({}, GetParam().body), "threads/schedule.cc");
}

// Main runs with interrupts on, so both bodies call the scheduler directly in the forbidden state.
// Bystander's own Fork is legitimate and must get through before Run is reached.
INSTANTIATE_TEST_SUITE_P(
    Kernel, SchedulerMisuseDeathTest,
    ::testing::Values(Misuse{"ready_with_interrupts_on",
                             [] { scheduler->ReadyToRun(new Thread("early")); }},
                      Misuse{"run_with_interrupts_on", [] { scheduler->Run(Bystander()); }}),
    [](const ::testing::TestParamInfo<Misuse> &info) { return info.param.label; });

} // namespace

namespace {

// With the timer, a preempted Yield may let one thread print twice in a row,
// but each still prints its five lines in order.
TEST(Thread, PingPongUnderTheTimerKeepsEachThreadsOrder) {
    for (const char *seed : {"1", "2", "3", "12345"}) {
        harness::Outcome run = RunKernel({"-rs", seed}, ThreadTest);
        ASSERT_TRUE(run.exitedWith(0)) << run.describe();
        // next[which] is the round that thread must print next, so a skipped, repeated or
        // reordered line fails while any interleaving of the two threads passes.
        int next[2] = {0, 0};
        const char *text = run.out.c_str();
        int which, num, used;
        // %n stores how many characters were read and is not counted in the result, so 2 means
        // both numbers matched. For "*** thread 0 looped 0 times" and its newline, used is 28,
        // which moves text to the next line. The loop ends at the first text of another form.
        while (std::sscanf(text, "*** thread %d looped %d times\n%n", &which, &num, &used) == 2) {
            // This must hold before which is used as an index into next.
            ASSERT_TRUE(which == 0 || which == 1);
            EXPECT_EQ(num, next[which]++);
            text += used;
        }
        // The loop above stops quietly at a line it cannot parse, so these totals catch output
        // that ended early.
        EXPECT_EQ(next[0], 5);
        EXPECT_EQ(next[1], 5);
    }
}

} // namespace
