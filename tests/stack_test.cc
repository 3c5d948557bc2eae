// stack_test.cc -- overflowing a thread's stack: the guard page stops it at
// once with the thread's name, the guard word still catches a write to the
// lowest word when the thread leaves the processor, and other faults are
// left alone. And the areas themselves: kept for the next threads, given
// back on demand, limited in number, and checked when they come back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/kernel.h"
#include "threads/stackarea.h"
#include "threads/synch.h"
#include "threads/system.h"

using namespace bobbin;

namespace {

// keepGoing is always true; the compiler cannot know it, so the recursion
// below is no provable endless loop.
volatile bool keepGoing = true;

int Recurse(int depth) {
    volatile char frame[256];
    frame[0] = static_cast<char>(depth);
    if (!keepGoing)
        return frame[0];
    return Recurse(depth + 1) + frame[0];
}

void RecurseForever(intptr_t) { Recurse(0); }

void Nothing(intptr_t) {}

// ExpectOverflowIn() checks that a run was stopped by the guard page of the
// thread named owner: its message alone on standard error, then an abort.
void ExpectOverflowIn(const harness::Outcome &run, const std::string &owner) {
    EXPECT_TRUE(run.killedBy(SIGABRT)) << run.describe();
    EXPECT_EQ(run.err, "Stack overflow in thread \"" + owner + "\"\n");
}

TEST(StackOverflow, EndlessRecursionIsStoppedByTheGuardPage) {
    harness::Outcome run = harness::RunKernel({}, [] {
        harness::Spawn("deep", RecurseForever, 0);
        harness::Spawn("bystander", Nothing, 0);
    });
    ExpectOverflowIn(run, "deep");
}

// WideFrame() takes a frame larger than the whole stack at once: its
// lowest byte lies beyond the guard page, which only the build's probing of
// every page of a large frame, on its way down, can still reach first.
void WideFrame(intptr_t) {
    volatile char frame[5 * ThreadStackWords];
    frame[0] = 1;
    keepGoing = frame[0] == 1;
}

TEST(StackOverflow, AFrameWiderThanTheStackIsStoppedByTheGuardPage) {
    harness::Outcome run = harness::RunKernel({}, [] { harness::Spawn("wide", WideFrame, 0); });
    ExpectOverflowIn(run, "wide");
}

TEST(StackOverflow, ReusedAreaNamesItsNewOwner) {
    harness::Outcome run = harness::RunKernel({}, [] {
        // "before" runs, finishes and is deleted when "main" resumes, so its
        // area goes back to be taken by "after".
        harness::Spawn("before", Nothing, 0);
        currentThread->Yield();
        harness::Spawn("after", RecurseForever, 0);
    });
    ExpectOverflowIn(run, "after");
}

// A write to a stack's lowest word is no fault the guard page sees: the
// guard word there catches it when the thread next leaves the processor,
// whichever way it leaves.
void Smash() {
    currentThread->stackBase()[0] = 0;
    std::printf("smashed\n");
    std::fflush(stdout);
}

Semaphore *never;

struct GuardWordCase {
    const char *label;
    void (*body)(intptr_t);
};

void PrintTo(const GuardWordCase &c, std::ostream *os) { *os << c.label; }

class GuardWordDeathTest : public ::testing::TestWithParam<GuardWordCase> {};

TEST_P(GuardWordDeathTest, AnOverwrittenGuardWordFailsItsAssertionWhenTheThreadLeaves) {
    harness::Outcome run = harness::RunKernel({}, [] {
        never = new Semaphore("never", 0);
        harness::Spawn("smasher", GetParam().body, 0);
        harness::Spawn("bystander", Nothing, 0);
    });
    harness::ExpectAssertion(run, "threads/thread.cc");
    EXPECT_NE(run.out.find("smashed\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("survived"), std::string::npos) << run.out;
}

INSTANTIATE_TEST_SUITE_P(Ways, GuardWordDeathTest,
                         ::testing::Values(GuardWordCase{"yield",
                                                         [](intptr_t) {
                                                             Smash();
                                                             currentThread->Yield();
                                                             std::printf("survived\n");
                                                         }},
                                           GuardWordCase{"block",
                                                         [](intptr_t) {
                                                             Smash();
                                                             never->P();
                                                         }},
                                           GuardWordCase{"finish", [](intptr_t) { Smash(); }}),
                         [](const ::testing::TestParamInfo<GuardWordCase> &info) {
                             return info.param.label;
                         });

void WriteThroughNull(intptr_t) {
    volatile int *nowhere = nullptr;
    *nowhere = 1;
}

TEST(StackOverflow, OtherFaultsAreNoOverflow) {
    harness::Outcome run =
        harness::RunKernel({}, [] { harness::Spawn("careless", WriteThroughNull, 0); });
    EXPECT_FALSE(run.exitedWith(0)) << run.describe();
    EXPECT_FALSE(run.killedBy(SIGABRT)) << run.describe();
    EXPECT_EQ(run.err.find("Stack overflow"), std::string::npos) << run.err;
}

// Many areas taken and given back in a random order: each guard page still
// names the owner of the area above it, never a former one. An area starts
// within the page above its guard page, a colour's worth of bytes in.
TEST(StackArea, EveryGuardPageNamesItsOwner) {
    harness::Outcome run = harness::RunScenario([] {
        std::mt19937 random(4);
        static std::vector<std::string> names;
        for (int i = 0; i < 1000; i++)
            names.push_back("area " + std::to_string(i));
        std::vector<std::pair<uint32_t *, int>> areas;
        for (int i = 0; i < 1000; i++) {
            if (!areas.empty() && random() % 3 == 0) {
                size_t victim = random() % areas.size();
                FreeStackArea(areas[victim].first);
                areas.erase(areas.begin() + static_cast<long>(victim));
            }
            uint32_t *area = AllocateStackArea(names[i].c_str());
            area[0] = area[ThreadStackWords - 1] = 0x5a5a5a5a; // the whole area is ours
            areas.push_back({area, i});
        }
        auto [area, owner] = areas[areas.size() / 2];
        std::fprintf(stderr, "expect \"area %d\"\n", owner);
        uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        uintptr_t start = reinterpret_cast<uintptr_t>(area) & ~(page - 1);
        *reinterpret_cast<uint32_t *>(start) = 0; // below the area, but not yet its guard
        volatile uint32_t *guard = reinterpret_cast<uint32_t *>(start) - 1;
        *guard = 0;
    });
    EXPECT_TRUE(run.killedBy(SIGABRT)) << run.describe();
    size_t quote = run.err.find('"');
    ASSERT_NE(quote, std::string::npos) << run.err;
    std::string owner = run.err.substr(quote, run.err.find('\n') - quote);
    EXPECT_EQ(run.err.substr(run.err.find('\n') + 1), "Stack overflow in thread " + owner + "\n")
        << run.err;
}

// Rounds of the same threads, the way runs of a program would fork them: a
// second round finds every area the first gave back and prepares none, and
// no area is left in use after either. Released, the areas are prepared
// anew, and where they were is one mapping of the host's again.
int finished = 0;
uintptr_t lowest = UINTPTR_MAX, highest = 0; // the areas' addresses

void YieldThenFinish(intptr_t) {
    uintptr_t area = reinterpret_cast<uintptr_t>(currentThread->stackBase());
    lowest = std::min(lowest, area);
    highest = std::max(highest, area);
    currentThread->Yield();
    finished++;
}

void ForkARound() {
    static int rounds = 0;
    rounds++;
    for (int i = 0; i < 100; i++)
        harness::Spawn("partner", YieldThenFinish, 0);
    while (finished < 100 * rounds)
        currentThread->Yield();
    std::printf("in use %zu, prepared %zu\n", StackAreasInUse(), StackAreasPrepared());
}

// MappingsOver() counts the host's mappings that hold any of [from, to].
int MappingsOver(uintptr_t from, uintptr_t to) {
    std::ifstream maps("/proc/self/maps");
    int count = 0;
    std::string line;
    while (std::getline(maps, line)) {
        size_t dash = line.find('-');
        uintptr_t start = std::stoull(line.substr(0, dash), nullptr, 16);
        uintptr_t end = std::stoull(line.substr(dash + 1), nullptr, 16);
        count += start <= to && from < end;
    }
    return count;
}

TEST(StackArea, LaterRoundsOfThreadsReuseTheAreasOfTheFirstUntilReleased) {
    harness::Outcome run = harness::RunKernel({}, [] {
        ForkARound();
        ForkARound();
        ReleaseStackAreas();
        std::printf("released: prepared %zu, %d mapping\n", StackAreasPrepared(),
                    MappingsOver(lowest, highest));
        ForkARound();
    });
    EXPECT_EQ(harness::PrintedBeforeEnding(run), "in use 0, prepared 100\n"
                                                 "in use 0, prepared 100\n"
                                                 "released: prepared 0, 1 mapping\n"
                                                 "in use 0, prepared 100\n");
}

TEST(StackArea, OneAreaPastTheLimitEndsTheRunSayingWhy) {
    harness::Outcome run = harness::RunScenario([] {
        for (size_t i = 0; i < MaxStackAreas; i++)
            AllocateStackArea("many");
        std::printf("in use %zu\n", StackAreasInUse());
        std::fflush(stdout);
        AllocateStackArea("one too many");
    });
    EXPECT_TRUE(run.killedBy(SIGABRT)) << run.describe();
    EXPECT_EQ(run.err,
              "Thread \"one too many\" is one too many: more than 16,384 threads at once\n");
    EXPECT_EQ(run.out, "in use " + std::to_string(MaxStackAreas) + "\n");
}

// An area given back twice, or a pointer that is no area's start, would put
// one slot on the free stack twice, or a wrong one: two threads would share
// a stack. Released while in use, an area would vanish under its thread.
class StackAreaMisuseDeathTest : public ::testing::TestWithParam<harness::Misuse> {};

TEST_P(StackAreaMisuseDeathTest, StopsWithTheAssertionMessage) {
    harness::Outcome run = harness::RunScenario(GetParam().body);
    harness::ExpectAssertion(run, "threads/stackarea.cc");
}

INSTANTIATE_TEST_SUITE_P(
    Kernel, StackAreaMisuseDeathTest,
    ::testing::Values(harness::Misuse{"free_twice",
                                      [] {
                                          uint32_t *area = AllocateStackArea("once");
                                          FreeStackArea(area);
                                          FreeStackArea(area);
                                      }},
                      harness::Misuse{"free_inside_an_area",
                                      [] { FreeStackArea(AllocateStackArea("whole") + 1); }},
                      harness::Misuse{"release_in_use",
                                      [] {
                                          AllocateStackArea("kept");
                                          ReleaseStackAreas();
                                      }}),
    [](const ::testing::TestParamInfo<harness::Misuse> &info) { return info.param.label; });

} // namespace
