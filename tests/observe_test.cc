// observe_test.cc -- the events an observer receives, for small fixed runs.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel.h"
#include "threads/alarm.h"
#include "threads/observe.h"
#include "threads/synch.h"
#include "threads/system.h"

using namespace bobbin;

namespace {

// Describe() is one event as "tick #thread what", the form the tests expect.
std::string Describe(const Event &e) {
    // Indexed by the numeric value of the ObjectKind, from semaphore at 1 to alarm at 4. The order
    // must follow the enum, or blocked events would name the wrong kind.
    static const char *const kinds[] = {"", "semaphore", "lock", "condition", "alarm"};
    std::string what;
    switch (e.kind) {
    case EventKind::ThreadCreated:
        what = std::string("created ") + e.threadName;
        break;
    case EventKind::ThreadReady:
        what = "ready";
        break;
    case EventKind::ThreadWoken:
        what = "woken";
        break;
    case EventKind::ThreadDispatched:
        what = "dispatched";
        break;
    case EventKind::ThreadBlocked:
        // Kind and name both appear, since a semaphore may bear the alarm's name. An alarm sleep
        // reads, for example, blocked alarm alarm until 90.
        what = std::string("blocked ") + kinds[static_cast<int>(e.objectKind)] + " " + e.objectName;
        if (e.objectKind == ObjectKind::Alarm)
            what += " until " + std::to_string(e.value);
        break;
    case EventKind::ThreadFinished:
        what = "finished";
        break;
    case EventKind::Tick:
        what = "tick";
        break;
    case EventKind::InterruptDelivered:
        // The value tells which interrupt it was; the alarm test below takes 0 as the timer. The
        // event's tick is the delivery, which can be later than due.
        what = "interrupt " + std::to_string(e.value) + " due " + std::to_string(e.due);
        break;
    case EventKind::IdleJump:
        what = "idle to " + std::to_string(e.due);
        break;
    case EventKind::Preemption:
        what = "preemption";
        break;
    case EventKind::DemoTrace:
        what = std::string("trace ") + e.text;
        // The newline has to go, because Keep prints one event per line and Observe splits the
        // output at newlines.
        if (!what.empty() && what.back() == '\n')
            what.pop_back();
        break;
    case EventKind::MachineHalt:
        what = "halt";
        break;
    case EventKind::LockAcquired:
    case EventKind::LockReleased:
        what = std::string(e.kind == EventKind::LockAcquired ? "acquired " : "released ") +
               e.objectName;
        break;
    }
    // The thread is the one the event is about, not always the one running: a V called by thread 2
    // gives 50 #1 woken.
    return std::to_string(e.tick) + " #" + std::to_string(e.thread) + " " + what;
}

// The observer of the child process: it keeps every event and prints them
// all, each line marked, when the machine halts.
std::vector<std::string> seen;

// Each event becomes text at once, so no pointer from it is kept after the call. Printing waits
// for the halt, which keeps the marked lines together. The list fills up in the child only, so
// each run starts with an empty one.
void Keep(const Event &e) {
    seen.push_back(Describe(e));
    if (e.kind == EventKind::MachineHalt)
        for (const std::string &line : seen)
            std::printf("@ %s\n", line.c_str());
}

// Observed is what a child run showed: its events, the rest it printed,
// and how it ended.
struct Observed {
    std::vector<std::string> events;
    std::string rest;
    harness::Outcome run;
};

// Observe() runs body on a fresh kernel started with args, with Keep
// installed from the start: the child inherits it.
Observed Observe(const std::vector<std::string> &args, void (*body)()) {
    Observed result;
    // Set before the child starts, so that even the creation of main at tick 0 is seen. It is
    // cleared again below, or later tests that need a kernel without an observer would get one.
    runContext.observer = Keep;
    result.run = harness::RunKernel(args, body);
    runContext.observer = nullptr;
    std::istringstream lines(result.run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match only at the start, so a mark further along
        // a line counts as ordinary output.
        if (line.rfind("@ ", 0) == 0)
            result.events.push_back(line.substr(2));
        else
            result.rest += line + "\n";
    }
    return result;
}

void PingPong(intptr_t rounds) {
    for (intptr_t i = 0; i < rounds; i++)
        currentThread->Yield();
}

// Nine ticks make 90: three on main (startup and two forks), one at the start of each new thread
// and one for each of the four Yields. Nothing is pending, so the last finish leads to the halt
// with no idle jump.
TEST(ObserveEvents, TwoThreadsPingPong) {
    Observed seen = Observe({}, [] {
        harness::Spawn("ping", PingPong, 2);
        harness::Spawn("pong", PingPong, 2);
    });
    ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
    // Every return to interrupts on is a tick of 10; forking restores the
    // level too. Each Yield queues the yielder behind the other.
    std::vector<std::string> expected = {
        "0 #0 created main",  "0 #0 dispatched",  "10 #0 tick",
        "10 #1 created ping", "10 #1 ready",      "20 #0 tick",
        "20 #2 created pong", "20 #2 ready",      "30 #0 tick",
        "30 #0 finished",     "30 #1 dispatched", "40 #1 tick", // ThreadRoot turns interrupts on
        "40 #1 ready",        "40 #2 dispatched", "50 #2 tick",
        "50 #2 ready",        "50 #1 dispatched", "60 #1 tick",
        "60 #1 ready",        "60 #2 dispatched", "70 #2 tick",
        "70 #2 ready",        "70 #1 dispatched", "80 #1 tick",
        "80 #1 finished",     "80 #2 dispatched", "90 #2 tick",
        "90 #2 finished",     "90 #2 halt"};
    EXPECT_EQ(seen.events, expected);
    EXPECT_EQ(seen.rest, harness::Ending(90, 0, 90));
}

// An observer that turns the ticks off sees every other event as it was,
// and the clock runs as before.
TEST(ObserveEvents, TicksTurnedOffLeaveTheRest) {
    std::vector<std::string> withTicks, without;
    for (bool ticks : {true, false}) {
        runContext.observeTicks = ticks;
        Observed seen = Observe({}, [] {
            harness::Spawn("ping", PingPong, 2);
            harness::Spawn("pong", PingPong, 2);
        });
        // Restored before the ASSERT, which leaves the test when it fails and would pass the
        // setting on to later tests.
        runContext.observeTicks = true;
        ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
        EXPECT_EQ(seen.rest, harness::Ending(90, 0, 90)) << "ticks " << ticks;
        (ticks ? withTicks : without) = seen.events;
    }
    std::vector<std::string> others;
    for (const std::string &event : withTicks)
        if (event.find(" tick") == std::string::npos)
            others.push_back(event);
    // If the full run had shown no ticks, the comparison below would prove nothing.
    ASSERT_LT(others.size(), withTicks.size());
    EXPECT_EQ(without, others);
}

// These are globals because the scenario and its threads are plain function pointers, which can
// capture nothing.
Semaphore *gate;
Lock *held;

// An observer that wants a few kinds of event sees exactly those of the
// whole run, however each is reported: a wake-up without the readying of a
// fork or a yield, a lock's blocking without its taking.
TEST(ObserveEvents, KindsNotWantedAreLeftOut) {
    // The waiter runs first and blocks on the semaphore. The waker takes the lock, wakes it and
    // yields, so the waiter then blocks on the lock until the release. One run thus holds a
    // wake-up, two kinds of blocking, and the readying of forks and a yield.
    auto body = [] {
        gate = new Semaphore("s", 0);
        held = new Lock("L");
        harness::Spawn("waiter", [](intptr_t) {
            gate->P();
            held->Acquire();
            held->Release();
        });
        harness::Spawn("waker", [](intptr_t) {
            held->Acquire();
            gate->V();
            currentThread->Yield();
            held->Release();
        });
    };
    // The kinds wanted, and the words Describe starts each with.
    struct Case {
        // One bit for each wanted kind; words must name the same kinds, since the filter below
        // works on the text.
        uint32_t kinds;
        std::set<std::string> words;
    };
    const Case cases[] = {
        {EventBit(EventKind::ThreadWoken) | EventBit(EventKind::ThreadBlocked) |
             EventBit(EventKind::MachineHalt),
         {"woken", "blocked", "halt"}},
        {EventBit(EventKind::ThreadReady) | EventBit(EventKind::LockReleased) |
             EventBit(EventKind::ThreadDispatched) | EventBit(EventKind::MachineHalt),
         {"ready", "released", "dispatched", "halt"}},
    };
    // With every kind wanted, this run is the reference that the expected lists are filtered from.
    Observed all = Observe({}, body);
    ASSERT_TRUE(all.run.exitedWith(0)) << all.run.describe();
    for (const Case &wanted : cases) {
        runContext.observedKinds = wanted.kinds;
        Observed some = Observe({}, body);
        runContext.observedKinds = UINT32_MAX;
        EXPECT_EQ(some.rest, all.rest);
        std::vector<std::string> expected;
        std::set<std::string> met;
        for (const std::string &event : all.events) {
            // Finds the word after the thread number: in 50 #1 woken the # is at 3, the next space
            // at 5 and the word at 6. When no space follows, the length is huge and substr stops
            // at the end of the text.
            size_t word = event.find(' ', event.find('#')) + 1;
            std::string first = event.substr(word, event.find(' ', word) - word);
            if (wanted.words.count(first) != 0) {
                expected.push_back(event);
                met.insert(first);
            }
        }
        // A kind the scenario never produced would be missing from both lists and pass unnoticed.
        ASSERT_EQ(met, wanted.words) << "the run shows each kind";
        EXPECT_EQ(some.events, expected);
    }
}

// Threads run in the order they were forked, so the waiter blocks at 40 before the waker starts. V
// readies it at 50, but it runs only after the waker has finished at 60.
TEST(ObserveEvents, BlockedOnASemaphoreAndWoken) {
    Observed seen = Observe({}, [] {
        gate = new Semaphore("s", 0);
        harness::Spawn("waiter", [](intptr_t) { gate->P(); });
        harness::Spawn("waker", [](intptr_t) { gate->V(); });
    });
    ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
    std::vector<std::string> expected = {"0 #0 created main",
                                         "0 #0 dispatched",
                                         "10 #0 tick",
                                         "10 #1 created waiter",
                                         "10 #1 ready",
                                         "20 #0 tick",
                                         "20 #2 created waker",
                                         "20 #2 ready",
                                         "30 #0 tick",
                                         "30 #0 finished",
                                         "30 #1 dispatched",
                                         "40 #1 tick",
                                         "40 #1 blocked semaphore s",
                                         "40 #2 dispatched",
                                         "50 #2 tick",
                                         "50 #1 woken",
                                         "60 #2 tick", // V restores the level
                                         "60 #2 finished",
                                         "60 #1 dispatched",
                                         "70 #1 tick", // P passes, restores
                                         "70 #1 finished",
                                         "70 #1 halt"};
    EXPECT_EQ(seen.events, expected);
}

// Blocked() keeps only the blocking events, without their ticks.
std::vector<std::string> Blocked(const std::vector<std::string> &events) {
    std::vector<std::string> blocked;
    for (const std::string &event : events) {
        // Cuts at the first space, so 40 #1 blocked semaphore s becomes #1 blocked semaphore s.
        size_t what = event.find(' ');
        if (event.find(" blocked ") != std::string::npos)
            blocked.push_back(event.substr(what + 1));
    }
    return blocked;
}

Lock *lock;
Condition *cond;
Semaphore *namedLikeTheAlarm;

// The holder yields while it has the lock, so the contender blocks on it and then the other thread
// on the semaphore. After the release the contender gets the lock and waits on the condition.
// Those two are never woken; with nothing ready or pending the machine still halts with status 0.
TEST(ObserveEvents, BlockedObjectsAreToldApartByKind) {
    Observed seen = Observe({}, [] {
        lock = new Lock("L");
        cond = new Condition("C");
        namedLikeTheAlarm = new Semaphore("alarm", 0); // not the alarm's own
        harness::Spawn("holder", [](intptr_t) {
            lock->Acquire();
            currentThread->Yield();
            lock->Release();
        });
        harness::Spawn("contender", [](intptr_t) {
            lock->Acquire();
            cond->Wait(lock);
        });
        harness::Spawn("other", [](intptr_t) { namedLikeTheAlarm->P(); });
    });
    ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
    std::vector<std::string> expected = {"#2 blocked lock L", "#3 blocked semaphore alarm",
                                         "#2 blocked condition C"};
    EXPECT_EQ(Blocked(seen.events), expected);
}

// Written in the child, so the test process learns the value only from the printed line.
int32_t sleepFrom;

// The options give this run timer interrupts at varying times, so the test takes the starting tick
// from the output instead of fixing it.
TEST(ObserveEvents, AnAlarmSleepCarriesItsWakeUpTime) {
    Observed seen = Observe({"-rs", "1"}, [] {
        harness::Spawn("sleeper", [](intptr_t) {
            sleepFrom = stats->totalTicks;
            bobbin::alarm->GoToSleepUntil(sleepFrom + 50);
            std::printf("woke at %" PRId32 " after %" PRId32 "\n", stats->totalTicks, sleepFrom);
        });
        // Something must run for the clock to reach the sleeper's time.
        harness::Spawn("spinner", PingPong, 30);
    });
    ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
    int32_t woke = 0, from = 0;
    ASSERT_EQ(std::sscanf(seen.rest.c_str(), "woke at %d after %d", &woke, &from), 2) << seen.rest;
    std::vector<std::string> expected = {"#1 blocked alarm alarm until " +
                                         std::to_string(from + 50)};
    EXPECT_EQ(Blocked(seen.events), expected);
    // The sleeper is woken inside a timer interrupt at or after its time.
    bool timer = false, woken = false;
    for (const std::string &event : seen.events) {
        int32_t tick = std::stoi(event);
        // Remembers whether the latest timer interrupt came at or after the wake-up time. With a
        // sleep from 40, due at 90, a timer at 85 leaves this false and one at 92 makes it true.
        if (event.find(" interrupt 0 ") != std::string::npos)
            timer = tick >= from + 50;
        if (event.find(" #1 woken") != std::string::npos) {
            EXPECT_TRUE(timer) << event;
            woken = true;
        }
    }
    // The loop checks nothing if the wake-up never appears among the events.
    EXPECT_TRUE(woken);
}

// TraceCounted() traces one line whose argument counts its evaluations, and
// prints the count.
void TraceCounted() {
    int evaluated = 0;
    // One evaluation gives 2 + 1 = 3 and a count of 1; a second would show as car 4 or as
    // evaluated 2.
    DEBUG('p', "car %d arrives\n", 2 + ++evaluated);
    DEBUG('t', "not a simulation's line\n");
    std::printf("evaluated %d\n", evaluated);
}

TEST(ObserveEvents, TraceLinesReachTheObserverPrintedOrNot) {
    for (bool printed : {false, true}) {
        Observed seen =
            Observe(printed ? std::vector<std::string>{"-d", "p"} : std::vector<std::string>{},
                    TraceCounted);
        ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
        // Entries 0 to 2 are main's creation, its dispatch and the startup tick. That finished
        // follows the trace at once shows that the line under flag t made no event.
        EXPECT_EQ(seen.events[3], "10 #0 trace car 3 arrives") << printed;
        EXPECT_EQ(seen.events[4], "10 #0 finished") << printed;
        // Printed and observed, the line was formatted from one evaluation.
        EXPECT_EQ(seen.rest, std::string(printed ? "car 3 arrives\n" : "") + "evaluated 1\n" +
                                 harness::Ending(10, 0, 10));
    }
}

// The closing bar shows that the end of the line survived, both in the event and in the printed
// output.
TEST(ObserveEvents, ALineLongerThanTheFormattingBufferArrivesWhole) {
    Observed seen =
        Observe({"-d", "p"}, [] { DEBUG('p', "%s|\n", std::string(700, 'x').c_str()); });
    ASSERT_TRUE(seen.run.exitedWith(0)) << seen.run.describe();
    std::string line = std::string(700, 'x') + "|";
    EXPECT_EQ(seen.events[3], "10 #0 trace " + line);
    EXPECT_EQ(seen.rest, line + "\n" + harness::Ending(10, 0, 10));
}

// With no observer the arguments are skipped unless flag p prints the line, so an argument with a
// side effect acts differently when tracing is on.
TEST(ObserveEvents, WithoutAnObserverATraceIsEvaluatedOnlyToBePrinted) {
    harness::Outcome silent = harness::RunKernel({}, TraceCounted);
    harness::Outcome printed = harness::RunKernel({"-d", "p"}, TraceCounted);
    EXPECT_EQ(harness::PrintedBeforeEnding(silent), "evaluated 0\n");
    EXPECT_EQ(harness::PrintedBeforeEnding(printed), "car 3 arrives\nevaluated 1\n");
}

} // namespace

namespace {

// The order of the letters does not matter, a + anywhere enables all four flags tried, and null or
// other letters enable none of them.
TEST(Traces, EnabledFlagsAreReadFromTheStringAsItStands) {
    struct Case {
        const char *flags;
        const char *enabled; // of "tilp"
    };
    for (Case c : {Case{nullptr, ""}, Case{"", ""}, Case{"t", "t"}, Case{"it", "ti"},
                   Case{"+", "tilp"}, Case{"xp+", "tilp"}, Case{"xyz", ""}}) {
        // This runs in the test process itself, not in a child, so the setting lasts until the
        // next DebugInit.
        DebugInit(c.flags);
        for (char flag : std::string("tilp"))
            EXPECT_EQ(DebugIsEnabled(flag), std::string(c.enabled).find(flag) != std::string::npos)
                << (c.flags ? c.flags : "null") << " " << flag;
    }
    // The text is kept, not copied: what it says now is what counts.
    char flags[] = "x";
    DebugInit(flags);
    EXPECT_FALSE(DebugIsEnabled('t'));
    flags[0] = 't';
    EXPECT_TRUE(DebugIsEnabled('t'));
    flags[0] = '\0';
    EXPECT_FALSE(DebugIsEnabled('t'));
    // Lets go of the local array, which ceases to exist when the test returns.
    DebugInit("");
}

} // namespace
