// run_test.cc -- whole runs inside the test's own process: each must print
// byte for byte what the program prints as a process of its own, however
// many runs came before, and leave nothing behind.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "machine/sysdep.h"
#include "tests/harness.h"
#include "tests/kernel.h"
#include "threads/alarm.h"
#include "threads/menu.h"
#include "threads/observe.h"
#include "threads/program.h"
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
        deep.err, std::regex("Assertion failed: line [0-9]+, file \"threads/lock.cc\"\n")))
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

// ---------------------------------------------------------------- the reset
// What one run must not hand on to the next, whatever the run was.

// Draws() is a program that prints the first values of the random sequence.
void Draws() {
    int first = bobbin::Random();
    int second = bobbin::Random();
    std::printf("draws %d %d\n", first, second);
}

// FirstDraws() is what Draws prints in a process that never seeded: the C
// library starts every process's sequence as if it were seeded with 1.
std::string FirstDraws() {
    std::srand(1);
    int first = std::rand();
    int second = std::rand();
    return "draws " + std::to_string(first) + " " + std::to_string(second) + "\n";
}

std::string DrawsOf(const RunResult &run) { return run.out.substr(0, run.out.find('\n') + 1); }

TEST(Reset, ARunWithoutASeedDrawsTheSequenceAProcessStartsWith) {
    const std::string fresh = FirstDraws();
    struct Before {
        const char *label;
        std::vector<std::string> args;
        int dataSeed;
    };
    const Before befores[] = {
        {"an unseeded run that drew", {}, -1},
        {"a run seeded by -rs", {"-rs", "4464"}, -1},
        {"a run given a data seed", {}, 77},
    };
    for (const Before &before : befores) {
        // The host draws from the one sequence too, and may seed it.
        std::srand(12345);
        (void)std::rand();
        bobbin::RunOptions options;
        options.dataSeed = before.dataSeed;
        RunMachine(before.args, Draws, options);
        EXPECT_EQ(DrawsOf(RunMachine({}, Draws)), fresh) << "after " << before.label;
        // A driven run without a data seed starts from the same place.
        options = {};
        options.timerDriver.comesAt = [](intptr_t, int32_t) { return false; };
        EXPECT_EQ(DrawsOf(RunMachine({}, Draws, options)), fresh) << "after " << before.label;
    }
}

// ReferenceDraws() are the first count values of srand(seed)'s sequence,
// drawn from a generator state of its own so that the one under test is
// left alone.
std::vector<int> ReferenceDraws(unsigned seed, int count) {
    struct random_data data {};
    alignas(int32_t) char state[128];
    initstate_r(seed, state, sizeof state, &data);
    std::vector<int> draws;
    for (int i = 0; i < count; i++) {
        int32_t value;
        random_r(&data, &value);
        draws.push_back(value);
    }
    return draws;
}

TEST(Reset, EachSeedDrawsTheSequenceOfTheCLibrarysOwnSeeding) {
    // A seed seeded again, after other seeds and after draws past the
    // generator's own table, starts over; so do seeds that share a slot of
    // whatever keeps seeded states, and 0, which the C library takes as 1.
    const uint16_t seeds[] = {1, 4464, 1, 0, 65, 129, 1, 65535, 4464, 0, 65};
    const int counts[] = {3, 40, 400, 5, 35, 2, 1, 50, 7, 31, 90};
    for (size_t i = 0; i < sizeof seeds / sizeof seeds[0]; i++) {
        bobbin::RandomInit(seeds[i]);
        std::vector<int> draws;
        for (int k = 0; k < counts[i]; k++)
            draws.push_back(bobbin::Random());
        EXPECT_EQ(draws, ReferenceDraws(seeds[i], counts[i])) << "seed " << seeds[i];
    }
    // The host's own srand reseeds the same sequence the kernel draws from.
    std::srand(4464);
    EXPECT_EQ(bobbin::Random(), ReferenceDraws(4464, 1)[0]);
}

// LeavesAThreadBlocked() is a program whose one thread waits for good on a
// semaphore, so that the reset is what deletes it.
void LeavesAThreadBlocked() {
    static bobbin::Semaphore *never;
    never = new bobbin::Semaphore("never signalled", 0);
    harness::Spawn("stuck", [](intptr_t) { never->P(); });
}

// HostStream is a memory stream that stands for the host's own standard
// output or error while it lives.
class HostStream {
  public:
    explicit HostStream(FILE **stream) : replaced(stream), saved(*stream) {
        *stream = open_memstream(&bytes, &length);
    }
    ~HostStream() {
        std::fclose(*replaced);
        *replaced = saved;
        std::free(bytes);
    }
    std::string Text() {
        std::fflush(*replaced);
        return std::string(bytes, length);
    }

  private:
    FILE **replaced;
    FILE *saved;
    char *bytes = nullptr;
    size_t length = 0;
};

TEST(Reset, TracesEndWithTheRun) {
    for (const char *flags : {"t", "+"}) {
        std::string hostOut, hostErr;
        RunResult run;
        {
            HostStream out(&stdout), err(&stderr);
            run = RunMachine({"-d", flags}, LeavesAThreadBlocked);
            hostOut = out.Text();
            hostErr = err.Text();
        }
        // The run traced, and its thread was left to the reset.
        EXPECT_NE(run.out.find("Forking thread \"stuck\""), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Deleting thread \"stuck\""), std::string::npos) << run.out;
        EXPECT_EQ(hostOut, "") << "-d " << flags;
        EXPECT_EQ(hostErr, "") << "-d " << flags;
        EXPECT_FALSE(bobbin::DebugIsEnabled('t')) << "-d " << flags;
    }
}

// Live is how many semaphores, locks and conditions are not yet deleted.
struct Live {
    int semaphores = 0;
    int locks = 0;
    int conditions = 0;
    bool operator==(const Live &other) const {
        return semaphores == other.semaphores && locks == other.locks &&
               conditions == other.conditions;
    }
};

std::ostream &operator<<(std::ostream &os, const Live &live) {
    return os << live.semaphores << " semaphores, " << live.locks << " locks, " << live.conditions
              << " conditions";
}

Live CountLive() {
    Live live;
    for (bobbin::Semaphore *s = bobbin::liveSemaphores; s != nullptr; s = s->nextLive())
        live.semaphores++;
    for (bobbin::Lock *l = bobbin::liveLocks; l != nullptr; l = l->nextLive())
        live.locks++;
    for (bobbin::Condition *c = bobbin::liveConditions; c != nullptr; c = c->nextLive())
        live.conditions++;
    return live;
}

// Synchronized is a program's own monitor, made by each run: a thread
// waits on its condition for good, another on its lock, a third on its
// semaphore. How the run then ends is the case's.
struct Synchronized {
    static inline bobbin::Lock *lock;
    static inline bobbin::Condition *condition;
    static inline bobbin::Semaphore *semaphore;

    static void Make() {
        lock = new bobbin::Lock("own lock");
        condition = new bobbin::Condition("own condition");
        semaphore = new bobbin::Semaphore("own semaphore", 0);
        harness::Spawn("waits on the condition", [](intptr_t) {
            lock->Acquire();
            condition->Wait(lock);
        });
        harness::Spawn("holds the lock", [](intptr_t) {
            lock->Acquire();
            semaphore->P();
        });
        harness::Spawn("waits on the lock", [](intptr_t) { lock->Acquire(); });
    }
};

TEST(Reset, DeletesTheSynchronizationARunMade) {
    struct Ending {
        const char *label;
        bobbin::VoidNoArgFunctionPtr program;
        int32_t tickBudget;
        RunEnd end;
    };
    const Ending endings[] = {
        {"a halt", Synchronized::Make, 0, RunEnd::Halted},
        {"a failed assertion",
         [] {
             Synchronized::Make();
             harness::Spawn("fails", [](intptr_t) { ASSERT(bobbin::FALSE); });
         },
         0, RunEnd::AssertionFailed},
        {"the tick budget",
         [] {
             Synchronized::Make();
             harness::Spawn("spins", [](intptr_t) {
                 for (;;)
                     bobbin::currentThread->Yield();
             });
         },
         500, RunEnd::OutOfTicks},
    };
    for (const Ending &ending : endings) {
        Live before = CountLive();
        bobbin::RunOptions options;
        options.tickBudget = ending.tickBudget;
        RunResult run = RunMachine({}, ending.program, options);
        EXPECT_EQ(run.end, ending.end) << ending.label << "\n" << run.out << run.err;
        EXPECT_EQ(CountLive(), before) << "after " << ending.label;
        EXPECT_EQ(bobbin::liveThreads, nullptr) << "after " << ending.label;
    }
}

// FailsItsEndCheck() is a program of one's own whose end check fails and
// whose one thread sleeps long on the alarm clock, which a program's rules
// let keep its machine going.
void FailsItsEndCheck() {
    bobbin::ExpectAtHalt("never holds", [] { return false; });
    harness::Spawn("sleeper", [](intptr_t) { bobbin::SleepFor(5000); });
}

// Adds() is a program of one's own that passes its end check unless a timer
// preempts it between its read and its write.
int added;
void Adds() {
    added = 0;
    bobbin::ExpectEveryThreadFinished();
    bobbin::ExpectAtHalt("both additions counted", [] { return added == 2; });
    for (int i = 0; i < 2; i++)
        harness::Spawn("adder", [](intptr_t) {
            int seen = added;
            bobbin::Work(30);
            added = seen + 1;
        });
}

// EverySeventhTick() drives the timer: an interrupt at every seventh tick.
bool EverySeventhTick(intptr_t, int32_t tick) { return tick % 7 == 0; }

TEST(Reset, ARunsMachineRulesEndWithIt) {
    // What comes after: the menu's every choice and a program of one's own,
    // each under a tick budget as a search runs them (the budget is also
    // what has a driven timer consulted), none with a timer of its own.
    struct After {
        Case c;
        bool menu;
        RunResult expected;
    };
    std::vector<After> afters;
    for (const char *choice : {"1\n", "2\n", "3\n", "4\n"}) {
        // The menu's runs are its process's.
        harness::Outcome process = harness::RunProgram({}, choice);
        RunResult expected;
        expected.status = Status(process);
        expected.out = process.out;
        afters.push_back({{{}, choice}, true, expected});
    }
    bobbin::RunOptions budget;
    budget.tickBudget = 10000000;
    auto run = [&](const After &after) {
        if (!after.menu)
            return bobbin::RunProgram(after.c.args, Adds, budget);
        bobbin::RunOptions options = budget;
        options.input = after.c.input;
        return RunMachine(after.c.args, bobbin::Menu, options);
    };
    // Nothing preempts the program's adders, so its end checks hold.
    afters.push_back({{{}, ""}, false, {}});
    afters.back().expected = run(afters.back());
    ASSERT_EQ(afters.back().expected.status, 0) << afters.back().expected.out;
    ASSERT_NE(afters.back().expected.out.find("Every end check holds."), std::string::npos);

    struct Before {
        const char *label;
        std::function<RunResult()> run;
    };
    const Before befores[] = {
        {"a program whose end check failed",
         [] { return bobbin::RunProgram({}, FailsItsEndCheck); }},
        {"a driven timer",
         [] {
             bobbin::RunOptions driven;
             driven.timerDriver.comesAt = EverySeventhTick;
             return bobbin::RunProgram({}, Adds, driven);
         }},
        {"a tick budget that ran out",
         [] {
             bobbin::RunOptions tight;
             tight.tickBudget = 20;
             return bobbin::RunProgram({}, FailsItsEndCheck, tight);
         }},
    };
    for (const Before &before : befores) {
        for (const After &after : afters) {
            before.run();
            RunResult again = run(after);
            EXPECT_EQ(Masked(again.out), Masked(after.expected.out))
                << "after " << before.label << ": " << Describe(after.c);
            EXPECT_EQ(again.status, after.expected.status)
                << "after " << before.label << ": " << Describe(after.c);
        }
    }
}

} // namespace

namespace {

// DefaultContextDiffers() names the first field of context that is not the
// process's default, or is "" when none is.
std::string DefaultContextDiffers(const bobbin::RunContext &context) {
    const bobbin::RunContext defaults;
    const std::pair<const char *, bool> same[] = {
        {"sleepersKeepAlive", context.sleepersKeepAlive == defaults.sleepersKeepAlive},
        {"tickBudget", context.tickBudget == defaults.tickBudget},
        {"timerDriver", context.timerDriver.comesAt == defaults.timerDriver.comesAt &&
                            context.timerDriver.state == defaults.timerDriver.state},
        {"watched", context.watched == defaults.watched},
        {"atHalt", context.atHalt == defaults.atHalt},
        {"exitStatus", context.exitStatus == defaults.exitStatus},
        {"haltLinesUnread", context.haltLinesUnread == defaults.haltLinesUnread},
        {"observer", context.observer == defaults.observer},
        {"observeTraces", context.observeTraces == defaults.observeTraces},
        {"observeTicks", context.observeTicks == defaults.observeTicks},
        {"trackKernelCalls", context.trackKernelCalls == defaults.trackKernelCalls},
        {"limits", context.limits.seconds == defaults.limits.seconds &&
                       context.limits.heapBytes == defaults.limits.heapBytes},
        {"afterInitialize", context.afterInitialize == defaults.afterInitialize},
        {"hostEnd", context.hostEnd == defaults.hostEnd},
    };
    for (const auto &[name, equal] : same)
        if (!equal)
            return name;
    return "";
}

int eventsSeen = 0;
bobbin::RunContext seenInside;

void CountEvent(const bobbin::Event &) { eventsSeen++; }

// SleepsAndNotes() keeps the context its run sees, and sleeps on the alarm
// so that the driven timer has someone to wake.
void SleepsAndNotes() {
    seenInside = bobbin::runContext;
    bobbin::alarm->GoToSleepUntil(bobbin::stats->totalTicks + 30);
}

bool EverySeventhTickCounted(intptr_t state, int32_t tick) {
    ++*reinterpret_cast<int *>(state);
    return tick % 7 == 0;
}

} // namespace

// A run is given a context of its own and leaves the process's defaults,
// whatever it was given and whatever its program set.
TEST(Reset, ARunsContextEndsWithIt) {
    int asked = 0;
    bobbin::RunOptions options;
    options.observer = CountEvent;
    options.observeTraces = false;
    options.observeTicks = false;
    options.trackKernelCalls = true;
    options.timerDriver = {EverySeventhTickCounted, reinterpret_cast<intptr_t>(&asked)};
    options.tickBudget = 100000;
    options.haltLinesUnread = true;
    options.runSeconds = 7;
    options.heapBytes = size_t{1} << 28;
    eventsSeen = 0;
    ASSERT_EQ(DefaultContextDiffers(bobbin::runContext), "");
    RunResult run = RunMachine({}, SleepsAndNotes, options);
    EXPECT_EQ(run.end, RunEnd::Halted) << run.out << run.err << run.ticks;
    EXPECT_GT(eventsSeen, 0);
    EXPECT_GT(asked, 0);
    EXPECT_EQ(seenInside.observer, CountEvent);
    EXPECT_FALSE(seenInside.observeTraces);
    EXPECT_FALSE(seenInside.observeTicks);
    EXPECT_TRUE(seenInside.trackKernelCalls && seenInside.watched && seenInside.sleepersKeepAlive);
    EXPECT_EQ(seenInside.limits.seconds, 7);
    EXPECT_NE(seenInside.hostEnd, nullptr);
    EXPECT_EQ(DefaultContextDiffers(bobbin::runContext), "");

    // A program's run sets its own halt report and keeps the sleepers going.
    RunResult program = bobbin::RunProgram({}, FailsItsEndCheck, options);
    EXPECT_EQ(program.status, 1) << program.out;
    EXPECT_EQ(DefaultContextDiffers(bobbin::runContext), "");
}

// The menu program never runs RunMachine: its process starts the kernel
// with the defaults, after any runs made in the process before it.
TEST(Reset, TheMenusProcessSeesTheDefaults) {
    bobbin::RunOptions options;
    options.observer = CountEvent;
    options.trackKernelCalls = true;
    RunMachine({}, SleepsAndNotes, options);
    harness::Outcome child = harness::RunScenario([] {
        char name[] = "bobbin";
        char *argv[] = {name, nullptr};
        bobbin::Initialize(1, argv);
        std::printf("[%s]\n", DefaultContextDiffers(bobbin::runContext).c_str());
        std::exit(0);
    });
    EXPECT_EQ(child.out, "[]\n") << child.describe();
}
