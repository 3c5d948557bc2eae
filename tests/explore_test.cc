// explore_test.cc -- the explorer: a failure planted behind exactly two
// preemptions is found with two, the same search gives the same answer,
// replays are byte for byte, shrinking ends 1-minimal, a tiny program's
// schedules are counted as by hand, a deadlock's cycle is named, and the
// JSON report parses.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "tests/kernel.h"
#include "threads/program.h"
#include "threads/replay.h"
#include "tools/explore/search.h"

using namespace bobbin;
using explore::Failure;
using explore::Outcome;
using explore::Settings;
using explore::Target;

namespace {

// ---------------------------------------------------------------- programs

// Planted: B asserts that the phase it saw is still the phase after its
// work. It can see phase 1 only if A was preempted between setting 1 and 2,
// and the phase can move under B only if B is preempted in its work: two
// preemptions, and no fewer, break it.
int phase;

void Planted() {
    phase = 0;
    harness::Spawn("A", [](intptr_t) {
        phase = 1;
        Work(10);
        phase = 2;
        Work(10);
        phase = 3;
    });
    harness::Spawn("B", [](intptr_t) {
        if (phase == 1) {
            Work(10);
            ASSERT(phase == 1);
        }
    });
}

// Tiny: one forked thread with nothing to do.
void Tiny() {
    harness::Spawn("idle", [](intptr_t) {});
}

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

const bool registered =
    RegisterProgram("test_planted", Planted) && RegisterProgram("test_tiny", Tiny) &&
    RegisterProgram("test_crossed", Crossed) && RegisterProgram("test_spinner", Spinner);

Target Find(const char *name) {
    Target target;
    EXPECT_TRUE(explore::FindTarget(name, &target)) << name;
    return target;
}

// Jobs: a few workers, so that the tests also share their work out.
constexpr int Workers = 3;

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
    EXPECT_NE(report.first.message.find("tests/explore_test.cc"), std::string::npos)
        << report.first.message;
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
    EXPECT_EQ(none.choices[0].tick, 20);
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
                for (const explore::ChoicePoint &point :
                     explore::RunSchedule(target, prefix, Settings()).choices)
                    if (point.tick > lower && point.tick < small.preemptions[i])
                        earlier = point.tick;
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
