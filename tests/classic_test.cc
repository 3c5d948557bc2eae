// classic_test.cc -- the classic problems, each a correct program and a
// broken twin: without the timer both run clean; with it the correct one
// keeps its rules on a sweep of seeds and the broken one fails, on a seed
// that shows it, the way its flaw says.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "threads/program.h"

namespace {

using bobbin::FindProgram;
using bobbin::RunEnd;
using bobbin::RunOptions;
using bobbin::RunResult;

// Flaw is how a broken program's flaw shows.
enum class Flaw {
    None,      // a correct program
    Assertion, // a failed ASSERT of the program's own
    Deadlock,  // threads left blocked at the halt
    EndCheck,  // every thread finished, but an end check fails
};

struct Classic {
    const char *name;
    Flaw flaw;
    int seed;          // a seed under which the flaw shows
    const char *shows; // the ASSERT that fails, or the end check that fails
};

void PrintTo(const Classic &classic, std::ostream *os) { *os << classic.name; }

std::string NameOf(const ::testing::TestParamInfo<Classic> &info) { return info.param.name; }

const Classic Classics[] = {
    {"philosophers", Flaw::None, 0, nullptr},
    {"philosophers_broken", Flaw::Deadlock, 18, "every philosopher ate every meal"},
    {"readers_writers", Flaw::None, 0, nullptr},
    {"readers_writers_broken", Flaw::Assertion, 2, "ASSERT(readersInside == 0);"},
    {"barber", Flaw::None, 0, nullptr},
    {"barber_broken", Flaw::Deadlock, 18, "every customer had a haircut or found no chair"},
    {"buffer", Flaw::None, 0, nullptr},
    {"buffer_broken", Flaw::Assertion, 2, "ASSERT(count > 0);"},
    {"counter", Flaw::None, 0, nullptr},
    {"counter_broken", Flaw::EndCheck, 2, "the counter counts every addition"},
};

// A run stops long after any of these programs ends, so that a program that
// never halts fails its test instead of hanging it.
constexpr int32_t TickBudget = 1000000;

RunResult RunClassic(const char *name, const std::vector<std::string> &args) {
    bobbin::VoidNoArgFunctionPtr setup = FindProgram(name);
    EXPECT_NE(setup, nullptr) << name << " is not linked into the test";
    if (setup == nullptr)
        return RunResult{RunEnd::AssertionFailed, 1, "", "", 0};
    RunOptions options;
    options.tickBudget = TickBudget;
    return bobbin::RunProgram(args, setup, options);
}

std::string Seed(int seed) { return std::to_string(seed); }

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Clean() tells a run that holds: a halt with every thread finished, every
// end check held and nothing on standard error.
bool Clean(const RunResult &run) {
    return run.end == RunEnd::Halted && run.status == 0 && run.err.empty() &&
           Contains(run.out, "Every thread finished.\nEvery end check holds.\n");
}

void ExpectClean(const RunResult &run, const std::string &what) {
    EXPECT_TRUE(Clean(run)) << what << ": status " << run.status << "\n" << run.out << run.err;
}

// LineOf() is the line of the program's source that holds text, which must
// be there exactly once.
int LineOf(const std::string &program, const std::string &text) {
    std::ifstream source(std::string(BOBBIN_SOURCE_DIR) + "/programs/" + program + ".cc");
    EXPECT_TRUE(source.is_open()) << program;
    int found = 0;
    int number = 0;
    for (std::string line; std::getline(source, line);) {
        number++;
        if (Contains(line, text)) {
            EXPECT_EQ(found, 0) << text << " is on more than one line of " << program;
            found = number;
        }
    }
    EXPECT_NE(found, 0) << text << " is not in " << program;
    return found;
}

// EveryThreadLeftWaits() tells a deadlock from the halt report in out: the
// machine went idle with threads left, each waiting on a lock or a
// condition, none asleep on the alarm clock or ready.
bool EveryThreadLeftWaits(const std::string &out) {
    const std::string idle = "No threads ready or runnable, and no pending interrupts.\n"
                             "Threads left: ";
    size_t at = out.find(idle);
    if (at == std::string::npos)
        return false;
    std::istringstream report(out.substr(at + idle.size()));
    int left = 0;
    report >> left;
    report.ignore(1);
    std::string line;
    for (int i = 0; i < left; i++)
        if (!std::getline(report, line) || line.rfind("  #", 0) != 0 ||
            (!Contains(line, "\" waiting on lock \"") &&
             !Contains(line, "\" waiting on condition \"")))
            return false;
    return left > 0;
}

class ClassicProgram : public ::testing::TestWithParam<Classic> {};

TEST_P(ClassicProgram, RunsCleanWithoutTheTimer) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{}, std::vector<std::string>{"-d", "p"}})
        ExpectClean(RunClassic(GetParam().name, args), args.empty() ? "no options" : "-d p");
}

// In-process runs leave no trace of one another: after runs of other seeds,
// a run prints byte for byte what the program's own process prints.
TEST_P(ClassicProgram, RunInProcessIsTheProgramsOwnProcess) {
    const Classic &classic = GetParam();
    for (int seed = 3; seed < 8; seed++)
        RunClassic(classic.name, {"-rs", Seed(seed)});
    int seed = classic.flaw == Flaw::None ? 2 : classic.seed;
    std::vector<std::string> args = {"-rs", Seed(seed), "-d", "p"};
    RunResult inside = RunClassic(classic.name, args);
    std::vector<std::string> command = {std::string(BOBBIN_PROGRAMS_DIR) + "/" + classic.name};
    command.insert(command.end(), args.begin(), args.end());
    harness::Outcome process = harness::RunTargetCommand(command);
    EXPECT_EQ(inside.out, process.out);
    EXPECT_EQ(inside.err, process.err);
    if (inside.end == RunEnd::AssertionFailed)
        EXPECT_TRUE(process.killedBy(SIGABRT)) << process.describe();
    else
        EXPECT_TRUE(process.exitedWith(inside.status)) << process.describe();
}

INSTANTIATE_TEST_SUITE_P(Classics, ClassicProgram, ::testing::ValuesIn(Classics), NameOf);

std::vector<Classic> Choose(bool broken) {
    std::vector<Classic> chosen;
    for (const Classic &classic : Classics)
        if ((classic.flaw != Flaw::None) == broken)
            chosen.push_back(classic);
    return chosen;
}

class CorrectProgram : public ::testing::TestWithParam<Classic> {};

// Seeds spread over the whole range, each run judged by the program's own
// rules: its assertions and its end checks.
TEST_P(CorrectProgram, HoldsOnTheSeedSweep) {
    constexpr int Seeds = 1000;
    constexpr int Apart = 65536 / Seeds;
    int failed = 0;
    for (int i = 0; i < Seeds; i++) {
        int seed = 17 + i * Apart;
        RunResult run = RunClassic(GetParam().name, {"-rs", Seed(seed)});
        if (!Clean(run) && failed++ == 0)
            ADD_FAILURE() << "seed " << seed << ":\n" << run.out << run.err;
    }
    EXPECT_EQ(failed, 0) << "seeds that fail, of " << Seeds;
}

INSTANTIATE_TEST_SUITE_P(Classics, CorrectProgram, ::testing::ValuesIn(Choose(false)), NameOf);

class BrokenProgram : public ::testing::TestWithParam<Classic> {};

TEST_P(BrokenProgram, FailsOnItsSeedAsItsFlawSays) {
    const Classic &classic = GetParam();
    RunResult run = RunClassic(classic.name, {"-rs", Seed(classic.seed)});
    switch (classic.flaw) {
    case Flaw::Assertion: {
        EXPECT_EQ(run.end, RunEnd::AssertionFailed);
        // The assertion's own line, then what failed, where: "ASSERT(...)",
        // without the statement's semicolon.
        std::string condition(classic.shows, std::strlen(classic.shows) - 1);
        std::string told =
            "Assertion failed: line " + std::to_string(LineOf(classic.name, classic.shows)) +
            ", file \"programs/" + classic.name + ".cc\"\n" + condition + " failed in #";
        EXPECT_EQ(run.err.compare(0, told.size(), told), 0) << run.err;
        break;
    }
    case Flaw::Deadlock:
        EXPECT_EQ(run.end, RunEnd::Halted);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(EveryThreadLeftWaits(run.out)) << run.out;
        EXPECT_TRUE(Contains(run.out, "End check failed: every thread finished; left: #"))
            << run.out;
        EXPECT_TRUE(Contains(run.out, std::string("End check failed: ") + classic.shows + "\n"))
            << run.out;
        break;
    case Flaw::EndCheck:
        EXPECT_EQ(run.end, RunEnd::Halted);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(Contains(run.out, "Every thread finished.\nEnd check failed: " +
                                          std::string(classic.shows) + "\n"))
            << run.out;
        break;
    case Flaw::None:
        FAIL() << classic.name << " has no flaw";
    }
}

// The flaw is the one difference: the correct twin holds on the same seed.
TEST_P(BrokenProgram, CorrectTwinHoldsOnThatSeed) {
    const Classic &classic = GetParam();
    std::string twin = classic.name;
    twin.erase(twin.rfind("_broken"));
    ExpectClean(RunClassic(twin.c_str(), {"-rs", Seed(classic.seed)}), twin);
}

INSTANTIATE_TEST_SUITE_P(Classics, BrokenProgram, ::testing::ValuesIn(Choose(true)), NameOf);

} // namespace
