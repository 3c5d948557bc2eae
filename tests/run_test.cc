// run_test.cc -- whole runs inside the test's own process: each must print
// byte for byte what the program prints as a process of its own, however
// many runs came before, and leave nothing behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/kernel.h"
#include "threads/menu.h"
#include "threads/run.h"
#include "threads/stackarea.h"
#include "threads/synch.h"
#include "threads/system.h"

using bobbin::RunEnd;
using bobbin::RunMachine;
using bobbin::RunResult;

namespace {

// Masked() hides the addresses that differ from one binary to another: the
// forked functions' and the list items' in the traces.
std::string Masked(const std::string &text) {
    static const std::regex fork("func = 0x[0-9a-fA-F]+");
    static const std::regex mapcar("invoke [0-9a-fA-F]+\\([0-9a-fA-F]+\\)");
    return std::regex_replace(std::regex_replace(text, fork, "func = ADDR"), mapcar,
                              "invoke ADDR(ADDR)");
}

// Status() is the exit status the process had: its code, or 128 and the
// signal that ended it, as a shell tells them.
int Status(const harness::Outcome &process) {
    if (WIFSIGNALED(process.waitStatus))
        return 128 + WTERMSIG(process.waitStatus);
    return WEXITSTATUS(process.waitStatus);
}

// Case is one command line and one menu input.
struct Case {
    std::vector<std::string> args;
    std::string input;
};

std::string Describe(const Case &c) {
    std::string text;
    for (const std::string &word : c.args)
        text += word + " ";
    return text + "| " + c.input;
}

// Cases() is every choice (and an invalid one) under flag sets and seeds.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    const std::vector<std::vector<std::string>> flagSets = {
        {}, {"-d", "p"}, {"-d", "+"}, {"-d", "ti"}};
    for (const char *input : {"1\n", "2\n", "3\n", "4\n", "x\n"})
        for (const std::vector<std::string> &flags : flagSets)
            for (int seed : {-1, 0, 7, 4464, 65535}) {
                Case c{flags, input};
                if (seed >= 0) {
                    c.args.push_back("-rs");
                    c.args.push_back(std::to_string(seed));
                }
                cases.push_back(c);
            }
    return cases;
}

void ExpectSameAsProcess(const Case &c, const RunResult &rerun) {
    harness::Outcome process = harness::RunProgram(c.args, c.input);
    EXPECT_EQ(Masked(rerun.out), Masked(process.out)) << Describe(c);
    EXPECT_EQ(rerun.err, process.err) << Describe(c);
    EXPECT_EQ(rerun.status, Status(process)) << Describe(c);
    EXPECT_EQ(rerun.end, RunEnd::Halted) << Describe(c);
}

TEST(Rerun, EveryRunPrintsWhatAFreshProcessPrints) {
    // Each case in turn, each after all the runs before it; the process
    // runs first for every other case, the rerun first for the rest.
    std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); i++) {
        const Case &c = cases[i];
        if (i % 2 == 0) {
            ExpectSameAsProcess(c, RunMachine(c.args, bobbin::Menu, {c.input}));
        } else {
            harness::Outcome process = harness::RunProgram(c.args, c.input);
            RunResult rerun = RunMachine(c.args, bobbin::Menu, {c.input});
            EXPECT_EQ(Masked(rerun.out), Masked(process.out)) << Describe(c);
            EXPECT_EQ(rerun.err, process.err) << Describe(c);
            EXPECT_EQ(rerun.status, Status(process)) << Describe(c);
        }
    }
}

TEST(Rerun, ARunAfterAThousandRunsIsStillTheFirst) {
    std::vector<Case> cases = Cases();
    std::vector<RunResult> first;
    for (const Case &c : cases)
        first.push_back(RunMachine(c.args, bobbin::Menu, {c.input}));
    for (int i = 0; i < 1000; i++) {
        const Case &c = cases[static_cast<size_t>(i) % cases.size()];
        RunMachine(c.args, bobbin::Menu, {c.input});
    }
    for (size_t i = 0; i < cases.size(); i++) {
        RunResult again = RunMachine(cases[i].args, bobbin::Menu, {cases[i].input});
        EXPECT_EQ(Masked(again.out), Masked(first[i].out)) << Describe(cases[i]);
        EXPECT_EQ(again.err, first[i].err) << Describe(cases[i]);
        EXPECT_EQ(again.ticks, first[i].ticks) << Describe(cases[i]);
    }
    // The last one, checked against the process once more.
    ExpectSameAsProcess(cases.back(),
                        RunMachine(cases.back().args, bobbin::Menu, {cases.back().input}));
}

// ReleaseUnheld() is a program whose forked thread releases a lock it does
// not hold, deep inside a run.
void ReleaseUnheld() {
    static bobbin::Lock *lock;
    lock = new bobbin::Lock("never held");
    harness::Spawn("releaser", [](intptr_t) { lock->Release(); });
}

TEST(Rerun, AFailedAssertionEndsOnlyTheRun) {
    RunResult missingSeed = RunMachine({"-rs"}, bobbin::Menu, {"1\n"});
    EXPECT_EQ(missingSeed.end, RunEnd::AssertionFailed);
    EXPECT_EQ(missingSeed.status, 128 + SIGABRT);
    EXPECT_EQ(missingSeed.out, "");
    EXPECT_TRUE(std::regex_match(missingSeed.err, std::regex("Assertion failed: line [0-9]+, file "
                                                             "\"threads/system.cc\"\n")))
        << missingSeed.err;

    RunResult deep = RunMachine({"-d", "t"}, ReleaseUnheld);
    EXPECT_EQ(deep.end, RunEnd::AssertionFailed);
    EXPECT_TRUE(std::regex_match(
        deep.err, std::regex("Assertion failed: line [0-9]+, file \"threads/synch.cc\"\n")))
        << deep.err;
    EXPECT_NE(deep.out.find("Forking thread \"releaser\""), std::string::npos) << deep.out;

    // The next run is as clean as a process of its own.
    Case after{{"-rs", "7", "-d", "p"}, "4\n"};
    ExpectSameAsProcess(after, RunMachine(after.args, bobbin::Menu, {after.input}));
}

TEST(Rerun, MapsNoStackOnceARunOfItsSizeHas) {
    auto everyChoice = [] {
        for (const char *choice : {"1\n", "2\n", "3\n", "4\n"})
            RunMachine({"-rs", "7"}, bobbin::Menu, {choice});
    };
    everyChoice();
    size_t prepared = bobbin::StackAreasPrepared();
    // Make Water's 35 atoms and "main" are all alive at once.
    EXPECT_GE(prepared, 36u);
    everyChoice();
    EXPECT_EQ(bobbin::StackAreasPrepared(), prepared);
    EXPECT_EQ(bobbin::StackAreasInUse(), 0u);
}

// Census is what a process holds that a run could leave behind: heap in
// use and mappings (the stack areas among them).
struct Census {
    size_t heapBytes = 0;
    int mappings = 0;
};

Census Take() {
    Census census;
    census.heapBytes = mallinfo2().uordblks;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        census.mappings++;
    return census;
}

TEST(Rerun, AThousandRunsLeaveNothingBehind) {
    std::vector<Case> cases = Cases();
    auto round = [&] {
        for (const Case &c : cases)
            RunMachine(c.args, bobbin::Menu, {c.input});
    };
    // The allocator keeps some freed blocks at hand, counted as in use; the
    // same rounds again and again settle them.
    for (int i = 0; i < 8; i++)
        round();
    Census before = Take();
    for (int i = 0; i < 10; i++)
        round(); // 1,000 runs
    Census after = Take();
    EXPECT_EQ(bobbin::liveThreads, nullptr);
    EXPECT_EQ(bobbin::StackAreasInUse(), 0u);
    EXPECT_EQ(bobbin::currentThread, nullptr);
    EXPECT_EQ(bobbin::interruptObj, nullptr);
    // Blocks the allocator keeps at hand move the figure by up to a kilobyte
    // or so either way, depending on where the heap happens to lie; the
    // smallest block a run could leave behind is 16 bytes, 16,000 in all.
    EXPECT_LT(after.heapBytes, before.heapBytes + 4096);
    // AddressSanitizer maps memory of its own as it goes.
    if (!BOBBIN_ASAN) {
        EXPECT_EQ(after.mappings, before.mappings);
    }
}

} // namespace
