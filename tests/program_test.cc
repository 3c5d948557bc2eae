// program_test.cc -- the built program end to end: arguments and input in,
// the whole of stdout, stderr and the exit status out.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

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
                      InvalidInput{"binary", std::string("\0\xff\x01", 3)}),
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
    for (const char *input : {"1\n", "12\n", "1"}) {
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

} // namespace
