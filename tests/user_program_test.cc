// user_program_test.cc -- programs of one's own: simulated work, the
// machine that keeps running while threads sleep, the report of what is
// left when it halts, end checks, misuse and tick budgets, each run inside
// the test's process as a tool would run it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/kernel.h"
#include "threads/program.h"

using namespace bobbin;

namespace {

// The last lines of a program's run: the halt, statistics and clean-up.
bool EndsNormally(const RunResult &run) {
    // The closing text is 16 characters long, counting both newlines. The size is tested first
    // because size() is unsigned: for shorter output size() - 16 would wrap and compare() would
    // throw.
    return run.out.find("Machine halting!\n\n") != std::string::npos && run.out.size() >= 16 &&
           run.out.compare(run.out.size() - 16, 16, "\nCleaning up...\n") == 0;
}

// ---------------------------------------------------------------- Work

int32_t ticksSpent[4];
// RunProgram() runs the program inside this process, so what its threads write to globals can be
// read once it returns. The setups are functions without captures, which is why results travel
// this way.
int32_t levelAfter;

// The cost is rounded up to whole steps of 10 ticks, with one step as the least: 0 and 10 both
// cost 10, 25 costs 30 and 100 costs 100.
TEST(Work, TakesOneMachineTickPerTenTicksAndAtLeastOne) {
    RunResult run = RunProgram({}, [] {
        const int32_t asked[4] = {0, 10, 25, 100};
        for (int i = 0; i < 4; i++) {
            // The clock is read afresh for each request, so a result holds only the ticks of its
            // own Work() call.
            int32_t before = stats->totalTicks;
            Work(asked[i]);
            ticksSpent[i] = stats->totalTicks - before;
        }
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ticksSpent[0], 10);
    EXPECT_EQ(ticksSpent[1], 10);
    EXPECT_EQ(ticksSpent[2], 30);
    EXPECT_EQ(ticksSpent[3], 100);
}

// The level is read back straight after Work(), before the test itself turns interrupts on again,
// so IntOff can only mean that Work() left the caller's level as it found it.
TEST(Work, TicksEvenWithInterruptsOffAndGivesTheLevelBack) {
    RunResult run = RunProgram({}, [] {
        interruptObj->SetLevel(IntOff); // as a thread back from Wait runs on
        // The reading comes after the change of level, so whatever that change may cost is not
        // counted as work.
        int32_t before = stats->totalTicks;
        Work(20);
        ticksSpent[0] = stats->totalTicks - before;
        levelAfter = interruptObj->getLevel();
        interruptObj->SetLevel(IntOn);
    });
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(ticksSpent[0], 20);
    EXPECT_EQ(levelAfter, IntOff);
}

// Two threads each add to the trace while they work: with the timer some
// seed interleaves them; without it each works through in one piece.
std::string order;

// The letter is added before the work, so the string records the order in which the rounds begin.
// A switch during Work() shows up as the other thread's letter coming next.
void Worker(intptr_t which) {
    for (int i = 0; i < 5; i++) {
        order += static_cast<char>('a' + which);
        Work(50);
    }
}

void TwoWorkers() {
    // The runs share one process, so without this the letters of the last run would still be in
    // front and no later comparison would hold.
    order.clear();
    (new Thread("worker a"))->Fork(Worker, 0);
    (new Thread("worker b"))->Fork(Worker, 1);
}

// Without the timer nothing takes the processor away during Work(), and the first thread forked
// finishes its five rounds before the second starts.
TEST(Work, IsWhereTheTimerPreempts) {
    RunProgram({}, TwoWorkers);
    EXPECT_EQ(order, "aaaaabbbbb");
    bool interleaved = false;
    // One seed may well leave both workers whole, so up to 50 are tried and the loop ends at the
    // first that mixes them.
    for (int seed = 0; seed < 50 && !interleaved; seed++) {
        RunProgram({"-rs", std::to_string(seed)}, TwoWorkers);
        // Both unmixed orders are ruled out, since worker b running first in one piece is no
        // preemption in the middle of work either.
        interleaved = order != "aaaaabbbbb" && order != "bbbbbaaaaa";
    }
    EXPECT_TRUE(interleaved) << order;
}

// ---------------------------------------------------------------- sleepers

bool woke;

void SleepThenWake() {
    // Cleared on each use because several tests share the flag within one process, and an earlier
    // run may have left it true.
    woke = false;
    harness::Spawn("sleeper", [](intptr_t) {
        SleepFor(500);
        woke = true;
    });
}

// The only thread is asleep for 500 ticks and no timer is running, so the machine has nothing else
// to do. The flag proves that it went on to the wake-up instead of halting.
TEST(Sleepers, KeepAProgramRunningWithoutTheTimer) {
    RunResult run = RunProgram({}, SleepThenWake);
    EXPECT_TRUE(woke);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Every thread finished.\n"), std::string::npos) << run.out;
}

// With the rule switched off in setup, the machine halts although a sleeper has yet to wake. The
// report names it as left over, and the halt still prints its usual closing lines.
TEST(Sleepers, AProgramMayKeepTheMenuProgramsRule) {
    RunResult run = RunProgram({"-rs", "3"}, [] {
        KeepRunningWhileAsleep(false);
        SleepThenWake();
    });
    EXPECT_FALSE(woke);
    EXPECT_TRUE(std::regex_search(run.out, std::regex("Threads left: 1\n  #1 \"sleeper\" asleep "
                                                      "on the alarm clock until tick [0-9]+\n")))
        << run.out;
    EXPECT_TRUE(EndsNormally(run)) << run.out;
}

// ---------------------------------------------------------------- the end

Lock *left, *right;
Condition *never;

// Deadlock() has alice and bob take two locks in opposite orders, working
// in between, and a third thread wait on a condition nobody signals.
void Deadlock() {
    left = new Lock("left");
    right = new Lock("right");
    never = new Condition("never");
    ExpectEveryThreadFinished();
    ExpectNoThreadWaitingOnALock();
    harness::Spawn("alice", [](intptr_t) {
        left->Acquire();
        // Yielding while holding a lock is what makes the deadlock certain: alice has left and
        // lets bob take right before she asks for it. Without the yield she could take both locks
        // in one go.
        currentThread->Yield();
        right->Acquire();
    });
    harness::Spawn("bob", [](intptr_t) {
        right->Acquire();
        currentThread->Yield();
        left->Acquire();
    });
    harness::Spawn("waiter", [](intptr_t) {
        left->Acquire(); // after alice has it: waits
    });
}

// Deadlock() states the two checks every run makes anyway: they add no line
// of their own.
TEST(Halt, SaysWhoIsLeftAndWhereAndFailsTheEndChecks) {
    // A deadlock is an ordinary halt with nothing left to run, so the end is Halted; only the
    // failed end check turns the status into 1.
    RunResult run = RunProgram({}, Deadlock);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.end, RunEnd::Halted);
    // The report is matched as one unbroken piece, which fixes the order of its lines as well as
    // their words. It holds a single failure line for three threads left.
    const char *report = "No threads ready or runnable, and no pending interrupts.\n"
                         "Threads left: 3\n"
                         "  #1 \"alice\" waiting on lock \"right\", held by #2 \"bob\"\n"
                         "  #2 \"bob\" waiting on lock \"left\", held by #1 \"alice\"\n"
                         "  #3 \"waiter\" waiting on lock \"left\", held by #1 \"alice\"\n"
                         "End check failed: every thread finished; left: #1 \"alice\", #2 "
                         "\"bob\", #3 \"waiter\" (waiting on a lock is never by design)\n"
                         "Machine halting!\n";
    EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
    EXPECT_TRUE(EndsNormally(run)) << run.out;
}

// Each setup below states no end check: what it leaves at the halt is
// judged by the checks every run makes.
Lock *shared;
Condition *wakeUp;
Semaphore *token;

// The wait is made without testing any state first, so a signal sent before it leaves nothing
// behind that could stop the thread from blocking. The release is reached only if a later signal
// comes.
void LockThenWait(intptr_t) {
    shared->Acquire();
    wakeUp->Wait(shared);
    shared->Release();
}

// LostWakeUp() signals before anyone waits: the signal is lost and the
// waiter, the one thread left, waits for good. With declare set, the
// waiter is declared first.
void LostWakeUp(bool declare) {
    // Each run makes its own objects, and the globals then point to those of the latest run.
    shared = new Lock("shared");
    wakeUp = new Condition("wake up");
    // The signaller is forked first and so runs first, which is what loses the signal. The order
    // also fixes the numbers in the report: the signaller is #1 and the waiter #2.
    harness::Spawn("signaller", [](intptr_t) {
        shared->Acquire();
        wakeUp->Signal(shared);
        shared->Release();
    });
    // The thread is made here by hand, not through Spawn(), because it has to be declared before
    // it is forked.
    Thread *waiter = new Thread("waiter");
    if (declare)
        MayWaitForever(waiter);
    waiter->Fork(LockThenWait, 0);
}

void CrossedLocks(bool declare) {
    Lock *first = new Lock("first");
    Lock *second = new Lock("second");
    // The array is static because the threads run after this function has returned, and because a
    // lambda without captures can reach it only so.
    static Lock *locks[2];
    locks[0] = first;
    locks[1] = second;
    for (intptr_t i = 0; i < 2; i++) {
        Thread *thread = new Thread(i == 0 ? "alice" : "bob");
        if (declare)
            MayWaitForever(thread);
        thread->Fork(
            [](intptr_t mine) {
                // Thread 0 takes lock 0 and then lock 1, thread 1 takes lock 1 and then lock 0.
                // The yield in between lets each get its first lock before either asks for its
                // second.
                locks[mine]->Acquire();
                currentThread->Yield();
                locks[1 - mine]->Acquire();
            },
            i);
    }
}

void TokenNeverGiven(bool declare) {
    // The semaphore starts at 0 and nothing calls V(), so the taker blocks in P() for good. Here
    // it is the semaphore that gets declared and not the thread.
    token = new Semaphore("token", 0);
    if (declare)
        MayWaitForever(token);
    harness::Spawn("taker", [](intptr_t) { token->P(); });
}

// This hint ends the failure line when the threads left wait on a condition, a semaphore or the
// alarm clock. Threads stuck on locks get other words, since declaring them would not help.
const std::string ByDesign = " (a thread that waits for ever by design is declared in setup: "
                             "MayWaitForever(thread), or MayWaitForever(condition or semaphore))";

// One setup and the verdict expected at its halt. The setup is a plain function pointer, so the
// lambdas in the table cannot capture anything.
struct EndCase {
    const char *label;
    void (*setup)();
    std::vector<std::string> args;
    std::string failed; // what follows "End check failed: ", or empty for a run that holds
};

void PrintTo(const EndCase &c, std::ostream *os) { *os << c.label; }

class DefaultEndCheck : public ::testing::TestWithParam<EndCase> {};

// The run must end in a halt in every case; what varies is the verdict. A failing case needs
// status 1 and exactly one failure line, however many threads are left.
TEST_P(DefaultEndCheck, FailsOnAThreadLeftUnlessDeclared) {
    const EndCase &c = GetParam();
    RunResult run = RunProgram(c.args, c.setup);
    EXPECT_EQ(run.end, RunEnd::Halted) << run.err;
    size_t failures = 0;
    // The increment steps past the start of the last match, so the search finds the next one and
    // not the same one again.
    for (size_t at = 0; (at = run.out.find("End check failed: ", at)) != std::string::npos; at++)
        failures++;
    if (c.failed.empty()) {
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(failures, 0u) << run.out;
        EXPECT_NE(run.out.find("Every end check holds.\nMachine halting!\n"), std::string::npos)
            << run.out;
    } else {
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_EQ(failures, 1u) << run.out;
        // The newlines on both sides pin the whole line, so a missing hint, an extra one or an
        // additional thread in the list makes the search fail.
        EXPECT_NE(run.out.find("\nEnd check failed: " + c.failed + "\nMachine halting!\n"),
                  std::string::npos)
            << run.out;
    }
}

// Declaring excuses a thread waiting on a condition or semaphore but not one waiting on a lock:
// deadlock_of_declared_threads expects the same failure as the undeclared deadlock.
INSTANTIATE_TEST_SUITE_P(
    Cases, DefaultEndCheck,
    ::testing::Values(
        EndCase{"every_thread_finished",
                [] {
                    for (int i = 0; i < 3; i++)
                        harness::Spawn("finisher", [](intptr_t) { Work(20); });
                },
                {},
                ""},
        EndCase{"lost_wake_up",
                [] { LostWakeUp(false); },
                {},
                "every thread finished; left: #2 \"waiter\"" + ByDesign},
        EndCase{"lost_wake_up_of_a_declared_thread", [] { LostWakeUp(true); }, {}, ""},
        EndCase{"lost_wake_up_on_a_declared_condition",
                [] {
                    // LostWakeUp() has to come first because it makes the condition; before that
                    // call wakeUp is null or belongs to an earlier run.
                    LostWakeUp(false);
                    MayWaitForever(wakeUp);
                },
                {},
                ""},
        EndCase{"a_declared_thread_excuses_no_other",
                [] {
                    // The declared waiter is #2 and is left as well, but the failure line names
                    // only #3, the second waiter, which waits on the same condition undeclared.
                    LostWakeUp(true);
                    (new Thread("second waiter"))->Fork(LockThenWait, 0);
                },
                {},
                "every thread finished; left: #3 \"second waiter\"" + ByDesign},
        EndCase{"deadlock_on_locks",
                [] { CrossedLocks(false); },
                {},
                "every thread finished; left: #1 \"alice\", #2 \"bob\" (waiting on a lock is "
                "never by design)"},
        EndCase{"deadlock_of_declared_threads",
                [] { CrossedLocks(true); },
                {},
                "every thread finished; left: #1 \"alice\", #2 \"bob\" (waiting on a lock is "
                "never by design)"},
        EndCase{"semaphore_waiter",
                [] { TokenNeverGiven(false); },
                {},
                "every thread finished; left: #1 \"taker\"" + ByDesign},
        EndCase{"waiter_on_a_declared_semaphore", [] { TokenNeverGiven(true); }, {}, ""},
        EndCase{"asleep_when_the_machine_halts",
                [] {
                    // Without this the machine would run on until the sleeper woke, and nothing
                    // would be left to report.
                    KeepRunningWhileAsleep(false);
                    SleepThenWake();
                },
                {"-rs", "3"},
                "every thread finished; left: #1 \"sleeper\"" + ByDesign}),
    [](const ::testing::TestParamInfo<EndCase> &info) { return info.param.label; });

int counted;

// The condition is evaluated at the halt and not when it is stated. At setup the counter is still
// 0, and it reaches 3 only once the three threads have run.
TEST(Halt, EndChecksThatHoldLetTheProgramSucceed) {
    RunResult run = RunProgram({}, [] {
        counted = 0;
        ExpectEveryThreadFinished();
        ExpectAtHalt("three were counted", [] { return counted == 3; });
        for (int i = 0; i < 3; i++)
            harness::Spawn("counter", [](intptr_t) { counted++; });
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("No threads ready or runnable, and no pending interrupts.\n"
                           "Every thread finished.\n"
                           "Every end check holds.\n"
                           "Machine halting!\n"),
              std::string::npos)
        << run.out;
}

TEST(Halt, AFailedCheckIsNamedAndTheProcessFails) {
    // The program as a process: ProgramMain's exit status.
    harness::Outcome process = harness::RunScenario([] {
        // ProgramMain() takes its arguments as main() does, as pointers to writable characters
        // ended by a null pointer, so the name is an array and not a string literal.
        static char name[] = "program";
        static char *argv[] = {name, nullptr};
        ProgramMain(1, argv, [] { ExpectAtHalt("the impossible happened", [] { return false; }); });
    });
    EXPECT_TRUE(process.exitedWith(1)) << process.describe();
    EXPECT_NE(process.out.find("End check failed: the impossible happened\n"), std::string::npos)
        << process.out;
}

// ---------------------------------------------------------------- misuse

Lock *door;
Condition *open;

// The explanation and the file name are pasted into a regular expression, so parentheses in the
// explanation have to be escaped.
struct MisuseCase {
    const char *label;
    void (*body)(intptr_t);
    const char *explanation; // after "Misuse at tests/user_program_test.cc:LINE: "
    const char *checkFile;   // the assertion's file
};

void PrintTo(const MisuseCase &m, std::ostream *os) { *os << m.label; }

class ProgramMisuse : public ::testing::TestWithParam<MisuseCase> {};

TEST_P(ProgramMisuse, IsExplainedBeforeTheAssertion) {
    static void (*body)(intptr_t);
    // This is an assignment and not an initialiser because a static is initialised only once: with
    // all cases in one process, the later ones would run the first case's body again. It is static
    // so that the setup lambda can use it without a capture.
    body = GetParam().body;
    RunResult run = RunProgram({}, [] {
        door = new Lock("door");
        open = new Condition("open");
        (new Thread("culprit"))->Fork(body, 0);
    });
    EXPECT_EQ(run.end, RunEnd::AssertionFailed);
    // The message names two places: the call in this file that was the misuse, and the kernel file
    // whose assertion stopped the run. Line numbers and ticks match any digits, so edits to either
    // file don't disturb the test.
    std::regex expected(std::string("Misuse at tests/user_program_test\\.cc:[0-9]+: ") +
                        GetParam().explanation + "\nAssertion failed: line [0-9]+, file \"" +
                        GetParam().checkFile +
                        "\"\nASSERT\\(.+\\) failed in #1 \"culprit\" at tick [0-9]+\n"
                        "Threads left: 1\n  #1 \"culprit\" on the processor\n");
    // regex_match() must cover all of stderr, so any further output before or after the report
    // fails the test.
    EXPECT_TRUE(std::regex_match(run.err, expected)) << run.err;
}

// The null pointer in declare_before_made is cast to Condition * because MayWaitForever() also
// accepts threads and semaphores, and a bare nullptr would not say which is meant.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMisuse,
    ::testing::Values(
        MisuseCase{"release_unheld", [](intptr_t) { door->Release(); },
                   "#1 \"culprit\" releases lock \"door\", which it does not hold \\(held by "
                   "nobody\\)",
                   "threads/lock.cc"},
        MisuseCase{"wait_without_lock", [](intptr_t) { open->Wait(door); },
                   "#1 \"culprit\" waits on condition \"open\" without holding its lock "
                   "\"door\" \\(held by nobody\\)",
                   "threads/condition_calls.cc"},
        MisuseCase{"broadcast_without_lock", [](intptr_t) { open->Broadcast(door); },
                   "#1 \"culprit\" broadcasts on condition \"open\" without holding its lock "
                   "\"door\" \\(held by nobody\\)",
                   "threads/condition_calls.cc"},
        MisuseCase{"acquire_twice",
                   [](intptr_t) {
                       // The first call succeeds and the second is the misuse, caught by its own
                       // check before the thread could wait on itself.
                       door->Acquire();
                       door->Acquire();
                   },
                   "#1 \"culprit\" acquires lock \"door\", which it holds already",
                   "threads/lock_calls.cc"},
        MisuseCase{"finish_holding",
                   [](intptr_t) {
                       door->Acquire();
                       currentThread->Finish();
                   },
                   "#1 \"culprit\" finishes holding lock \"door\", which nobody can take again",
                   "threads/thread.cc"},
        MisuseCase{"declare_before_made",
                   [](intptr_t) { MayWaitForever(static_cast<Condition *>(nullptr)); },
                   "#1 \"culprit\" declares a null condition with MayWaitForever: declare it "
                   "once it is made",
                   "threads/program.cc"}),
    [](const ::testing::TestParamInfo<MisuseCase> &info) { return info.param.label; });

// ---------------------------------------------------------------- assertions

int assertLine;
// The tick is recorded during the run, so the expected text need not assume how long the steps
// before the assertion take.
int32_t assertTick;

// A program's own ASSERT fails in "checker" while it holds a lock that
// "waiter" waits for and "sleeper" sleeps on the alarm clock.
void FailingCheck() {
    door = new Lock("door");
    // With the counter at 0 the assertion compares 0 with 2 and fails.
    counted = 0;
    // The order of the three spawns gives the numbers #1 to #3 that the expected report names.
    harness::Spawn("sleeper", [](intptr_t) { SleepFor(500); });
    harness::Spawn("checker", [](intptr_t) {
        // The lock is taken before the yield, so the waiter finds it held and is reported as
        // waiting for it.
        door->Acquire();
        currentThread->Yield(); // lets the waiter come to the door
        assertTick = stats->totalTicks;
        // The assertion must stay on the very next line. Anything put in between, even a comment
        // or a blank line, makes the recorded number wrong and fails the test.
        assertLine = __LINE__ + 1;
        ASSERT(counted == 1 + 1);
    });
    harness::Spawn("waiter", [](intptr_t) { door->Acquire(); });
}

TEST(ProgramAssertion, SaysTheConditionTheThreadTheTickAndWhereEachThreadStands) {
    RunResult run = RunProgram({}, FailingCheck);
    EXPECT_EQ(run.end, RunEnd::AssertionFailed);
    // The text is compared whole. Wake-up tick 550 is written out, 500 past tick 50, so a change
    // to the ticks spent before the sleeper goes to sleep changes this line too.
    EXPECT_EQ(run.err, "Assertion failed: line " + std::to_string(assertLine) +
                           ", file \"tests/user_program_test.cc\"\n"
                           "ASSERT(counted == 1 + 1) failed in #2 \"checker\" at tick " +
                           std::to_string(assertTick) +
                           "\n"
                           "Threads left: 3\n"
                           "  #1 \"sleeper\" asleep on the alarm clock until tick 550\n"
                           "  #2 \"checker\" on the processor\n"
                           "  #3 \"waiter\" waiting on lock \"door\", held by #2 \"checker\"\n");
}

// ---------------------------------------------------------------- budgets

TEST(TickBudget, StopsARunThatNeverEnds) {
    auto spinner = [] {
        harness::Spawn("spinner", [](intptr_t) {
            for (;;)
                Work(10);
        });
    };
    // The second option is the budget of 1000 ticks. The spinner never returns, so the budget is
    // the only thing that ends this run.
    RunResult run = RunProgram({}, spinner, RunOptions{"", 1000});
    EXPECT_EQ(run.end, RunEnd::OutOfTicks);
    // The run stops once the clock has passed the budget, and the clock moves in steps of 10 here,
    // so it may end at most 10 ticks beyond.
    EXPECT_GT(run.ticks, 1000);
    EXPECT_LE(run.ticks, 1010);
    // The next run is whole again.
    RunResult after = RunProgram({}, SleepThenWake);
    // The spinner was cut off in the middle of its loop, so this second run shows that nothing of
    // it lingers in the process to disturb a later program.
    EXPECT_EQ(after.end, RunEnd::Halted);
    EXPECT_TRUE(woke);
}

// The clock counts to a last tick and stops the run there, whether it
// ticks its way there or an idle machine would jump past it to a wake-up.
TEST(Clock, StopsTheRunBeforeItsLastTickRatherThanWrap) {
    const std::string stops =
        "The clock cannot pass tick 2,146,435,071: the run stops here, at tick ";
    struct Case {
        const char *label;
        VoidNoArgFunctionPtr setup;
        // The ticking case must come within one step of 10 of the last tick. The sleeping case may
        // stop wherever the clock stands when the wake-up proves out of reach, so its bound is 0.
        int32_t least; // the run got this far at least
    };
    const Case cases[] = {
        {"ticking",
         [] {
             // Starting 1000 ticks short means about 100 calls of Work(10) reach the end. The
             // total and the system ticks are set together so that they stay equal.
             stats->totalTicks = stats->systemTicks = 2146435071 - 1000;
             harness::Spawn("spinner", [](intptr_t) {
                 for (;;)
                     Work(10);
             });
         },
         2146435071 - 10},
        {"sleeping past the end", [] { SleepFor(INT32_MAX); }, 0},
    };
    for (const Case &c : cases) {
        RunResult run = RunProgram({}, c.setup);
        EXPECT_EQ(run.end, RunEnd::AssertionFailed) << c.label;
        EXPECT_EQ(run.status, 134) << c.label;
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(run.err.rfind(stops, 0), 0u) << c.label << ": " << run.err;
        // The tick named in the message has to be the one the run reports, and nothing may follow
        // it.
        EXPECT_EQ(run.err, stops + std::to_string(run.ticks) + "\n") << c.label;
        EXPECT_GE(run.ticks, c.least) << c.label;
        EXPECT_LE(run.ticks, 2146435071) << c.label;
    }
}

// ---------------------------------------------------------------- in process

TEST(ProgramRun, InProcessPrintsWhatTheProgramPrints) {
    VoidNoArgFunctionPtr setup = FindProgram("philosophers_broken");
    // A name that is not found ends the test here, before the null setup could be run.
    ASSERT_NE(setup, nullptr);
    // The argument lists cover runs with and without the timer and with and without debug output,
    // since each may change what is printed.
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"-d", "p"}, {"-rs", "2"}, {"-rs", "2", "-d", "p"}, {"-rs", "77", "-d", "+"}}) {
        RunResult inProcess = RunProgram(args, setup);
        std::vector<std::string> command{BOBBIN_PROGRAMS_DIR "/philosophers_broken"};
        command.insert(command.end(), args.begin(), args.end());
        harness::Outcome process = harness::RunTargetCommand(command);
        // Addresses differ between two processes, so both outputs have them replaced before they
        // are compared. The pattern takes hex numbers after 0x, and runs of six or more hex digits
        // directly followed by a hex number in parentheses.
        static const std::regex address("0x[0-9a-f]+|[0-9a-f]{6,}\\([0-9a-f]+\\)");
        EXPECT_EQ(std::regex_replace(inProcess.out, address, "ADDR"),
                  std::regex_replace(process.out, address, "ADDR"));
        EXPECT_EQ(inProcess.err, process.err);
        // The status RunProgram() reports must be the one the real process exits with, so a caller
        // can rely on either way of running a program.
        EXPECT_TRUE(process.exitedWith(inProcess.status)) << process.describe();
    }
}

} // namespace
