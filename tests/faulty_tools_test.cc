// faulty_tools_test.cc -- the tools that run programs inside their own
// process, on programs that exit, crash, throw, overflow, spin or hoard:
// the explorer in its own process and with workers, its replay, and the
// timeline each name the failure with its message and carry on to their
// report; the program's own process still ends as any program would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/faulty_cases.h"
#include "tests/harness.h"

namespace {

using faulty::Case;

std::vector<std::string> Limits() {
    return {"--run-seconds", std::to_string(faulty::RunSeconds), "--run-memory",
            std::to_string(faulty::HeapMegabytes)};
}

std::string Scratch(const std::string &name) {
    return testing::TempDir() + "faulty-" + std::to_string(getpid()) + "-" + name;
}

// Line() is how the explorer reports the failure of a case.
std::string Line(const Case &c) {
    return std::string(bobbin::RunEndName(c.end)) + ": " + c.message + "\n";
}

class FaultyTool : public testing::TestWithParam<Case> {};

// Every run of the search, its shortening, its story and its replay is made
// in the explorer's process (--jobs 1) or its workers' (--jobs 3), and the
// fresh process agrees; the schedule file replays to the same failure.
TEST_P(FaultyTool, TheExplorerReportsTheFailureAndItsScheduleReplaysToIt) {
    const Case &c = GetParam();
    if (faulty::TakenBySanitizers(c))
        GTEST_SKIP() << "the sanitizers end the process at this fault themselves";
    for (const char *jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        std::string schedule = Scratch(std::string(c.program) + jobs + ".schedule");
        std::vector<std::string> command = {
            BOBBIN_EXPLORE_EXE, c.program, "--jobs", jobs, "--seconds", "5",
            "--no-timer-check", "--out",   schedule};
        for (const std::string &word : Limits())
            command.push_back(word);
        harness::Outcome search = harness::RunCommand(command);
        EXPECT_TRUE(search.exitedWith(1)) << search.describe() << "\n" << search.out << search.err;
        EXPECT_NE(search.out.find(Line(c)), std::string::npos) << search.out;
        EXPECT_NE(search.out.find("confirmed in a fresh process"), std::string::npos) << search.out;

        std::vector<std::string> replay = {BOBBIN_EXPLORE_EXE, "--replay", schedule};
        for (const std::string &word : Limits())
            replay.push_back(word);
        harness::Outcome again = harness::RunCommand(replay);
        EXPECT_TRUE(again.exitedWith(1)) << again.describe() << "\n" << again.err;
        EXPECT_EQ(again.out, c.printed);
        EXPECT_NE(again.err.find(Line(c)), std::string::npos) << again.err;
        unlink(schedule.c_str());
    }
}

TEST_P(FaultyTool, TheTimelineDrawsTheRunAndNamesHowItEnded) {
    const Case &c = GetParam();
    if (faulty::TakenBySanitizers(c))
        GTEST_SKIP() << "the sanitizers end the process at this fault themselves";
    std::string page = Scratch(std::string(c.program) + ".json");
    std::vector<std::string> command = {BOBBIN_TIMELINE_EXE, c.program, "-o", page, "-f", "json"};
    for (const std::string &word : Limits())
        command.push_back(word);
    harness::Outcome drawn = harness::RunCommand(command);
    EXPECT_TRUE(drawn.exitedWith(0)) << drawn.describe() << "\n" << drawn.err;
    EXPECT_NE(
        drawn.err.find(std::string(" by ") + bobbin::RunEndName(c.end) + ": " + c.message + ".\n"),
        std::string::npos)
        << drawn.err;
    EXPECT_EQ(drawn.err.find("budget"), std::string::npos) << drawn.err;
    unlink(page.c_str());
}

INSTANTIATE_TEST_SUITE_P(Faulty, FaultyTool, testing::ValuesIn(faulty::Cases), faulty::NameOf);

// Outside a tool, the program is a process like any other: its exit,
// abort, exception, bad pointer and overflow end it as they would end any.
TEST(FaultyProcess, EndsAsAnyProgramWould) {
    struct Own {
        const char *program;
        int status; // or, negated, the signal
    };
    const Own cases[] = {{"quitter", 3},        {"bailer", 4},         {"finisher", 0},
                         {"aborter", -SIGABRT}, {"thrower", -SIGABRT}, {"nowhere", -SIGSEGV},
                         {"diver", -SIGABRT}};
    for (const Own &own : cases) {
        SCOPED_TRACE(own.program);
        harness::Outcome run =
            harness::RunCommand({std::string(BOBBIN_FAULTY_DIR) + "/" + own.program});
        if (own.status >= 0)
            EXPECT_TRUE(run.exitedWith(own.status)) << run.describe();
        else if (BOBBIN_ASAN) // the sanitizers report a fatal signal and exit
            EXPECT_FALSE(run.exitedWith(0)) << run.describe();
        else
            EXPECT_TRUE(run.killedBy(-own.status)) << run.describe();
    }
}

} // namespace
