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
    return run.out.find("Machine halting!\n\n") != std::string::npos && run.out.size() >= 16 &&
           run.out.compare(run.out.size() - 16, 16, "\nCleaning up...\n") == 0;
}

// ---------------------------------------------------------------- Work

int32_t ticksSpent[4];
int32_t levelAfter;

TEST(Work, TakesOneMachineTickPerTenTicksAndAtLeastOne) {
    RunResult run = RunProgram({}, [] {
        const int32_t asked[4] = {0, 10, 25, 100};
        for (int i = 0; i < 4; i++) {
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

TEST(Work, TicksEvenWithInterruptsOffAndGivesTheLevelBack) {
    RunResult run = RunProgram({}, [] {
        interruptObj->SetLevel(IntOff); // as a thread back from Wait runs on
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

void Worker(intptr_t which) {
    for (int i = 0; i < 5; i++) {
        order += static_cast<char>('a' + which);
        Work(50);
    }
}

void TwoWorkers() {
    order.clear();
    (new Thread("worker a"))->Fork(Worker, 0);
    (new Thread("worker b"))->Fork(Worker, 1);
}

TEST(Work, IsWhereTheTimerPreempts) {
    RunProgram({}, TwoWorkers);
    EXPECT_EQ(order, "aaaaabbbbb");
    bool interleaved = false;
    for (int seed = 0; seed < 50 && !interleaved; seed++) {
        RunProgram({"-rs", std::to_string(seed)}, TwoWorkers);
        interleaved = order != "aaaaabbbbb" && order != "bbbbbaaaaa";
    }
    EXPECT_TRUE(interleaved) << order;
}

// ---------------------------------------------------------------- sleepers

bool woke;

void SleepThenWake() {
    woke = false;
    harness::Spawn("sleeper", [](intptr_t) {
        SleepFor(500);
        woke = true;
    });
}

TEST(Sleepers, KeepAProgramRunningWithoutTheTimer) {
    RunResult run = RunProgram({}, SleepThenWake);
    EXPECT_TRUE(woke);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Every thread finished.\n"), std::string::npos) << run.out;
}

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

TEST(Halt, SaysWhoIsLeftAndWhereAndFailsTheEndChecks) {
    RunResult run = RunProgram({}, Deadlock);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.end, RunEnd::Halted);
    const char *report = "No threads ready or runnable, and no pending interrupts.\n"
                         "Threads left: 3\n"
                         "  #1 \"alice\" waiting on lock \"right\", held by #2 \"bob\"\n"
                         "  #2 \"bob\" waiting on lock \"left\", held by #1 \"alice\"\n"
                         "  #3 \"waiter\" waiting on lock \"left\", held by #1 \"alice\"\n"
                         "End check failed: every thread finished\n"
                         "End check failed: no thread waits on a lock\n"
                         "Machine halting!\n";
    EXPECT_NE(run.out.find(report), std::string::npos) << run.out;
    EXPECT_TRUE(EndsNormally(run)) << run.out;
}

int counted;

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
    body = GetParam().body;
    RunResult run = RunProgram({}, [] {
        door = new Lock("door");
        open = new Condition("open");
        (new Thread("culprit"))->Fork(body, 0);
    });
    EXPECT_EQ(run.end, RunEnd::AssertionFailed);
    std::regex expected(std::string("Misuse at tests/user_program_test\\.cc:[0-9]+: ") +
                        GetParam().explanation + "\nAssertion failed: line [0-9]+, file \"" +
                        GetParam().checkFile + "\"\n");
    EXPECT_TRUE(std::regex_match(run.err, expected)) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramMisuse,
    ::testing::Values(
        MisuseCase{"release_unheld", [](intptr_t) { door->Release(); },
                   "#1 \"culprit\" releases lock \"door\", which it does not hold \\(held by "
                   "nobody\\)",
                   "threads/synch.cc"},
        MisuseCase{"wait_without_lock", [](intptr_t) { open->Wait(door); },
                   "#1 \"culprit\" waits on condition \"open\" without holding its lock "
                   "\"door\" \\(held by nobody\\)",
                   "threads/synch.cc"},
        MisuseCase{"broadcast_without_lock", [](intptr_t) { open->Broadcast(door); },
                   "#1 \"culprit\" broadcasts on condition \"open\" without holding its lock "
                   "\"door\" \\(held by nobody\\)",
                   "threads/synch.cc"},
        MisuseCase{"acquire_twice",
                   [](intptr_t) {
                       door->Acquire();
                       door->Acquire();
                   },
                   "#1 \"culprit\" acquires lock \"door\", which it holds already",
                   "threads/synch.cc"},
        MisuseCase{"finish_holding",
                   [](intptr_t) {
                       door->Acquire();
                       currentThread->Finish();
                   },
                   "#1 \"culprit\" finishes holding lock \"door\", which nobody can take again",
                   "threads/thread.cc"}),
    [](const ::testing::TestParamInfo<MisuseCase> &info) { return info.param.label; });

// ---------------------------------------------------------------- budgets

TEST(TickBudget, StopsARunThatNeverEnds) {
    auto spinner = [] {
        harness::Spawn("spinner", [](intptr_t) {
            for (;;)
                Work(10);
        });
    };
    RunResult run = RunProgram({}, spinner, RunOptions{"", 1000});
    EXPECT_EQ(run.end, RunEnd::OutOfTicks);
    EXPECT_GT(run.ticks, 1000);
    EXPECT_LE(run.ticks, 1010);
    // The next run is whole again.
    RunResult after = RunProgram({}, SleepThenWake);
    EXPECT_EQ(after.end, RunEnd::Halted);
    EXPECT_TRUE(woke);
}

// ---------------------------------------------------------------- in process

TEST(ProgramRun, InProcessPrintsWhatTheProgramPrints) {
    VoidNoArgFunctionPtr setup = FindProgram("philosophers_broken");
    ASSERT_NE(setup, nullptr);
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {}, {"-d", "p"}, {"-rs", "2"}, {"-rs", "2", "-d", "p"}, {"-rs", "77", "-d", "+"}}) {
        RunResult inProcess = RunProgram(args, setup);
        std::vector<std::string> command{BOBBIN_PROGRAMS_DIR "/philosophers_broken"};
        command.insert(command.end(), args.begin(), args.end());
        harness::Outcome process = harness::RunCommand(command);
        static const std::regex address("0x[0-9a-f]+|[0-9a-f]{6,}\\([0-9a-f]+\\)");
        EXPECT_EQ(std::regex_replace(inProcess.out, address, "ADDR"),
                  std::regex_replace(process.out, address, "ADDR"));
        EXPECT_EQ(inProcess.err, process.err);
        EXPECT_TRUE(process.exitedWith(inProcess.status)) << process.describe();
    }
}

} // namespace
