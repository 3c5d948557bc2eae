// anyorder_test.cc -- the any-order model: its schedules as text, a
// checker that only a thread overtaking the ready list can break, found,
// replayed and drawn, and whether the machine's own timer could make it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/explore_fixtures.h"
#include "tests/harness.h"
#include "tools/explore/search.h"

using explore::Failure;
using explore::Limits;
using explore::Schedule;
using explore::Settings;
using explore_fixtures::Find;
using explore_fixtures::Workers;

namespace {

Settings AnyOrder() {
    Settings settings;
    settings.anyOrder = true;
    return settings;
}

// ------------------------------------------------------------ text

struct Text {
    const char *name;
    const char *written;
    bool anyOrder;
    size_t preemptions;
};

class ScheduleText : public testing::TestWithParam<Text> {};

TEST_P(ScheduleText, ReadsBackAsWritten) {
    Schedule read;
    std::string error;
    ASSERT_TRUE(bobbin::ParseSchedule(GetParam().written, &read, &error)) << error;
    EXPECT_EQ(read.anyOrder, GetParam().anyOrder);
    EXPECT_EQ(read.preemptions.size(), GetParam().preemptions);
    EXPECT_EQ(bobbin::ScheduleString(read), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(AnyOrder, ScheduleText,
                         testing::Values(Text{"Plain", "seed 3: 570 880", false, 2},
                                         Text{"Empty", "any-order seed 0: none", true, 0},
                                         Text{"Handoffs", "any-order seed 7: 50 60>2 60.3>0 61.1",
                                              true, 4}),
                         [](const testing::TestParamInfo<Text> &info) { return info.param.name; });

TEST(ScheduleText, RefusesWhatNoRunOfItsModelHas) {
    const char *wrong[] = {
        "seed 3: 570>4",               // a handoff outside the any-order model
        "any-order seed 3: 570>x",     // no thread number
        "any-order seed 3: 570.0>1",   // the tick itself has no access 0 written
        "any-order seed 3: 60.3 60.2", // points must rise, access within tick too
        "any-order seed 3: 60.2 60",
    };
    for (const char *text : wrong) {
        Schedule read;
        std::string error;
        EXPECT_FALSE(bobbin::ParseSchedule(text, &read, &error)) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

// Outside the race-checking build there is no shared access to preempt
// at: a file that asks for one is refused rather than run another way.
TEST(ScheduleText, AFileThatPreemptsAtASharedAccessNeedsTheRaceCheckingBuild) {
    std::string path = testing::TempDir() + "anyorder_test_" + std::to_string(getpid()) + ".access";
    FILE *out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("program last_ticket\nschedule any-order seed 0: 50.2>2\n", out);
    std::fclose(out);
    bobbin::ScheduleFile file;
    std::string error;
    EXPECT_FALSE(bobbin::ReadScheduleFile(path, &file, &error));
    EXPECT_NE(error.find("come only in the race-checking build"), std::string::npos) << error;
    std::remove(path.c_str());
}

// A packed preemption travels between the explorer's processes whole.
TEST(ScheduleText, PackedPreemptionsUnpackToTheSame) {
    Schedule schedule;
    std::string error;
    ASSERT_TRUE(bobbin::ParseSchedule("any-order seed 9: 7 100000.1048575>4094 2147483647>0",
                                      &schedule, &error))
        << error;
    Schedule back;
    back.seed = schedule.seed;
    back.anyOrder = true;
    for (size_t i = 0; i < schedule.preemptions.size(); i++)
        bobbin::UnpackPreemption(bobbin::PackedPreemption(schedule, i), &back);
    EXPECT_EQ(back, schedule);
}

// ------------------------------------------------------------ the searches

// overtake_3's checker, forked after three setters, fails only when it runs
// between a setter's two writes and before every other setter's second: a
// preemption that sends the setter to the back of the ready list leaves
// the two others ahead of the checker, so the plain model needs three.
TEST(AnyOrder, FindsWhatThePlainModelCannotWithinItsBound) {
    explore::Target target = Find("overtake_3");
    Limits limits;
    limits.maxPreemptions = 2;
    explore::Report plain = explore::SearchBounded(target, Settings(), limits, Workers, nullptr);
    EXPECT_FALSE(plain.found);
    EXPECT_EQ(plain.completedBound, 2);

    explore::Report any = explore::SearchBounded(target, AnyOrder(), limits, Workers, nullptr);
    ASSERT_TRUE(any.found);
    EXPECT_EQ(any.first.failure, Failure::Assertion);
    const Schedule &found = any.first.schedule;
    ASSERT_TRUE(found.anyOrder);
    ASSERT_EQ(found.preemptions.size(), 1u);
    EXPECT_EQ(found.handoffs[0].thread, 4) << "the checker, #4, overtakes #2 and #3";

    // The schedule alone, run again in either model's settings, fails the same way.
    for (const Settings &settings : {Settings(), AnyOrder()}) {
        explore::Outcome again = explore::RunSchedule(target, found, settings);
        EXPECT_EQ(again.failure, Failure::Assertion);
        EXPECT_EQ(again.message, any.first.message);
    }
}

// Random and PCT runs hand out the processor to any ready thread too.
TEST(AnyOrder, RandomAndPriorityRunsFindTheOvertakingOfNine) {
    explore::Target target = Find("overtake_9");
    Limits limits;
    limits.runs = 20000;
    for (bool pct : {false, true}) {
        explore::Report any =
            explore::SearchRandom(target, AnyOrder(), limits, Workers, nullptr, pct);
        ASSERT_TRUE(any.found) << (pct ? "pct" : "random");
        EXPECT_EQ(any.first.failure, Failure::Assertion);
        explore::Outcome again = explore::RunSchedule(target, any.first.schedule, Settings());
        EXPECT_EQ(again.message, any.first.message);
    }
}

// ------------------------------------------------------------ the tools

#ifdef BOBBIN_EXPLORE_EXE
// TempFile() is a file of this test process's own: the test's twin on the
// other kernel runs beside it.
std::string TempFile(const std::string &name) {
    return testing::TempDir() + "anyorder_test_" + std::to_string(getpid()) + "_" + name;
}

harness::Outcome Explore(const char *program, const std::string &file) {
    return harness::RunCommand({BOBBIN_EXPLORE_EXE, program, "--bounded", "1", "--any-order",
                                "--jobs", "2", "--out", file});
}

// The report says in which model it searched, and whether the machine's
// own timer could make what it found: for one setter the timer's first
// seed does, for three no seed can.
TEST(AnyOrderTools, SayWhetherTheMachinesTimerCanMakeTheSchedule) {
    struct Case {
        const char *program;
        const char *line;
    } cases[] = {
        {"overtake_1", "the machine's own timer can make this schedule (seed 0)\n"},
        {"overtake_3", "the machine's own timer cannot make this schedule: only a scheduler that "
                       "may pick any ready thread can\n"},
    };
    for (const Case &c : cases) {
        std::string file = TempFile(std::string(c.program) + ".schedule");
        harness::Outcome found = Explore(c.program, file);
        EXPECT_TRUE(found.exitedWith(1)) << found.describe() << found.err;
        EXPECT_NE(found.out.find("bounded search of " + std::string(c.program) +
                                 " in the any-order model"),
                  std::string::npos)
            << found.out;
        EXPECT_NE(found.out.find(c.line), std::string::npos) << found.out;
        std::remove(file.c_str());
    }
}

// The schedule file names its model; the explorer's replay and the
// timeline follow it to the same failure.
TEST(AnyOrderTools, TheScheduleFileReplaysUnderTheExplorerAndTheTimeline) {
    std::string file = TempFile("replay.schedule");
    ASSERT_TRUE(Explore("overtake_3", file).exitedWith(1));
    harness::Outcome replay = harness::RunCommand({BOBBIN_EXPLORE_EXE, "--replay", file});
    EXPECT_TRUE(replay.exitedWith(1)) << replay.err;
    EXPECT_NE(replay.err.find("schedule any-order seed 0: 70>4"), std::string::npos) << replay.err;
    EXPECT_NE(replay.err.find("handed to #4"), std::string::npos) << replay.err;
    EXPECT_NE(replay.err.find("failed in #4 \"checker\" at tick 80"), std::string::npos)
        << replay.err;
#ifdef BOBBIN_TIMELINE_EXE
    std::string page = TempFile("replay.json");
    harness::Outcome drawn = harness::RunCommand(
        {BOBBIN_TIMELINE_EXE, "--any-order", "--schedule", file, "-o", page, "-f", "json"});
    EXPECT_TRUE(drawn.exitedWith(0)) << drawn.err;
    EXPECT_NE(drawn.err.find("An assertion failed in #4 checker at tick 80"), std::string::npos)
        << drawn.out << drawn.err;
    std::remove(page.c_str());
#endif
    std::remove(file.c_str());
}
#endif

} // namespace
