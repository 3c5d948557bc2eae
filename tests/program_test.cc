// program_test.cc -- the built program end to end: arguments and input in,
// the whole of stdout, stderr and the exit status out.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/harness.h"

using harness::Ending;
using harness::Menu;
using harness::RunProgram;

namespace {

const std::string InvalidRun =
    std::string(Menu) + "\nInvalid Choice BYE....\n" + Ending(10, 0, 10);

struct InvalidInput {
    const char *label;
    std::string input;
};

void PrintTo(const InvalidInput &input, std::ostream *os) { *os << input.label; }

class ProgramInvalidChoice : public ::testing::TestWithParam<InvalidInput> {};

TEST_P(ProgramInvalidChoice, HaltsAtOnce) {
    harness::Outcome run = RunProgram({}, GetParam().input);
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.out, InvalidRun);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ProgramInvalidChoice,
    ::testing::Values(InvalidInput{"five", "5\n"}, InvalidInput{"letter", "x\n"},
                      InvalidInput{"empty_line", "\n"}, InvalidInput{"no_input", ""},
                      InvalidInput{"zero", "0"}, InvalidInput{"space_then_one", " 1\n"},
                      InvalidInput{"binary", std::string("\0\xff\x01", 3)},
                      InvalidInput{"long_line", std::string(1 << 20, 'x') + "\n"},
                      InvalidInput{"long_line_without_end", std::string(1 << 20, '\xff')}),
    [](const ::testing::TestParamInfo<InvalidInput> &info) { return info.param.label; });

// Without the timer nothing preempts, so choice 1 is fully determined.
std::string HelloWorld() {
    std::string text;
    for (const char *triple : {"Hel", "lo ", "Wor", "ld"})
        for (int i = 0; i < 10; i++)
            text += triple;
    return text;
}

TEST(Program, ProducersConsumersWithoutTimer) {
    for (const std::string &input : {std::string("1\n"), std::string("12\n"), std::string("1"),
                                     "1" + std::string(1 << 20, '2') + "\n"}) {
        harness::Outcome run = RunProgram({}, input);
        ASSERT_TRUE(run.exitedWith(0)) << run.describe();
        ASSERT_EQ(run.out.compare(0, std::string(Menu).size(), Menu), 0) << run.out;
        std::string rest = run.out.substr(std::string(Menu).size());
        ASSERT_EQ(rest.substr(0, 110), HelloWorld());
        harness::RunEnding ending = harness::FindEnding(run.out);
        ASSERT_TRUE(ending.found) << run.out;
        EXPECT_EQ(ending.start, std::string(Menu).size() + 110);
        EXPECT_EQ(ending.total, ending.idle + ending.system + ending.user);
        EXPECT_EQ(run.err, "");
    }
}

// Without the timer every choice is fully determined, its clock included:
// each off-to-on change of the interrupt level is one tick of 10, so an
// operation that turns interrupts on once too often, or once too seldom,
// moves these totals. Choice 2's 710, for one: 10 at start-up, 10 for each
// of the 21 forks, 10 for the car's start and 80 for its one stop, and 20
// for each student's start and sleep.
TEST(Program, RunsWithoutTheTimerEndAtTheirExactTicks) {
    struct Case {
        const char *input;
        std::vector<std::string> args;
        std::string traced; // what the run prints between the menu and the end
        int ticks;
    };
    for (const Case &c : {Case{"1\n", {}, HelloWorld(), 2410},
                          Case{"2\n",
                               {"-d", "p"},
                               "Elevator arriving at floor 0, Going Up.\n"
                               "Elevator departing floor 0, Going Up.\n",
                               710},
                          Case{"3\n", {"-d", "p"}, "", 1060},
                          Case{"4\n", {"-d", "p"}, "", 1060}}) {
        harness::Outcome run = RunProgram(c.args, c.input);
        ASSERT_TRUE(run.exitedWith(0)) << c.input << run.describe();
        EXPECT_EQ(run.out, Menu + c.traced + harness::Ending(c.ticks, 0, c.ticks))
            << "choice " << c.input;
        EXPECT_EQ(run.err, "");
    }
}

TEST(Program, ElevatorWithoutTimerStopsAtItsFirstPause) {
    harness::Outcome run = RunProgram({"-d", "p"}, "2\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    std::string expected = std::string(Menu) + "Elevator arriving at floor 0, Going Up.\n" +
                           "Elevator departing floor 0, Going Up.\n";
    EXPECT_EQ(run.out.substr(0, expected.size()), expected);
    EXPECT_EQ(run.out.find("Student"), std::string::npos);
}

TEST(Program, WaterAndBridgeWithoutTimerTraceNothing) {
    for (const char *choice : {"3\n", "4\n"}) {
        harness::Outcome run = RunProgram({"-d", "p"}, choice);
        ASSERT_TRUE(run.exitedWith(0)) << run.describe();
        std::string afterMenu = run.out.substr(std::string(Menu).size());
        EXPECT_EQ(afterMenu.find("No threads ready"), 0u) << afterMenu;
    }
}

TEST(Program, TrailingSeedOptionFailsItsAssertion) {
    harness::Outcome run = RunProgram({"-rs"}, "1\n");
    EXPECT_TRUE(run.killedBy(SIGABRT)) << run.describe();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("Assertion failed: line ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(", file \"threads/system.cc\"\n"), std::string::npos) << run.err;
}

TEST(Program, DebugFlagsSwallowTheNextWord) {
    // "-rs" becomes the flag string: nothing is traced, no timer exists.
    harness::Outcome run = RunProgram({"-d", "-rs", "5"}, "5\n");
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.out, InvalidRun);
}

TEST(Program, NonNumericSeedStillTurnsTheTimerOn) {
    harness::Outcome run = RunProgram({"-rs", "abc", "-d", "i"}, "5\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    // srand(0) gives the same sequence as srand(1) in the C library here.
    EXPECT_EQ(run.out.rfind("Scheduling interrupt handler the timer at time = ", 0), 0u)
        << run.out;
}

// A traced bridge run shows the seed: its cars' delays and directions are
// drawn from the sequence the seed starts.
harness::Outcome BridgeRun(const std::vector<std::string> &args) {
    return RunProgram(args, "4\n");
}

struct SeedWord {
    const char *label;
    std::string word;
    const char *sameAs;
};

void PrintTo(const SeedWord &seed, std::ostream *os) { *os << seed.label; }

class ProgramSeedWord : public ::testing::TestWithParam<SeedWord> {};

// A seed word is read as atoi reads it, clamped where atoi would overflow,
// and kept to its low 16 bits. (The C library here draws the same sequence
// for 0 and 1, so no case leans on those.)
TEST_P(ProgramSeedWord, SeedsAsItsValue) {
    harness::Outcome run = BridgeRun({"-rs", GetParam().word, "-d", "p"});
    harness::Outcome same = BridgeRun({"-rs", GetParam().sameAs, "-d", "p"});
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, same.out);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ProgramSeedWord,
    ::testing::Values(SeedWord{"wraps_past_16_bits", "65543", "7"},
                      SeedWord{"negative", "-1", "65535"},
                      SeedWord{"negative_wraps", "-65529", "7"},
                      SeedWord{"huge_is_clamped", "99999999999999999999", "65535"},
                      SeedWord{"very_long", std::string(100000, '9'), "65535"},
                      SeedWord{"blanks_sign_and_trailing_junk", " \t+7xyz", "7"},
                      SeedWord{"digits_after_junk_do_not_count", "x7", "0"},
                      SeedWord{"empty", "", "0"}),
    [](const ::testing::TestParamInfo<SeedWord> &info) { return info.param.label; });

TEST(Program, DifferentSeedsGiveDifferentRuns) {
    // Without this, the equalities above could hold for a seed ignored.
    EXPECT_NE(BridgeRun({"-rs", "7", "-d", "p"}).out, BridgeRun({"-rs", "8", "-d", "p"}).out);
}

TEST(Program, ThousandsOfWordsCountOnlyForTheirLastOptions) {
    std::vector<std::string> args;
    const std::vector<std::string> noOptions = {"-D", "-RS", "-r", "-rs7", "-dp", "d", "",
                                                "-", "--", "\xff\xfe", std::string(1000, 'w')};
    for (int i = 0; i < 5000; i++) {
        args.push_back(noOptions[static_cast<size_t>(i) % noOptions.size()]);
        if (i % 500 == 0) {
            for (const char *word : {"-rs", "123", "-d", "ti"})
                args.push_back(word);
        }
    }
    for (const char *word : {"-rs", "7", "-d", "p"})
        args.push_back(word);
    harness::Outcome run = BridgeRun(args);
    ASSERT_TRUE(run.exitedWith(0)) << run.describe().substr(0, 2000);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, BridgeRun({"-rs", "7", "-d", "p"}).out);
}

TEST(Program, VeryLongFlagWordTracesItsFlags) {
    // 'p' only at the very end of a word of 100,000 characters.
    std::string flags = std::string(99999, 'x') + "p";
    harness::Outcome run = BridgeRun({"-d", flags, "-rs", "7", std::string(100000, 'y')});
    ASSERT_TRUE(run.exitedWith(0)) << run.describe().substr(0, 2000);
    EXPECT_EQ(run.out, BridgeRun({"-rs", "7", "-d", "p"}).out);
}

} // namespace

namespace {

// With the timer every choice runs to the halt, and a seed replays its run.
TEST(Program, SeededRunsHaltNormallyAndRepeat) {
    for (const char *choice : {"1\n", "2\n", "3\n", "4\n"}) {
        for (const char *seed : {"1", "77", "65535"}) {
            harness::Outcome run = RunProgram({"-rs", seed, "-d", "p"}, choice);
            ASSERT_TRUE(run.exitedWith(0)) << choice << seed << run.describe();
            harness::RunEnding ending = harness::FindEnding(run.out);
            ASSERT_TRUE(ending.found) << run.out;
            EXPECT_EQ(ending.total, ending.idle + ending.system + ending.user);
            EXPECT_EQ(run.err, "");
            harness::Outcome again = RunProgram({"-rs", seed, "-d", "p"}, choice);
            EXPECT_EQ(again.out, run.out) << "seed " << seed << " choice " << choice;
        }
    }
}

// A seeded run replays exactly what its seed draws: the timer's periods,
// the sleeps and the simulations' own draws, taken from one sequence in one
// order. The expected outputs hold for this machine's C library (glibc, whose
// rand reaches 2^31 - 1), and were worked out apart from the program.
std::string ReadExpected(const std::string &name) {
    std::ifstream file(std::string(BOBBIN_EXPECTED_DIR) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Program, SeededRunsPrintExactlyWhatTheirSeedDraws) {
#ifndef __GLIBC__
    GTEST_SKIP() << "the expected outputs are glibc's rand sequence";
#endif
    for (const char *choice : {"1", "2", "3", "4"}) {
        std::string expected = ReadExpected(std::string("seed7-choice") + choice + ".txt");
        ASSERT_FALSE(expected.empty()) << "no expected output for choice " << choice;
        harness::Outcome run = RunProgram({"-rs", "7", "-d", "p"}, std::string(choice) + "\n");
        ASSERT_TRUE(run.exitedWith(0)) << choice << run.describe();
        EXPECT_EQ(run.out, expected) << "choice " << choice;
    }
}

// The seed is a 16-bit value: words that agree in their low 16 bits, after
// being read the way atoi reads them, give the same run.
TEST(Program, SeedWordsReadLikeAtoiKeptTo16Bits) {
    struct Same {
        const char *a, *b;
    };
    for (Same same : {Same{"5", "65541"}, Same{"-1", "65535"}, Same{"  +12x", "12"},
                      Same{"abc", "0"}, Same{"99999999999999999999", "65535"},
                      Same{"-99999999999999999999", "0"}}) {
        harness::Outcome a = RunProgram({"-rs", same.a, "-d", "p"}, "4\n");
        harness::Outcome b = RunProgram({"-rs", same.b, "-d", "p"}, "4\n");
        ASSERT_TRUE(a.exitedWith(0)) << a.describe();
        EXPECT_EQ(a.out, b.out) << same.a << " vs " << same.b;
    }
    harness::Outcome one = RunProgram({"-rs", "1", "-d", "p"}, "4\n");
    harness::Outcome two = RunProgram({"-rs", "2", "-d", "p"}, "4\n");
    EXPECT_NE(one.out, two.out) << "different seeds, different runs";
}

TEST(Program, TheLastSeedCountsAndMakesOneTimer) {
    harness::Outcome twice = RunProgram({"-rs", "1", "-rs", "2", "-d", "i"}, "5\n");
    harness::Outcome once = RunProgram({"-rs", "2", "-d", "i"}, "5\n");
    ASSERT_TRUE(twice.exitedWith(0)) << twice.describe();
    EXPECT_EQ(twice.out, once.out);
    size_t first = twice.out.find("Scheduling interrupt handler the timer");
    EXPECT_EQ(twice.out.find("Scheduling interrupt handler the timer", first + 1),
              std::string::npos);
}

TEST(Program, OptionWordsAreCaseSensitive) {
    harness::Outcome run = RunProgram({"-D", "t", "-RS", "4", "x", "-d"}, "5\n");
    ASSERT_TRUE(run.exitedWith(0)) << run.describe();
    // "-d" last: every flag on; "-RS" is no option, so there is no timer.
    EXPECT_EQ(run.out.find("Scheduling interrupt handler"), std::string::npos);
    EXPECT_NE(run.out.find("\n== Tick 10 ==\n"), std::string::npos);
    EXPECT_NE(run.out.find("Finishing thread \"main\"\n"), std::string::npos);
}

} // namespace
