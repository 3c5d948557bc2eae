// explore_test.cc -- the explorer: a failure planted behind exactly two
// preemptions is found with two, the same search gives the same answer,
// replays are byte for byte, shrinking ends 1-minimal, a tiny program's
// schedules are counted as by hand, a deadlock's cycle is named, and the
// JSON report parses.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/explore_fixtures.h"
#include "tests/harness.h"
#include "tests/kernel.h"
#include "threads/observe.h"
#include "threads/program.h"
#include "threads/replay.h"
#include "tools/explore/fresh.h"
#include "tools/explore/hashset.h"
#include "tools/explore/pool.h"
#include "tools/explore/search.h"
#include "tools/explore/worker.h"

using namespace bobbin;
using explore::Failure;
using explore::Outcome;
using explore::Settings;
using explore::Target;

namespace {

// ---------------------------------------------------------------- programs

// Crossed: alice and bob take two locks in opposite orders.
Lock *left, *right;

void Crossed() {
    left = new Lock("left");
    right = new Lock("right");
    harness::Spawn("alice", [](intptr_t) {
        left->Acquire();
        Work(10);
        right->Acquire();
        right->Release();
        left->Release();
    });
    harness::Spawn("bob", [](intptr_t) {
        right->Acquire();
        Work(10);
        left->Acquire();
        left->Release();
        right->Release();
    });
}

// Spinner never ends.
void Spinner() {
    harness::Spawn("spinner", [](intptr_t) {
        for (;;)
            Work(10);
    });
}

// Crowd forks threads until the kernel has room for no more.
void Crowd() {
    for (;;)
        harness::Spawn("crowd", [](intptr_t) {});
}

// Ring: three threads take three locks, each its own and then the next
// one's: a deadlock needs all three, in a cycle.
Lock *rings[3];

void Ring() {
    rings[0] = new Lock("ring 0");
    rings[1] = new Lock("ring 1");
    rings[2] = new Lock("ring 2");
    for (intptr_t i = 0; i < 3; i++)
        harness::Spawn(
            "holder",
            [](intptr_t own) {
                rings[own]->Acquire();
                Work(10);
                rings[(own + 1) % 3]->Acquire();
                rings[(own + 1) % 3]->Release();
                rings[own]->Release();
            },
            i);
}

// Napper: the sleeper is due while the worker works alone. Only a delivery
// at a tick where it falls due lets it run before the worker ends: no
// other thread is ready then.
bool napperWoke;

void Napper() {
    napperWoke = false;
    harness::Spawn("sleeper", [](intptr_t) {
        SleepFor(50);
        napperWoke = true;
    });
    harness::Spawn("worker", [](intptr_t) {
        Work(300);
        ASSERT(!napperWoke);
    });
}

// Relay: two threads wait for a third to let them on, in either order.
Semaphore *gate;

void Relay() {
    gate = new Semaphore("gate", 0);
    harness::Spawn("A", [](intptr_t) {
        gate->P();
        Work(10);
    });
    harness::Spawn("B", [](intptr_t) {
        gate->P();
        Work(10);
    });
    harness::Spawn("C", [](intptr_t) {
        Work(10);
        gate->V();
        gate->V();
        Work(10);
    });
}

// Window: A opens a window (phase 1) late in its work, B must not run
// inside it. Under fixed priorities B preempts A at once or never, so the
// window is reached only when A's priority drops there.
int window;

void Window() {
    window = 0;
    harness::Spawn("A", [](intptr_t) {
        Work(100);
        window = 1;
        Work(10);
        window = 2;
    });
    harness::Spawn("B", [](intptr_t) { ASSERT(window != 1); });
}

// Leaky: every run keeps 2 MB it never gives back.
void Leaky() {
    harness::Spawn("leaky", [](intptr_t) {
        char *kept = new char[2 << 20];
        for (int i = 0; i < 2 << 20; i += 4096)
            kept[i] = 1; // resident, not only reserved
        Work(20);
    });
}

// Marathon: two threads that work for long, each a choice point at every
// tick the other is ready.
void Marathon() {
    for (int i = 0; i < 2; i++)
        harness::Spawn("runner", [](intptr_t) { Work(20000); });
}

// Killed: a run that takes its whole process down, as the system's
// out-of-memory killer would.
void Killed() {
    harness::Spawn("killed", [](intptr_t) {
        Work(20);
        std::raise(SIGKILL);
    });
}

const bool registered =
    RegisterProgram("test_planted", explore_fixtures::Planted) &&
    RegisterProgram("test_tiny", explore_fixtures::Tiny) &&
    RegisterProgram("test_crossed", Crossed) && RegisterProgram("test_spinner", Spinner) &&
    RegisterProgram("test_ring", Ring) && RegisterProgram("test_napper", Napper) &&
    RegisterProgram("test_relay", Relay) && RegisterProgram("test_killed", Killed) &&
    RegisterProgram("test_window", Window) && RegisterProgram("test_leaky", Leaky) &&
    RegisterProgram("test_marathon", Marathon) && RegisterProgram("test_crowd", Crowd);

using explore_fixtures::Find;
using explore_fixtures::Workers;

// ---------------------------------------------------------------- searches

TEST(Explorer, FindsAPlantedFailureWithExactlyItsPreemptions) {
    ASSERT_TRUE(registered);
    Target planted = Find("test_planted");
    explore::Limits limits;
    limits.maxPreemptions = 3;
    explore::Report report = explore::SearchBounded(planted, Settings(), limits, Workers, nullptr);
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.first.failure, Failure::Assertion);
    EXPECT_EQ(report.first.schedule.preemptions.size(), 2u)
        << ScheduleString(report.first.schedule);
    EXPECT_EQ(report.completedBound, 1); // every schedule with one preemption holds
    EXPECT_NE(report.first.message.find("tests/explore_fixtures.cc"), std::string::npos)
        << report.first.message;
}

// A search of one worker passes its jobs and answers as values; text is
// only for the pipes to worker processes, which two workers have.
TEST(Explorer, OneWorkersSearchWritesNoJobOrAnswerAsText) {
    Target counter = Find("counter_broken");
    explore::Limits limits;
    limits.maxPreemptions = 2;
    limits.runs = 300;
    for (bool pct : {false, true}) {
        long before = explore::TextConversions();
        explore::Report bounded = explore::SearchBounded(counter, Settings(), limits, 1, nullptr);
        explore::Report random =
            explore::SearchRandom(counter, Settings(), limits, 1, nullptr, pct);
        EXPECT_TRUE(bounded.found && random.found) << "pct " << pct;
        EXPECT_EQ(explore::TextConversions(), before) << "pct " << pct;
        explore::SearchRandom(counter, Settings(), limits, 2, nullptr, pct);
        EXPECT_GT(explore::TextConversions(), before) << "pct " << pct;
    }
}

TEST(Explorer, TheSameSearchGivesTheSameAnswer) {
    Target planted = Find("test_planted");
    explore::Limits limits;
    limits.maxPreemptions = 3;
    explore::Report once = explore::SearchBounded(planted, Settings(), limits, Workers, nullptr);
    explore::Report again = explore::SearchBounded(planted, Settings(), limits, 1, nullptr);
    EXPECT_EQ(once.first.schedule, again.first.schedule);
    EXPECT_EQ(once.first.runsBefore, again.first.runsBefore);

    Target counter = Find("counter_broken");
    limits.runs = 2000;
    explore::Report random =
        explore::SearchRandom(counter, Settings(), limits, Workers, nullptr, false);
    explore::Report randomAgain =
        explore::SearchRandom(counter, Settings(), limits, 1, nullptr, false);
    ASSERT_TRUE(random.found);
    EXPECT_EQ(random.first.schedule, randomAgain.first.schedule);
    explore::Report pct =
        explore::SearchRandom(counter, Settings(), limits, Workers, nullptr, true);
    explore::Report pctAgain = explore::SearchRandom(counter, Settings(), limits, 2, nullptr, true);
    ASSERT_TRUE(pct.found);
    EXPECT_EQ(pct.first.schedule, pctAgain.first.schedule);
}

// The hand count of the tiny program's schedules. With no preemption, the
// one choice point is tick 20: "main" forks the thread and, turning
// interrupts back on, finds it ready. Preempted there, the thread starts
// at tick 30, where "main" is ready: a choice point again. Preempted there
// in turn, "main" resumes at tick 40 with the thread ready. So at most K
// preemptions give K + 1 schedules: none, {20}, {20, 30}, {20, 30, 40}...
TEST(Explorer, CountsATinyProgramsSchedulesAsByHand) {
    Target tiny = Find("test_tiny");
    for (int bound = 0; bound <= 3; bound++) {
        explore::Limits limits;
        limits.maxPreemptions = bound;
        explore::Report report = explore::SearchBounded(tiny, Settings(), limits, Workers, nullptr);
        EXPECT_FALSE(report.found);
        EXPECT_EQ(report.completedBound, bound);
        EXPECT_EQ(report.schedulesWithinBound, bound + 1) << "bound " << bound;
    }
    Outcome none = explore::RunSchedule(tiny, Schedule{0, {}}, Settings());
    ASSERT_EQ(none.choices.size(), 1u);
    EXPECT_EQ(none.choices[0], 20);
}

// The kernel's state is hashed only for a search that asks for it; one that
// does counts it, exactly while the states are few.
TEST(Explorer, CountsStatesOnlyWhenAsked) {
    Target relay = Find("test_relay");
    explore::Limits limits;
    EXPECT_EQ(explore::SearchBounded(relay, Settings(), limits, Workers, nullptr).states, -1);
    EXPECT_TRUE(explore::RunSchedule(relay, Schedule{0, {}}, Settings()).stateHashes.empty());
    limits.countStates = true;
    explore::Report counted = explore::SearchBounded(relay, Settings(), limits, Workers, nullptr);
    EXPECT_GT(counted.states, 1);
    EXPECT_EQ(counted.states, explore::SearchBounded(relay, Settings(), limits, 1, nullptr).states);
}

TEST(Explorer, NamesADeadlocksCycle) {
    Target crossed = Find("test_crossed");
    explore::Limits limits;
    explore::Report report = explore::SearchBounded(crossed, Settings(), limits, Workers, nullptr);
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.first.failure, Failure::Deadlock);
    EXPECT_EQ(report.first.schedule.preemptions.size(), 1u);
    EXPECT_EQ(report.first.message, "#1 \"alice\" waits for lock \"right\", held by #2 \"bob\"; "
                                    "#2 \"bob\" waits for lock \"left\", held by #1 \"alice\"");
}

TEST(Explorer, CallsARunPastItsBudgetALivelock) {
    Settings settings;
    settings.tickBudget = 2000;
    Outcome spun = explore::RunSchedule(Find("test_spinner"), Schedule{0, {}}, settings);
    EXPECT_EQ(spun.failure, Failure::Livelock);
    EXPECT_NE(spun.message.find("#1 \"spinner\" on the processor"), std::string::npos)
        << spun.message;
}

// The run ends in the kernel's words, not in an assertion on its tables.
TEST(Explorer, SaysWhyARunWithTooManyThreadsEnded) {
    Settings settings;
    settings.tickBudget = 10000000; // each fork takes a few ticks
    Outcome crowded = explore::RunSchedule(Find("test_crowd"), Schedule{0, {}}, settings);
    EXPECT_EQ(crowded.failure, Failure::Assertion);
    EXPECT_EQ(crowded.message,
              "Thread \"crowd\" is one too many: more than 16,384 threads at once");
}

TEST(Explorer, NamesADeadlockCycleOfThreeThreads) {
    explore::Report report =
        explore::SearchBounded(Find("test_ring"), Settings(), explore::Limits(), Workers, nullptr);
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.first.failure, Failure::Deadlock);
    EXPECT_EQ(report.first.schedule.preemptions.size(), 2u);
    EXPECT_EQ(report.first.message,
              "#1 \"holder\" waits for lock \"ring 1\", held by #2 \"holder\"; "
              "#2 \"holder\" waits for lock \"ring 2\", held by #3 \"holder\"; "
              "#3 \"holder\" waits for lock \"ring 0\", held by #1 \"holder\"");
}

// While the worker works alone, the only choice points are the ticks where
// the sleeper falls due: one preemption there breaks the program.
TEST(Explorer, ATickWhereASleeperFallsDueIsAChoicePoint) {
    Target napper = Find("test_napper");
    EXPECT_EQ(explore::RunSchedule(napper, Schedule{0, {}}, Settings()).failure, Failure::None);
    explore::Limits limits;
    limits.maxPreemptions = 1;
    explore::Report report = explore::SearchBounded(napper, Settings(), limits, Workers, nullptr);
    ASSERT_TRUE(report.found);
    EXPECT_EQ(report.first.failure, Failure::Assertion);
    EXPECT_EQ(report.first.schedule.preemptions.size(), 1u);
}

// The window's failure takes one priority change, which depth 2 makes and
// depth 1 must not.
TEST(Explorer, TheRandomPrioritySearchMakesOneChangeFewerThanItsDepth) {
    Target planted = Find("test_window");
    for (auto [depth, found] : {std::pair{1, false}, std::pair{2, true}}) {
        explore::Limits limits;
        limits.depth = depth;
        limits.runs = 3000;
        explore::Report report =
            explore::SearchRandom(planted, Settings(), limits, Workers, nullptr, true);
        EXPECT_EQ(report.found, found) << "depth " << depth;
    }
}

// Dispatches, each the thread and the busy clock it came at, as a test's
// observer sees them.
using Dispatches = std::vector<std::pair<int32_t, int32_t>>;
Dispatches seen;

void NoteDispatch(const Event &event) {
    if (event.kind == EventKind::ThreadDispatched)
        seen.push_back({event.thread, stats->totalTicks - stats->idleTicks});
}

// Two runs have the same signature exactly when they dispatch the same
// threads in the same order at the same places. Among the relay's
// schedules are runs that dispatch the same threads as often in another
// order, and runs in the same order at other places: a signature that
// ignores either tells them apart no more.
TEST(Explorer, AnInterleavingsSignatureHashesItsDispatchesInOrderAndWhereTheyFall) {
    Target relay = Find("test_relay");
    Settings settings;
    settings.alsoObserve = NoteDispatch;
    std::map<Dispatches, std::set<uint64_t>> signatures;
    std::vector<Schedule> level{Schedule{0, {}}};
    for (int bound = 0; bound <= 3; bound++) {
        std::vector<Schedule> next;
        for (const Schedule &schedule : level) {
            seen.clear();
            Outcome outcome = explore::RunSchedule(relay, schedule, settings);
            signatures[seen].insert(outcome.signature);
            int32_t last = schedule.preemptions.empty() ? 0 : schedule.preemptions.back();
            for (int32_t tick : outcome.choices)
                if (tick > last) {
                    next.push_back(schedule);
                    next.back().preemptions.push_back(tick);
                }
        }
        level = next;
    }
    std::set<uint64_t> distinct;
    std::map<std::vector<int32_t>, int> orders;     // the threads in turn: how many runs
    std::map<std::vector<int32_t>, int> threadSets; // the threads, sorted
    for (const auto &[dispatches, each] : signatures) {
        EXPECT_EQ(each.size(), 1u) << "one sequence of dispatches, one signature";
        distinct.insert(each.begin(), each.end());
        std::vector<int32_t> threads;
        for (const auto &dispatch : dispatches)
            threads.push_back(dispatch.first);
        orders[threads]++;
        std::sort(threads.begin(), threads.end());
        threadSets[threads]++;
    }
    EXPECT_EQ(distinct.size(), signatures.size()) << "distinct dispatches, distinct signatures";
    EXPECT_LT(orders.size(), signatures.size()) << "some runs differ only in where";
    EXPECT_LT(threadSets.size(), orders.size()) << "some runs differ only in the order";
}

// However few schedules of a bound the search keeps (down to one: depth
// first from the schedule without preemptions), on any number of workers,
// it finds the same failure and counts the same schedules.
TEST(Explorer, ABoundedSearchKeepingFewSchedulesFindsAndCountsTheSame) {
    for (auto [name, bound] : {std::pair{"test_planted", 3}, std::pair{"counter_broken", 2},
                               std::pair{"philosophers", 2}, std::pair{"test_relay", 3}}) {
        Target target = Find(name);
        explore::Limits limits;
        limits.maxPreemptions = bound;
        explore::Report kept = explore::SearchBounded(target, Settings(), limits, Workers, nullptr);
        limits.keptSchedules = 1;
        for (int workers : {1, Workers}) {
            explore::Report deep =
                explore::SearchBounded(target, Settings(), limits, workers, nullptr);
            EXPECT_EQ(deep.found, kept.found) << name;
            EXPECT_EQ(deep.first.schedule, kept.first.schedule) << name;
            EXPECT_EQ(deep.completedBound, kept.completedBound) << name;
            EXPECT_EQ(deep.schedulesWithinBound, kept.schedulesWithinBound) << name;
            EXPECT_EQ(deep.schedules, kept.schedules) << name;
            EXPECT_EQ(deep.interleavings, kept.interleavings) << name;
            EXPECT_EQ(deep.preemptionsAtLine, kept.preemptionsAtLine) << name;
            EXPECT_GE(deep.runs, deep.schedules) << name; // the kept ones are run again
        }
    }
}

// The seeds search runs every seed, failing or not, and counts the same on
// any number of workers.
TEST(Explorer, TheSeedsSearchRunsEverySeedPastTheFailingOnes) {
    Target counter = Find("counter_broken");
    explore::Report many = explore::SearchSeeds(counter, Settings(), Workers, nullptr);
    explore::Report one = explore::SearchSeeds(counter, Settings(), 1, nullptr);
    for (const explore::Report *report : {&one, &many}) {
        EXPECT_EQ(report->runs, 65536);
        EXPECT_EQ(report->stoppedBy, explore::Stop::None);
        EXPECT_EQ(report->failingSeeds, one.failingSeeds);
        EXPECT_EQ(report->someFailingSeeds, one.someFailingSeeds);
        EXPECT_EQ(report->first.schedule, one.first.schedule);
    }
    EXPECT_TRUE(one.found);
    EXPECT_GT(one.failingSeeds, 1000);
    EXPECT_EQ(one.someFailingSeeds.size(), 10u);
    EXPECT_EQ(one.someFailingSeeds.front(), one.first.schedule.seed);
}

// ---------------------------------------------------------------- limits

// The workers run ahead of the answers the parent has taken, yet a run
// limit stops the search at the same run, with the same counts, on any
// number of workers.
TEST(Explorer, ARunLimitStopsTheSearchAtTheSameRunOnAnyNumberOfWorkers) {
    Target philosophers = Find("philosophers");
    explore::Limits limits;
    limits.maxPreemptions = 3;
    limits.runs = 5000;
    limits.keptSchedules = 1;
    explore::Report one = explore::SearchBounded(philosophers, Settings(), limits, 1, nullptr);
    explore::Report many =
        explore::SearchBounded(philosophers, Settings(), limits, Workers, nullptr);
    for (const explore::Report *report : {&one, &many}) {
        EXPECT_EQ(report->runs, 5000);
        EXPECT_EQ(report->stoppedBy, explore::Stop::Runs);
        EXPECT_EQ(report->schedules, one.schedules);
        EXPECT_EQ(report->completedBound, one.completedBound);
        EXPECT_EQ(report->preemptionsAtLine, one.preemptionsAtLine);
        EXPECT_EQ(report->interleavings, one.interleavings);
    }
    EXPECT_EQ(explore::Searched(many), "stopped by the run limit after 5,000 runs; every schedule "
                                       "with at most 1 preemption was run (" +
                                           std::to_string(many.schedulesWithinBound) +
                                           " schedules)");

    limits.runs = 1000;
    explore::Report random =
        explore::SearchRandom(philosophers, Settings(), limits, Workers, nullptr, false);
    EXPECT_EQ(random.runs, 1000);
    EXPECT_EQ(explore::Searched(random), "stopped by the run limit after 1,000 runs");
}

// The time limit stops a search within a run of it; the memory limit stops
// one whose runs leak before its workers grow much past their share.
TEST(Explorer, TimeAndMemoryLimitsStopTheSearchAndSaySo) {
    Target menu = Find("1");
    explore::Limits limits;
    limits.maxPreemptions = 6;
    limits.seconds = 0.2;
    explore::Report timed = explore::SearchBounded(menu, Settings(), limits, Workers, nullptr);
    EXPECT_EQ(timed.stoppedBy, explore::Stop::Time);
    EXPECT_TRUE(timed.StoppedByLimit());
    EXPECT_LT(timed.seconds, 2.0); // within a run of the limit, however loaded the machine
    EXPECT_EQ(explore::Searched(timed).rfind("stopped by the time limit after ", 0), 0u)
        << explore::Searched(timed);

    limits.seconds = 0;
    limits.memoryMB = 64;
    explore::Report small =
        explore::SearchBounded(Find("test_leaky"), Settings(), limits, Workers, nullptr);
    EXPECT_EQ(small.stoppedBy, explore::Stop::Memory);
    EXPECT_EQ(explore::Searched(small).rfind("stopped by the memory limit after ", 0), 0u)
        << explore::Searched(small);
}

// Without fresh runs to tell a run that kills its process from an outsider,
// every dead worker is replaced, and workers that keep dying stop the
// search rather than have it start them for ever.
TEST(Explorer, WorkersThatKeepDyingEndTheSearchWithAReport) {
    explore::Report report = explore::SearchBounded(Find("test_killed"), Settings(),
                                                    explore::Limits(), Workers, nullptr);
    EXPECT_EQ(report.stoppedBy, explore::Stop::WorkerDied);
    EXPECT_FALSE(report.StoppedByLimit());
    EXPECT_FALSE(report.found);
    EXPECT_EQ(report.workersReplaced, 4); // the fifth loss is one too many
    EXPECT_NE(report.trouble.find("workers keep dying"), std::string::npos) << report.trouble;
    EXPECT_NE(report.trouble.find("killed by signal 9 (SIGKILL)"), std::string::npos)
        << report.trouble;
}

// How a process ended, in words and compared: a signal's core dump does
// not make it another end, nor does an exit status equal a signal's number.
TEST(Explorer, SaysHowAProcessEndedAndWhetherTwoEndedTheSame) {
    struct Case {
        int status;
        const char *words;
    };
    for (Case each : {Case{W_EXITCODE(0, SIGKILL), "killed by signal 9 (SIGKILL)"},
                      Case{W_EXITCODE(0, SIGSEGV) | WCOREFLAG, "killed by signal 11 (SIGSEGV)"},
                      Case{W_EXITCODE(0, SIGUSR1), "killed by signal 10"},
                      Case{W_EXITCODE(3, 0), "ended with status 3"}})
        EXPECT_EQ(explore::HowItEnded(each.status), each.words);
    EXPECT_TRUE(explore::EndsTheSame(W_EXITCODE(0, SIGSEGV), W_EXITCODE(0, SIGSEGV) | WCOREFLAG));
    EXPECT_TRUE(explore::EndsTheSame(W_EXITCODE(3, 0), W_EXITCODE(3, 0)));
    EXPECT_FALSE(explore::EndsTheSame(W_EXITCODE(9, 0), W_EXITCODE(0, SIGKILL)));
    EXPECT_FALSE(explore::EndsTheSame(W_EXITCODE(0, SIGKILL), W_EXITCODE(0, SIGSEGV)));
    EXPECT_FALSE(explore::EndsTheSame(W_EXITCODE(0, 0), W_EXITCODE(1, 0)));
}

// Distinct hashes are counted exactly while few, and within a few percent
// beyond, through the line a worker sends them on and a merge.
TEST(Explorer, CountsDistinctHashesExactlyWhileFewAndCloselyBeyond) {
    std::mt19937_64 random(7);
    std::vector<uint64_t> hashes(200000);
    for (uint64_t &hash : hashes)
        hash = random();
    explore::DistinctCounter few;
    for (int twice = 0; twice < 2; twice++)
        for (size_t i = 0; i < 1000; i++)
            few.Insert(hashes[i]);
    explore::DistinctCounter again = explore::DistinctCounter::FromText(few.Text());
    EXPECT_TRUE(again.Exact());
    EXPECT_EQ(again.Count(), 1000);

    explore::DistinctCounter first, second;
    for (size_t i = 0; i < hashes.size(); i++)
        (i < 120000 ? first : second).Insert(hashes[i]);
    for (size_t i = 100000; i < 120000; i++)
        second.Insert(hashes[i]); // seen by both
    explore::DistinctCounter merged = explore::DistinctCounter::FromText(first.Text());
    merged.Merge(explore::DistinctCounter::FromText(second.Text()));
    EXPECT_FALSE(merged.Exact());
    EXPECT_NEAR(merged.Count(), 200000, 200000 * 0.05);
}

// The first few hashes, kept before a table is made, count the same as the
// set grows past them, met again, merged and sent on, the hash 0 included.
TEST(Explorer, CountsAFewHashesAsTheSetGrowsPastThem) {
    for (long distinct = 0; distinct <= 9; distinct++) {
        explore::DistinctCounter counter;
        for (int round = 0; round < 3; round++)
            for (long i = 0; i < distinct; i++)
                counter.Insert(static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull);
        explore::DistinctCounter merged;
        merged.Merge(counter);
        merged.Merge(counter);
        EXPECT_EQ(counter.Count(), distinct);
        EXPECT_EQ(merged.Count(), distinct);
        EXPECT_EQ(explore::DistinctCounter::FromText(counter.Text()).Count(), distinct);
    }
}

// ---------------------------------------------------------------- shrinking

// Every schedule a random search finds, shrunk, can lose no preemption and
// move none to the choice point before it while it still fails.
TEST(Explorer, ShrinkingAlwaysEndsOneMinimal) {
    for (const char *name : {"counter_broken", "buffer_broken", "test_planted"}) {
        Target target = Find(name);
        for (uint32_t seed = 1; seed <= 6; seed++) {
            explore::Limits limits;
            limits.runs = 3000;
            limits.seed = seed;
            explore::Report report =
                explore::SearchRandom(target, Settings(), limits, Workers, nullptr, false);
            if (!report.found)
                continue;
            long runs = 0;
            Schedule small = explore::Shrink(target, Settings(), report.first.schedule,
                                             report.first.failure, &runs);
            EXPECT_LE(small.preemptions.size(), report.first.schedule.preemptions.size());
            EXPECT_EQ(explore::RunSchedule(target, small, Settings()).failure,
                      report.first.failure);
            for (size_t i = 0; i < small.preemptions.size(); i++) {
                Schedule fewer = small;
                fewer.preemptions.erase(fewer.preemptions.begin() + static_cast<long>(i));
                EXPECT_NE(explore::RunSchedule(target, fewer, Settings()).failure,
                          report.first.failure)
                    << name << ": " << ScheduleString(small) << " without its preemption " << i;
                Schedule prefix = small;
                prefix.preemptions.resize(i);
                int32_t lower = i > 0 ? small.preemptions[i - 1] : 0, earlier = -1;
                for (int32_t tick : explore::RunSchedule(target, prefix, Settings()).choices)
                    if (tick > lower && tick < small.preemptions[i])
                        earlier = tick;
                if (earlier < 0)
                    continue;
                Schedule moved = small;
                moved.preemptions[i] = earlier;
                EXPECT_NE(explore::RunSchedule(target, moved, Settings()).failure,
                          report.first.failure)
                    << name << ": " << ScheduleString(small) << " with preemption " << i
                    << " moved to " << earlier;
            }
        }
    }
}

// ---------------------------------------------------------------- replay

TEST(Explorer, AReplayPrintsTheRunByteForByte) {
    Target counter = Find("counter_broken");
    explore::Limits limits;
    explore::Report report = explore::SearchBounded(counter, Settings(), limits, Workers, nullptr);
    ASSERT_TRUE(report.found);
    Outcome first = explore::RunSchedule(counter, report.first.schedule, Settings());
    for (int i = 0; i < 3; i++) {
        Outcome again = explore::RunSchedule(counter, report.first.schedule, Settings());
        EXPECT_EQ(again.run.out, first.run.out);
        EXPECT_EQ(again.run.err, first.run.err);
        EXPECT_EQ(again.signature, first.signature);
    }
#ifdef BOBBIN_PROGRAMS_DIR
    // The program itself, given the schedule's file.
    char path[] = "/tmp/bobbin-schedule-XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    std::string text = ScheduleFileText(ScheduleFile{"counter_broken", {}, report.first.schedule});
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    harness::Outcome process =
        harness::RunCommand({BOBBIN_PROGRAMS_DIR "/counter_broken", "--schedule", path});
    unlink(path);
    EXPECT_EQ(process.out, first.run.out);
    EXPECT_TRUE(process.exitedWith(1)) << process.describe();
#endif
}

TEST(Explorer, ReadsAndWritesScheduleFiles) {
    ScheduleFile file{"4", {"-d", "p"}, Schedule{12, {570, 880}}};
    ScheduleFile read;
    std::string error;
    ASSERT_TRUE(ParseScheduleFile(ScheduleFileText(file), &read, &error)) << error;
    EXPECT_EQ(read.program, "4");
    EXPECT_EQ(read.flags, file.flags);
    EXPECT_EQ(read.schedule, file.schedule);
    for (const char *bad :
         {"program 4\n", "schedule seed 1: 5\n", "program 4\nschedule seed x: 5\n",
          "program 4\nschedule seed 1: 9 5\n", "program 4\nfrobnicate\n"})
        EXPECT_FALSE(ParseScheduleFile(bad, &read, &error)) << bad;
}

// ---------------------------------------------------------------- JSON

// Valid() is a small JSON reader that says whether text is one JSON value.
struct Json {
    const std::string &text;
    size_t at = 0;
    void Space() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            at++;
    }
    bool Eat(char c) {
        Space();
        if (at < text.size() && text[at] == c) {
            at++;
            return true;
        }
        return false;
    }
    bool String() {
        if (!Eat('"'))
            return false;
        while (at < text.size() && text[at] != '"')
            at += text[at] == '\\' ? 2 : 1;
        return Eat('"');
    }
    bool Value() {
        Space();
        if (at >= text.size())
            return false;
        char c = text[at];
        if (c == '{') {
            at++;
            if (Eat('}'))
                return true;
            do {
                if (!String() || !Eat(':') || !Value())
                    return false;
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[') {
            at++;
            if (Eat(']'))
                return true;
            do {
                if (!Value())
                    return false;
            } while (Eat(','));
            return Eat(']');
        }
        if (c == '"')
            return String();
        size_t start = at;
        while (at < text.size() && (std::isalnum(static_cast<unsigned char>(text[at])) ||
                                    text[at] == '-' || text[at] == '.' || text[at] == '+'))
            at++;
        std::string word = text.substr(start, at - start);
        return word == "true" || word == "false" || word == "null" ||
               (!word.empty() &&
                (std::isdigit(static_cast<unsigned char>(word[0])) || word[0] == '-'));
    }
    bool Whole() {
        bool ok = Value();
        Space();
        return ok && at == text.size();
    }
};

#ifdef BOBBIN_EXPLORE_EXE
TEST(Explorer, ItsJsonReportParses) {
    for (const char *name : {"counter_broken", "counter"}) {
        harness::Outcome run =
            harness::RunCommand({BOBBIN_EXPLORE_EXE, name, "--json", "--no-timer-check", "--jobs",
                                 "2", "--seconds", "1", "--out", "/dev/null"});
        EXPECT_TRUE(run.exitedWith(std::string(name) == "counter" ? 0 : 1)) << run.describe();
        Json json{run.out};
        EXPECT_TRUE(json.Whole()) << run.out;
        EXPECT_NE(run.out.find("\"program\": \"" + std::string(name) + "\""), std::string::npos);
    }
}
#endif

} // namespace

// FirstChoices: preempts at the first `count` choice points, then never.
struct FirstChoices : explore::Decider {
    explicit FirstChoices(int count) : left(count) {}
    bool Preempt(int32_t, int32_t, int32_t) override { return left-- > 0; }
    int left;
};

// A thread preempted as soon as it runs again, thousands of times in a row,
// never nests one preemption in another on its stack (each used to leave a
// tick and a Yield open under the next, until the stack overflowed).
TEST(Explorer, PreemptionsInARowNeverNestOnAThreadsStack) {
    ASSERT_TRUE(registered);
    // Each of these preempts the thread that the one before let run, at
    // the very tick it runs again: no thread makes a step in between.
    FirstChoices inARow(3000);
    explore::Schedule made;
    Outcome run = explore::RunDecided(Find("test_marathon"), 0, inARow, Settings(), &made);
    EXPECT_EQ(run.failure, Failure::None) << run.message;
    EXPECT_EQ(made.preemptions.size(), 3000u);
}

// A run of the explorer's sets the run's context to its own liking,
// observer, trace lines and call tracking included; the menu program or a
// timeline run after it must find the process's defaults, told or not.
TEST(Explorer, LeavesTheRunContextAtItsDefaults) {
    Target target;
    ASSERT_TRUE(explore::FindTarget("counter_broken", &target));
    for (bool story : {false, true}) {
        Settings settings;
        settings.story = story;
        Outcome told = explore::RunSchedule(target, Schedule{0, {80}}, settings);
        ASSERT_EQ(told.preempted.size(), 1u) << "story " << story;
        const bobbin::RunContext &context = bobbin::runContext, defaults;
        EXPECT_EQ(context.observer, defaults.observer) << "story " << story;
        EXPECT_EQ(context.observeTraces, defaults.observeTraces) << "story " << story;
        EXPECT_EQ(context.observeTicks, defaults.observeTicks) << "story " << story;
        EXPECT_EQ(context.trackKernelCalls, defaults.trackKernelCalls) << "story " << story;
        EXPECT_EQ(context.timerDriver.comesAt, defaults.timerDriver.comesAt) << "story " << story;
        EXPECT_EQ(context.watched, defaults.watched) << "story " << story;
    }
}
