// program_state_test.cc -- every run inside one process starts from the
// program's first state, and a program with a main of its own runs under
// every tool as a program given to BOBBIN_PROGRAM does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "threads/menu.h"
#include "threads/program.h"
#include "threads/replay.h"
#include "tools/explore/search.h"

using namespace bobbin;

namespace {

RunResult RunByName(const std::string &name, const std::vector<std::string> &args) {
    VoidNoArgFunctionPtr setup = FindProgram(name);
    EXPECT_NE(setup, nullptr) << name << " is not linked into the test";
    return setup == nullptr ? RunResult{RunEnd::AssertionFailed, 1, "", "", 0}
                            : RunProgram(args, setup);
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The command lines the first-state program is run with: without the timer
// and under seeds whose interleavings differ.
const std::vector<std::vector<std::string>> Commands = {{},           {"-rs", "1"},  {"-rs", "2"},
                                                        {"-rs", "7"}, {"-rs", "11"}, {"-rs", "13"}};

TEST(FirstState, RunAfterRunPrintsWhatTheFirstRunPrints) {
    // Each run leaves the program's counters, table, pointers and objects
    // changed, a lock held and threads waiting on its static objects; the
    // next must not see any of it, whatever ran before.
    std::vector<RunResult> first;
    for (const std::vector<std::string> &args : Commands)
        first.push_back(RunByName("first_state_program", args));
    EXPECT_TRUE(Contains(first[0].out, "visits 0 done 0 calls 1 motto first cursor at 0 order "
                                       "5 4 3 2 1, tally 1\ngate held 0 waited 0, book held 0, "
                                       "tickets 1 waited 0\n"))
        << first[0].out;
    EXPECT_TRUE(Contains(first[0].out, "Threads left: 4\n")) << first[0].out;
    for (int round = 0; round < 3; round++)
        for (size_t i = Commands.size(); i-- > 0;) {
            RunResult again = RunByName("first_state_program", Commands[i]);
            EXPECT_EQ(again.out, first[i].out) << "command " << i << ", round " << round;
            EXPECT_EQ(again.err, first[i].err);
            EXPECT_EQ(again.status, first[i].status);
        }
}

TEST(FirstState, RunsOfAnotherProgramBetweenLeaveEachAsItsFirstRunFoundIt) {
    // Both programs keep synchronization objects in their data; a run puts
    // back only the running program's, so each switch must pick them anew.
    const std::vector<std::string> seeded{"-rs", "3"};
    // The first-state program leaves a lock held and threads waiting.
    RunResult visitors = RunByName("visitors", seeded);
    RunResult firstState = RunByName("first_state_program", seeded);
    for (int round = 0; round < 3; round++) {
        RunResult other = RunByName("visitors", seeded);
        EXPECT_EQ(other.out, visitors.out) << "round " << round;
        EXPECT_EQ(other.status, visitors.status);
        RunResult again = RunByName("first_state_program", seeded);
        EXPECT_EQ(again.out, firstState.out) << "round " << round;
        EXPECT_EQ(again.status, firstState.status);
    }
}

#ifdef BOBBIN_TEST_PROGRAMS_DIR
TEST(FirstState, RunsInProcessPrintWhatAFreshProcessPrints) {
    for (const std::vector<std::string> &args : Commands) {
        RunByName("first_state_program", args); // leaves its state changed
        std::vector<std::string> command{BOBBIN_TEST_PROGRAMS_DIR "/first_state_program"};
        command.insert(command.end(), args.begin(), args.end());
        harness::Outcome process = harness::RunCommand(command);
        RunResult run = RunByName("first_state_program", args);
        EXPECT_EQ(run.out, process.out);
        EXPECT_EQ(run.err, process.err);
        EXPECT_TRUE(process.exitedWith(run.status)) << process.describe();
    }
}
#endif

// LiveLockNames() walks the registry of locks: the names it finds, sorted
// (rebuilt objects move to the head).
std::vector<std::string> LiveLockNames() {
    std::vector<std::string> names;
    for (Lock *lock = liveLocks; lock != nullptr && names.size() < 1000; lock = lock->nextLive())
        names.push_back(lock->getName());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FirstState, TheRegistriesStayWholeWhileTheMenusObjectsAreBuiltAnew) {
    // A run of a menu choice builds its module's objects anew, which may be
    // the registry neighbours of a program's static lock: putting the
    // program's data back must not put back its links to the old ones.
    RunByName("first_state_program", {"-rs", "1"});
    std::vector<std::string> before = LiveLockNames();
    for (int round = 0; round < 2; round++)
        for (const char *choice : {"1\n", "2\n", "3\n", "4\n"}) {
            RunMachine({"-rs", "1"}, Menu, {choice});
            RunByName("first_state_program", {"-rs", "1"});
        }
    EXPECT_EQ(LiveLockNames(), before);
}

// The heap blocks a program's static initialisation allocated cannot be put
// back: a run that changes one, in place or by freeing it, fails saying so,
// and the program is not run again (its data, put back onto the block a
// push freed, would corrupt the heap; left as it is, on what the last run
// freed).
TEST(FirstState, ARunThatChangesTheHeapOfStaticInitialisationIsTold) {
    for (auto [program, change] : {std::pair{"heap_poked", "poke"}, {"heap_pushed", "push"}}) {
        for (int i = 0; i < 3; i++) {
            RunResult read = RunByName(program, {});
            EXPECT_FALSE(read.firstStateLost) << program;
            EXPECT_EQ(read.err, "");
            EXPECT_TRUE(Contains(read.out, "values 1 2 3, sum 0\n")) << read.out;
        }
        RunResult changed = RunByName(program, {change});
        EXPECT_TRUE(Contains(changed.out, "values 1 2 3, sum 0\n")) << changed.out;
        EXPECT_TRUE(changed.firstStateLost) << program;
        EXPECT_EQ(changed.end, RunEnd::AssertionFailed);
        EXPECT_EQ(changed.status, 1);
        EXPECT_EQ(changed.err, FirstStateLostMessage);
        RunResult after = RunByName(program, {});
        EXPECT_TRUE(after.firstStateLost);
        EXPECT_EQ(after.end, RunEnd::AssertionFailed);
        EXPECT_EQ(after.out, "");
        EXPECT_EQ(after.err, FirstStateLostMessage);
    }
    // Another program's first state is not lost with theirs.
    EXPECT_FALSE(RunByName("first_state_program", {}).firstStateLost);
}

// ---------------------------------------------------------------- a main of its own

TEST(OwnMain, RunsByNameAsItsProcessRuns) {
    for (const char *name : {"visitors", "returning_main_program"}) {
        RunResult run = RunByName(name, {"-d", "p"});
        EXPECT_EQ(run.end, RunEnd::Halted) << name;
        EXPECT_EQ(run.status, 0) << name << "\n" << run.out << run.err;
        EXPECT_TRUE(Contains(run.out, "Every thread finished.\nEvery end check holds.\n"))
            << name << ": " << run.out;
#ifdef BOBBIN_TEST_PROGRAMS_DIR
        std::string dir =
            std::string(name) == "visitors" ? BOBBIN_PROGRAMS_DIR : BOBBIN_TEST_PROGRAMS_DIR;
        harness::Outcome process = harness::RunCommand({dir + "/" + name, "-d", "p"});
        EXPECT_EQ(process.out, run.out) << name;
        EXPECT_TRUE(process.exitedWith(0)) << process.describe();
#endif
    }
    // A main that returns before the run's threads ran still has them run.
    EXPECT_TRUE(Contains(RunByName("returning_main_program", {"-d", "p"}).out,
                         "thread 1 takes turn 1\nthread 2 takes turn 2\n"));
}

explore::Target Target(const std::string &name) {
    explore::Target target;
    EXPECT_TRUE(explore::FindTarget(name, &target)) << name;
    return target;
}

TEST(OwnMain, TheExplorerSearchesItInProcess) {
    explore::Limits limits;
    limits.maxPreemptions = 2;
    // Every run of the correct program is judged from its first state: a
    // run that started from the last one's would count each visit twice.
    explore::Report clean =
        explore::SearchBounded(Target("visitors"), explore::Settings(), limits, 1, nullptr);
    EXPECT_FALSE(clean.found) << clean.first.message;
    EXPECT_EQ(clean.completedBound, 2);
    EXPECT_GT(clean.runs, 100);

    explore::Target broken = Target("returning_main_program");
    explore::Report found = explore::SearchBounded(broken, explore::Settings(), limits, 1, nullptr);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.first.failure, explore::Failure::EndCheck);
    EXPECT_EQ(found.first.schedule.preemptions.size(), 1u);
    explore::Report again = explore::SearchBounded(broken, explore::Settings(), limits, 1, nullptr);
    EXPECT_EQ(again.first.schedule, found.first.schedule);
    EXPECT_EQ(again.first.runsBefore, found.first.runsBefore);
#ifdef BOBBIN_TEST_PROGRAMS_DIR
    // The program's own process, given the schedule, fails the same way.
    char path[] = "/tmp/bobbin-schedule-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = ScheduleFileText(ScheduleFile{broken.name, {}, found.first.schedule});
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    harness::Outcome process = harness::RunCommand(
        {BOBBIN_TEST_PROGRAMS_DIR "/returning_main_program", "--schedule", path});
    unlink(path);
    EXPECT_TRUE(process.exitedWith(1)) << process.describe();
    EXPECT_TRUE(Contains(process.out, "End check failed: both took a turn\n")) << process.out;
#endif
}

#ifdef BOBBIN_EXPLORE_EXE
TEST(OwnMain, TheToolsRunItByName) {
    harness::Outcome explored =
        harness::RunCommand({BOBBIN_EXPLORE_EXE, "visitors", "--bounded", "2", "--jobs", "2"});
    EXPECT_TRUE(explored.exitedWith(0)) << explored.describe() << explored.err;
    EXPECT_TRUE(Contains(explored.out, "no failure in any schedule with at most 2 preemptions"))
        << explored.out;

    char page[] = "/tmp/bobbin-page-XXXXXX";
    int fd = mkstemp(page);
    ASSERT_GE(fd, 0);
    close(fd);
    harness::Outcome drawn =
        harness::RunCommand({BOBBIN_TIMELINE_EXE, "visitors", "-rs", "3", "-o", page});
    EXPECT_TRUE(drawn.exitedWith(0)) << drawn.describe() << drawn.err;
    FILE *written = std::fopen(page, "r");
    ASSERT_NE(written, nullptr);
    std::string html;
    char chunk[4096];
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, written)) > 0;)
        html.append(chunk, got);
    std::fclose(written);
    unlink(page);
    EXPECT_TRUE(Contains(html, "visitor 4")) << "the page draws every thread";
    EXPECT_TRUE(Contains(html, "the guard locks up") || Contains(html, "guard"));
}
#endif

} // namespace
