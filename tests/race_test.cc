// race_test.cc -- the race-checking build of programs, run inside the
// test's own process: each shape of race that this single processor never
// shows is reported with both of its accesses, the correct hand-offs
// beside them are not, and a race ends only its own run.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "threads/program.h"
#include "threads/run.h"

using bobbin::RunEnd;
using bobbin::RunResult;

namespace {

RunResult RunChecked(const char *program, const std::vector<std::string> &args = {}) {
    bobbin::VoidNoArgFunctionPtr setup = bobbin::FindProgram(program);
    EXPECT_NE(setup, nullptr) << program << " is not linked into the test";
    return setup != nullptr ? bobbin::RunProgram(args, setup) : RunResult{};
}

// Racy is a program with a race, and the report expected of it: the access
// that finds it, then the earlier one.
struct Racy {
    const char *program;
    const char *now;    // "#2 \"till 2\" reads total at tests/races/shared_total.cc:15 ..."
    const char *before; // "#1 \"till 1\" wrote it at ..."
};

const Racy racy[] = {
    {"shared_total", "#2 \"till 2\" reads total at tests/races/shared_total.cc:15 holding no lock",
     "#1 \"till 1\" wrote it at tests/races/shared_total.cc:15 holding no lock"},
    {"polled_flag", "#2 \"loader\" writes loaded at tests/races/polled_flag.cc:18 holding no lock",
     "#1 \"reader\" read it at tests/races/polled_flag.cc:22 holding no lock"},
    {"peeked_balance",
     "#2 \"auditor\" reads balance at tests/races/peeked_balance.cc:24 holding no lock",
     "#1 \"teller\" wrote it at tests/races/peeked_balance.cc:16 holding \"account\""},
    {"two_locks",
     "#2 \"west desk\" reads nextTicket at tests/races/two_locks.cc:17 holding \"west\"",
     "#1 \"east desk\" wrote it at tests/races/two_locks.cc:17 holding \"east\""},
};

void PrintTo(const Racy &racy, std::ostream *out) { *out << racy.program; }

class RacyProgram : public testing::TestWithParam<Racy> {};

TEST_P(RacyProgram, EndsAtItsFirstRaceWithBothAccesses) {
    const Racy &expected = GetParam();
    RunResult run = RunChecked(expected.program);
    ASSERT_EQ(run.end, RunEnd::DataRace) << run.out << run.err;
    EXPECT_STREQ(bobbin::RunEndName(run.end), "data race");
    std::string now = run.message.substr(0, run.message.find(';'));
    EXPECT_EQ(now.rfind(expected.now, 0), 0u) << run.message;
    EXPECT_NE(run.message.find("; " + std::string(expected.before) + ", tick "), std::string::npos)
        << run.message;
    // The report is on the run's standard error too, as a fault's is.
    EXPECT_NE(run.err.find(run.message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Shapes, RacyProgram, testing::ValuesIn(racy),
                         [](const testing::TestParamInfo<Racy> &info) {
                             return std::string(info.param.program);
                         });

// Programs whose threads share data only through the kernel's
// synchronization: the hand-offs of tests/races, and correct programs of
// programs/ and tests/corpus.
const char *const clean[] = {
    "handoff_fork",
    "handoff_semaphore",
    "handoff_lock",
    "handoff_condition",
    "handoff_finish",
    "scratch",
    "atomic_total",
    "counter",
    "buffer",
    "barber",
    "readers_writers",
    "parking",
    "raffle",
    "philosophers3",
    "tally",
    "tickets",
    "bank",
    "pipeline",
    "rwlock",
    "coaster",
    "bathroom",
    "h2o",
    "barbershop",
};

class CleanProgram : public testing::TestWithParam<const char *> {};

// On the unpreempted schedule and on a few of the timer's, which preempt
// threads anywhere between their accesses.
TEST_P(CleanProgram, HasNoRaceOnAnySeedTried) {
    for (const char *seed : {"", "1", "7", "42", "1234"}) {
        SCOPED_TRACE(std::string("-rs ") + seed);
        std::vector<std::string> args;
        if (seed[0] != '\0')
            args = {"-rs", seed};
        RunResult run = RunChecked(GetParam(), args);
        EXPECT_EQ(run.end, RunEnd::Halted) << run.message;
        EXPECT_EQ(run.message, "");
        EXPECT_GT(run.ticks, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Handoffs, CleanProgram, testing::ValuesIn(clean),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.param);
                         });

// What a run recorded goes with it: a race ends that run alone, the next
// runs of a correct program in the same process start from nothing, and the
// same racy program races again at the same place.
TEST(RaceRuns, EachRunStartsFromNothing) {
    RunResult first = RunChecked("shared_total");
    ASSERT_EQ(first.end, RunEnd::DataRace);
    for (int round = 0; round < 3; round++) {
        RunResult good = RunChecked("handoff_lock");
        EXPECT_EQ(good.end, RunEnd::Halted) << good.message;
        EXPECT_NE(good.out.find("Every end check holds."), std::string::npos) << good.out;
    }
    RunResult again = RunChecked("shared_total");
    EXPECT_EQ(again.end, RunEnd::DataRace);
    EXPECT_EQ(again.message, first.message);
}

// The explorer on the race-checking build finds the race as a failure of
// its own kind, the schedule it keeps replays to the same race, and the
// timeline draws that run up to it.
TEST(RaceTools, FindTheRaceReplayItAndDrawIt) {
    std::string file = testing::TempDir() + "race_test_two_locks.schedule";
    harness::Outcome found =
        harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, "two_locks", "--bounded", "1", "--jobs", "1",
                             "--no-timer-check", "--out", file});
    EXPECT_NE(found.out.find("data race: #2 \"west desk\" reads nextTicket"), std::string::npos)
        << found.out << found.err;
    harness::Outcome replay = harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, "--replay", file});
    std::string told = replay.out + replay.err;
    EXPECT_NE(told.find("data race: #2 \"west desk\" reads nextTicket"), std::string::npos) << told;
    std::string page = testing::TempDir() + "race_test_two_locks.json";
    harness::Outcome drawn = harness::RunCommand(
        {BOBBIN_TIMELINE_RACES_EXE, "--schedule", file, "-o", page, "-f", "json"});
    EXPECT_TRUE(drawn.exitedWith(0)) << drawn.err;
    EXPECT_NE(drawn.err.find("The run ended at tick 210 by data race: #2 \"west desk\""),
              std::string::npos)
        << drawn.out << drawn.err;
    std::remove(page.c_str());
    std::remove(file.c_str());
}

} // namespace

// Two sellers look at one atomic count and then take from it, with no
// kernel call between: no tick can part the two, so no schedule of ticks
// sells the ticket twice, and the accesses being atomic, no race is told.
// The any-order model preempts at the take itself, and its schedule,
// naming that access, replays and draws to the same end check.
TEST(RaceTools, ThePreemptionAtASharedAccessIsTheAnyOrderModelsAlone) {
    std::string file = testing::TempDir() + "race_test_last_ticket.schedule";
    harness::Outcome plain =
        harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, "last_ticket", "--bounded", "3", "--jobs",
                             "1", "--no-timer-check", "--out", file});
    EXPECT_TRUE(plain.exitedWith(0)) << plain.out << plain.err;
    harness::Outcome found =
        harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, "last_ticket", "--bounded", "1",
                             "--any-order", "--jobs", "1", "--out", file});
    EXPECT_NE(found.out.find("end check: End check failed: the one ticket is sold at most once"),
              std::string::npos)
        << found.out << found.err;
    EXPECT_NE(found.out.find("only a scheduler that may pick any ready thread and preempt at a "
                             "shared access can"),
              std::string::npos)
        << found.out;
    harness::Outcome replay = harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, "--replay", file});
    std::string told = replay.out + replay.err;
    EXPECT_NE(told.find("a shared access (the 2nd since the tick) preempted #1 \"seller 1\""),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("end check: End check failed"), std::string::npos) << told;
    std::string page = testing::TempDir() + "race_test_last_ticket.json";
    harness::Outcome drawn = harness::RunCommand(
        {BOBBIN_TIMELINE_RACES_EXE, "--schedule", file, "-o", page, "-f", "json"});
    EXPECT_TRUE(drawn.exitedWith(0)) << drawn.err;
    EXPECT_NE(drawn.err.find("end check: End check failed: the one ticket is sold at most once"),
              std::string::npos)
        << drawn.out << drawn.err;
    std::remove(page.c_str());
    std::remove(file.c_str());
}
