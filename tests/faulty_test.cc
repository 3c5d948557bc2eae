// faulty_test.cc -- programs that exit, crash, throw, overflow, spin or
// hoard, run inside the test's own process: each run ends as its own kind
// of failure, with what it printed so far, and the process goes on making
// runs, faulty and good, as if nothing had happened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/faulty_cases.h"
#include "tests/harness.h"
#include "threads/contain.h"
#include "threads/program.h"
#include "threads/run.h"
#include "threads/stackarea.h"

using bobbin::RunEnd;
using bobbin::RunResult;

namespace {

RunResult RunContained(const char *program) {
    bobbin::VoidNoArgFunctionPtr setup = bobbin::FindProgram(program);
    EXPECT_NE(setup, nullptr) << program << " is not linked into the test";
    bobbin::RunOptions options;
    options.runSeconds = faulty::RunSeconds;
    options.heapBytes = faulty::HeapMegabytes << 20;
    return setup != nullptr ? bobbin::RunProgram({}, setup, options) : RunResult{};
}

// ExpectGoodEnd() checks a run of finisher, whose exit(0) is a good end:
// the machine's halt, with the end checks made and holding.
void ExpectGoodEnd(const RunResult &run) {
    EXPECT_EQ(run.end, RunEnd::Halted);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind("done\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Every thread finished.\nEvery end check holds.\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.message, "");
    EXPECT_EQ(bobbin::RunEndName(run.end), nullptr);
}

class FaultyRun : public testing::TestWithParam<faulty::Case> {};

// Twice in a row, then a good run: each fault is caught every time (a
// signal handler left without restoring its mask would let the second one
// end the process), and the kernel is whole again after it.
TEST_P(FaultyRun, EndsAsItsKindEveryTimeAndTheProcessGoesOn) {
    const faulty::Case &expected = GetParam();
    if (faulty::TakenBySanitizers(expected))
        GTEST_SKIP() << "the sanitizers end the process at this fault themselves";
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunResult run = RunContained(expected.program);
        EXPECT_EQ(run.end, expected.end) << run.err;
        EXPECT_EQ(run.status, expected.status);
        EXPECT_EQ(run.message, expected.message);
        EXPECT_EQ(run.out, expected.printed);
        // As its own process would have said it on standard error; an exit
        // says nothing.
        std::string said = run.end == RunEnd::Exited ? "" : std::string(expected.message) + "\n";
        EXPECT_EQ(run.err, said);
        EXPECT_FALSE(run.firstStateLost);
        EXPECT_EQ(bobbin::StackAreasInUse(), 0u);
    }
    ExpectGoodEnd(RunContained("finisher"));
}

INSTANTIATE_TEST_SUITE_P(Faulty, FaultyRun, testing::ValuesIn(faulty::Cases), faulty::NameOf);

TEST(FaultyRuns, KindsAreNamedForReports) {
    const std::vector<std::pair<RunEnd, std::string>> names = {
        {RunEnd::Exited, "exit"},          {RunEnd::Crashed, "crash"},
        {RunEnd::Exception, "exception"},  {RunEnd::StackOverflow, "stack overflow"},
        {RunEnd::TimeLimit, "time limit"}, {RunEnd::OutOfMemory, "out of memory"}};
    for (const auto &[end, name] : names)
        EXPECT_EQ(bobbin::RunEndName(end), name);
    EXPECT_EQ(bobbin::RunEndName(RunEnd::AssertionFailed), nullptr);
    EXPECT_EQ(bobbin::RunEndName(RunEnd::OutOfTicks), nullptr);
}

// A run that holds no more than its limit at once is no hoard, however
// much it allocates and gives back over its course.
TEST(FaultyRuns, HeapGivenBackDoesNotCountAgainstTheLimit) {
    static bool registered = bobbin::RegisterProgram("churner", [] {
        (new bobbin::Thread("churner"))
            ->Fork(
                [](intptr_t) {
                    for (int i = 0; i < 256; i++) {
                        char *volatile block = new char[1 << 20];
                        block[i] = 1;
                        delete[] block;
                    }
                },
                0);
    });
    ASSERT_TRUE(registered);
    // Time enough for a sanitizer's allocator, which maps and unmaps every
    // block this size: the limit at stake here is the heap's.
    bobbin::RunOptions options;
    options.runSeconds = 30;
    options.heapBytes = faulty::HeapMegabytes << 20;
    RunResult run = bobbin::RunProgram({}, bobbin::FindProgram("churner"), options);
    EXPECT_EQ(run.end, RunEnd::Halted) << run.message;
    EXPECT_EQ(run.status, 0) << run.out;
}

// exit(0) ends the run as a halt, so the end checks are made: a thread
// left waiting fails them as it would at any halt.
TEST(FaultyRuns, AnExitOfZeroStillHasItsEndChecksMade) {
    static bobbin::Semaphore *never = nullptr;
    static bool registered = bobbin::RegisterProgram("leaver", [] {
        never = new bobbin::Semaphore("never", 0);
        (new bobbin::Thread("waiter"))->Fork([](intptr_t) { never->P(); }, 0);
        // What a program's exit(0) becomes once its object is renamed.
        (new bobbin::Thread("leaver"))->Fork([](intptr_t) { bobbin_program_exit(0); }, 0);
    });
    ASSERT_TRUE(registered);
    RunResult run = RunContained("leaver");
    EXPECT_EQ(run.end, RunEnd::Halted);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("End check failed: every thread finished; left: #1 \"waiter\""),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("#2 \"leaver\""), std::string::npos) << run.out;
}

// A run whose limit rings while it is inside the C library, printing or
// taking heap, is ended only once it is back in its own code: what it
// printed comes out whole ("waiting\n", or nothing where the limit came
// before the first line), and the host's own stdio and heap, which a run
// left inside them would leave half changed, go on working. The clock
// races the loop, so many runs are made with a limit a few milliseconds
// long; an alarm ends the test where one hangs.
TEST(FaultyRuns, ALimitRingingInsideTheCLibraryLeavesItWhole) {
    alarm(60);
    bobbin::RunOptions options;
    options.runSeconds = 0.002;
    options.heapBytes = faulty::HeapMegabytes << 20;
    int torn = 0;
    for (int round = 0; round < 120; round++) {
        bool talker = round % 2 == 1;
        RunResult run =
            bobbin::RunProgram({}, bobbin::FindProgram(talker ? "talker" : "juggler"), options);
        ASSERT_EQ(run.end, RunEnd::TimeLimit) << run.message << " in round " << round;
        if (!(run.out.empty() || (talker && run.out == "waiting\n"))) {
            torn++;
            ADD_FAILURE() << "round " << round << " printed \"" << run.out << "\"";
        }
        std::printf("%s", "");
        std::fflush(stdout);
        std::free(std::malloc(64 + round));
    }
    alarm(0);
    EXPECT_EQ(torn, 0) << "runs whose output was not what they printed";
    ExpectGoodEnd(RunContained("finisher"));
}

// The handlers stay installed once a run has been made, but a fault
// outside any run still ends the process as it would have without them.
TEST(FaultyRuns, AFaultOutsideARunStillEndsTheProcess) {
    if (BOBBIN_ASAN)
        GTEST_SKIP() << "the sanitizers report a fatal signal and exit themselves";
    struct Outside {
        int signal;
        void (*fault)();
    };
    const Outside cases[] = {
        {SIGSEGV,
         [] {
             volatile int *nowhere = nullptr;
             *nowhere = 1;
         }},
        {SIGABRT, [] { std::abort(); }},
        {SIGFPE, [] { std::raise(SIGFPE); }},
    };
    for (const Outside &outside : cases) {
        SCOPED_TRACE(strsignal(outside.signal));
        harness::Outcome process = harness::RunScenario([&] {
            RunResult crashed = RunContained("nowhere");
            if (crashed.end != RunEnd::Crashed)
                std::exit(2);
            outside.fault();
        });
        EXPECT_TRUE(process.killedBy(outside.signal)) << process.describe() << process.err;
    }
}

} // namespace
