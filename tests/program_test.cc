// program_test.cc -- the built program end to end: arguments and input in,
// the whole of stdout, stderr and the exit status out.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel.h"
#include "tools/tracecheck/trace_check.h"

using harness::Ending;
using harness::Menu;
using harness::RunProgram;

namespace {

const std::string InvalidRun = std::string(Menu) + "\nInvalid Choice BYE....\n" + Ending(10, 0, 10);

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

// Without the timer every choice is fully determined, its clock included:
// each off-to-on change of the interrupt level is one tick of 10, so an
// operation that turns interrupts on once too often, or once too seldom,
// moves these totals. Choice 2's 710, for one: 10 at start-up, 10 for each
// of the 21 forks, 10 for the car's start and 80 for its one stop, and 20
// for each student's start and sleep. Only the first character of the
// input counts, however long its line, with or without its end.
std::string HelloWorld() {
    std::string text;
    for (const char *triple : {"Hel", "lo ", "Wor", "ld"})
        for (int i = 0; i < 10; i++)
            text += triple;
    return text;
}

struct UntimedRun {
    const char *label;
    std::string input;
    std::vector<std::string> args;
    std::string traced; // what the run prints between the menu and the end
    int ticks;
};

void PrintTo(const UntimedRun &run, std::ostream *os) { *os << run.label; }

class ProgramWithoutTimer : public ::testing::TestWithParam<UntimedRun> {};

TEST_P(ProgramWithoutTimer, EndsAtItsExactTicks) {
    const UntimedRun &c = GetParam();
    harness::Outcome run = RunProgram(c.args, c.input);
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.out, Menu + c.traced + Ending(c.ticks, 0, c.ticks));
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Choices, ProgramWithoutTimer,
    ::testing::Values(
        UntimedRun{"producers", "1\n", {}, HelloWorld(), 2410},
        UntimedRun{"producers_rest_of_line_unread", "12\n", {}, HelloWorld(), 2410},
        UntimedRun{"producers_without_line_end", "1", {}, HelloWorld(), 2410},
        UntimedRun{
            "producers_long_line", "1" + std::string(1 << 20, '2') + "\n", {}, HelloWorld(), 2410},
        // The car's first stop, then every thread sleeps for good.
        UntimedRun{"elevator",
                   "2\n",
                   {"-d", "p"},
                   "Elevator arriving at floor 0, Going Up.\n"
                   "Elevator departing floor 0, Going Up.\n",
                   710},
        // Every atom and every car sleeps before it traces.
        UntimedRun{"water", "3\n", {"-d", "p"}, "", 1060},
        UntimedRun{"bridge", "4\n", {"-d", "p"}, "", 1060}),
    [](const ::testing::TestParamInfo<UntimedRun> &info) { return info.param.label; });

TEST(Program, TrailingSeedOptionFailsItsAssertion) {
    harness::Outcome run = RunProgram({"-rs"}, "1\n");
    harness::ExpectAssertion(run, "threads/system.cc");
    EXPECT_EQ(run.out, "") << "no menu before the assertion";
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
    EXPECT_EQ(run.out.rfind("Scheduling interrupt handler the timer at time = ", 0), 0u) << run.out;
}

// A traced bridge run shows the seed: its cars' delays and directions are
// drawn from the sequence the seed starts.
harness::Outcome BridgeRun(const std::vector<std::string> &args) { return RunProgram(args, "4\n"); }

struct SeedWords {
    const char *label;
    std::string word, other;
    bool same; // whether the two words give the same run
};

void PrintTo(const SeedWords &seed, std::ostream *os) { *os << seed.label; }

class ProgramSeedWord : public ::testing::TestWithParam<SeedWords> {};

// A seed word is read as atoi reads it, in decimal whatever its first
// digits, clamped where atoi would overflow, and kept to its low 16 bits.
// (The C library here draws the same sequence for 0 and 1, so no case leans
// on those two being told apart.)
TEST_P(ProgramSeedWord, SeedsAsItsDecimalValueKeptTo16Bits) {
    harness::Outcome run = BridgeRun({"-rs", GetParam().word, "-d", "p"});
    harness::Outcome other = BridgeRun({"-rs", GetParam().other, "-d", "p"});
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    EXPECT_EQ(run.err, "");
    if (GetParam().same)
        EXPECT_EQ(run.out, other.out);
    else
        EXPECT_NE(run.out, other.out);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ProgramSeedWord,
    ::testing::Values(
        // Without these, the equalities below could hold for a seed ignored.
        SeedWords{"different_seeds_differ", "7", "8", false},
        SeedWords{"small_seeds_differ", "1", "2", false},
        SeedWords{"wraps_past_16_bits", "65543", "7", true},
        SeedWords{"wraps_to_a_small_seed", "65541", "5", true},
        SeedWords{"negative", "-1", "65535", true},
        SeedWords{"negative_wraps", "-65529", "7", true},
        SeedWords{"huge_is_clamped", "99999999999999999999", "65535", true},
        SeedWords{"huge_negative_is_clamped", "-99999999999999999999", "0", true},
        SeedWords{"very_long", std::string(100000, '9'), "65535", true},
        SeedWords{"blanks_sign_and_trailing_junk", " \t+7xyz", "7", true},
        SeedWords{"digits_after_junk_do_not_count", "x7", "0", true},
        SeedWords{"no_digits", "abc", "0", true}, SeedWords{"empty", "", "0", true},
        SeedWords{"leading_zero_is_still_decimal", "010", "10", true},
        SeedWords{"leading_zero_is_not_octal", "010", "8", false},
        SeedWords{"hex_prefix_stops_at_the_x", "0x10", "0", true},
        SeedWords{"hex_prefix_is_not_hexadecimal", "0x10", "16", false}),
    [](const ::testing::TestParamInfo<SeedWords> &info) { return info.param.label; });

TEST(Program, ThousandsOfWordsCountOnlyForTheirLastOptions) {
    std::vector<std::string> args;
    const std::vector<std::string> noOptions = {
        "-D", "-RS", "-r", "-rs7", "-dp", "d", "", "-", "--", "\xff\xfe", std::string(1000, 'w')};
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

// With the timer every choice runs to the halt by its rules, and a seed
// replays its run.
TEST(Program, SeededRunsKeepTheRulesAndRepeat) {
    for (int choice = 1; choice <= 4; choice++) {
        for (const char *seed : {"1", "77", "65535"}) {
            std::string input = std::to_string(choice) + "\n";
            harness::Outcome run = RunProgram({"-rs", seed, "-d", "p"}, input);
            EXPECT_EQ(tracecheck::CheckRun(choice, run.shown()), "")
                << "seed " << seed << " choice " << choice;
            harness::Outcome again = RunProgram({"-rs", seed, "-d", "p"}, input);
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
