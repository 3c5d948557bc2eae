// race_test.cc -- the race-checking build of programs, run inside the
// test's own process: each shape of race that this single processor never
// shows is reported with both of its accesses, the correct hand-offs
// beside them are not, and a race ends only its own run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "threads/menu.h"
#include "threads/program.h"
#include "threads/run.h"

using bobbin::RunEnd;
using bobbin::RunResult;

namespace {

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Drawn() is the page's document once a headless Chromium in PATH has run
// its script, or "" when there is none.
std::string Drawn(const std::string &page) {
    std::string browser;
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "");
    for (std::string dir; browser.empty() && std::getline(dirs, dir, ':');)
        if (access((dir + "/chromium").c_str(), X_OK) == 0)
            browser = dir + "/chromium";
    if (browser.empty())
        return "";
    std::string profile = testing::TempDir() + "race_test_profile";
    std::vector<std::string> command{"timeout",
                                     "120",
                                     browser,
                                     "--headless",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--user-data-dir=" + profile};
    if (geteuid() == 0)
        command.push_back("--no-sandbox");
    command.push_back("--dump-dom");
    command.push_back("file://" + page);
    harness::Outcome run = harness::RunCommand(command);
    harness::RunCommand({"rm", "-rf", profile});
    return run.out;
}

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

// A variable with no symbol is named by its address and where its memory
// came from: the heap block's allocation site, or the stack's owner and
// the frame that holds it.
TEST(RaceVariable, NamedByWhereItsMemoryCameFrom) {
    const std::pair<const char *, const char *> named[] = {
        {"heap_total", "of a block of the heap that #0 allocated at tests/races/heap_total.cc:20"},
        {"stack_count", "(on the stack of #1 \"owner\", in the frame of CountWithHelp"},
    };
    for (const auto &[program, origin] : named) {
        SCOPED_TRACE(program);
        RunResult run = RunChecked(program);
        ASSERT_EQ(run.end, RunEnd::DataRace) << run.out << run.err;
        std::string variable = run.message.substr(0, run.message.find(" at tests/"));
        EXPECT_NE(variable.find("the variable at 0x"), std::string::npos) << run.message;
        EXPECT_NE(run.message.find(origin), std::string::npos) << run.message;
    }
}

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
    "philosophers",
    "dining",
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

// The menu's four simulations, built for race checking too, on the
// timer's seeds: their threads share only what the kernel orders.
TEST(MenuSimulations, HaveNoRaceOnAnySeedTried) {
    for (char choice : {'1', '2', '3', '4'}) {
        for (const char *seed : {"1", "7", "42", "1234", "31337"}) {
            SCOPED_TRACE(std::string("choice ") + choice + ", -rs " + seed);
            RunResult run = bobbin::RunMachine({"-rs", seed}, bobbin::SimulationFor(choice)->entry);
            EXPECT_EQ(run.end, RunEnd::Halted) << run.message;
            EXPECT_EQ(run.message, "");
            EXPECT_GT(run.ticks, 0);
        }
    }
}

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

// The plain explorer's default command, on a program whose race only the
// race-checking build sees, says so: the failure is the data race, found
// by that build, its schedule replays in the race-checking explorer and
// the page written beside it marks both accesses.
TEST(RaceTools, ThePlainExplorersVerdictTellsOfTheRace) {
    std::string file = testing::TempDir() + "race_test_default.schedule";
    std::string page = testing::TempDir() + "race_test_default.html";
    harness::Outcome found = harness::RunCommand(
        {BOBBIN_EXPLORE_EXE, "shared_total", "--seconds", "0.2", "--jobs", "2", "--out", file});
    EXPECT_TRUE(found.exitedWith(1)) << found.describe();
    const std::string race =
        "data race: #2 \"till 2\" reads total at tests/races/shared_total.cc:15";
    for (const char *line :
         {"no failure in the plain build; then in the race-checking build (bobbin-explore-races)",
          "first failure (data race) found by the race-checking build's bounded search",
          race.c_str(), "confirmed in a fresh process", "replay: bobbin-explore-races --replay",
          "both accesses marked: "})
        EXPECT_NE(found.out.find(line), std::string::npos) << line << "\n" << found.out;
    harness::Outcome replay = harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, "--replay", file});
    EXPECT_NE((replay.out + replay.err).find(race), std::string::npos) << replay.describe();

    std::string html = Slurp(page);
    size_t data = html.find("\"races\":[");
    ASSERT_NE(data, std::string::npos) << "no page at " << page;
    std::string races = html.substr(data, html.find(']', html.find(']', data) + 1) - data + 1);
    EXPECT_NE(races.find("[140,1,true,false,\"total\",\"tests/races/shared_total.cc:15\",\"\"]"),
              std::string::npos)
        << races;
    EXPECT_NE(races.find("[160,2,false,true,\"total\",\"tests/races/shared_total.cc:15\",\"\"]"),
              std::string::npos)
        << races;
    // Drawn, each is a mark on its thread's lane.
    std::string dom = Drawn(page);
    if (!dom.empty()) {
        for (const char *mark : {"class=\"race\" data-thread=\"1\" data-tick=\"140\" "
                                 "data-access=\"write\" data-variable=\"total\"",
                                 "class=\"race\" data-thread=\"2\" data-tick=\"160\" "
                                 "data-access=\"read\" data-variable=\"total\""})
            EXPECT_NE(dom.find(mark), std::string::npos) << mark;
    }
    std::remove(page.c_str());
    std::remove(file.c_str());
}

// A race on the heap or a stack lies at another address in a fresh
// process; the explorer confirms it there all the same.
TEST(RaceTools, ConfirmARaceOfTheHeapOrAStackInAFreshProcess) {
    std::string file = testing::TempDir() + "race_test_origin.schedule";
    for (const char *program : {"heap_total", "stack_count"}) {
        SCOPED_TRACE(program);
        harness::Outcome found =
            harness::RunCommand({BOBBIN_EXPLORE_RACES_EXE, program, "--bounded", "1", "--jobs", "1",
                                 "--no-timer-check", "--out", file});
        EXPECT_TRUE(found.exitedWith(1)) << found.describe();
        EXPECT_NE(found.out.find("\nconfirmed in a fresh process\n"), std::string::npos)
            << found.out << found.err;
    }
    std::remove(file.c_str());
}

// On a program without a race the plain explorer's report is its own: no
// word of the race pass, no page, the pass's exit status.
TEST(RaceTools, ThePlainExplorersPassIsUnchangedWithoutARace) {
    std::string file = testing::TempDir() + "race_test_clean.schedule";
    harness::Outcome passed = harness::RunCommand(
        {BOBBIN_EXPLORE_EXE, "counter", "--bounded", "1", "--jobs", "2", "--out", file});
    EXPECT_TRUE(passed.exitedWith(0)) << passed.describe();
    EXPECT_EQ(passed.out.rfind("bounded search of counter: ", 0), 0u) << passed.out;
    EXPECT_NE(passed.out.find("\nno failure in any schedule with at most 1 preemptions"),
              std::string::npos)
        << passed.out;
    EXPECT_EQ(passed.out.find("race"), std::string::npos) << passed.out;
    EXPECT_EQ(access(file.c_str(), F_OK), -1) << "a schedule was written for a pass";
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
