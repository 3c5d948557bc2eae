// trial.cc -- one run under a schedule: the timer driven tick by tick, the
// choice points noted, the run judged.
#include "tools/explore/trial.h"

#include <algorithm>
#include <cstdio>

#include "threads/menu.h"
#include "threads/misuse.h"
#include "threads/observe.h"
#include "threads/program.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "tools/tracecheck/trace_check.h"

namespace explore {

namespace {

// ------------------------------------------------------------ the run in progress

// Driving is what the timer driver and the observer keep during one run;
// the kernel runs one machine at a time, so one of it is enough.
struct Driving {
    const Schedule *schedule = nullptr; // the ticks to preempt at, or null
    Decider *decider = nullptr;         // or who decides at each choice point
    Schedule *made = nullptr;           // the decider's schedule, as it is made
    Outcome *outcome = nullptr;
    bool story = false;
    bool hashStates = false;
    bobbin::Observer alsoObserve = nullptr;
    int32_t lastDispatched = -1;
    std::string lastDispatchedName;
};

Driving driving;

// Where() is where a running thread is, in the kernel's terms.
std::string Where(bobbin::Thread *thread) {
    const bobbin::KernelCall &inside = thread->getInside();
    if (inside.call == nullptr)
        return "in its own code";
    std::string where = std::string("inside ") + inside.call;
    if (inside.object != nullptr)
        where += std::string(" (\"") + inside.object + "\")";
    if (inside.file != nullptr)
        where += std::string(" at ") + inside.file + ":" + std::to_string(inside.line);
    return where;
}

uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 0x100000001b3ull; }

// StateHash() is a hash of the kernel's state at a choice point: the
// clock, each thread's status and place, the ready list and each object's
// holder or value.
uint64_t StateHash(int32_t tick) {
    uint64_t hash = Mix(0xcbf29ce484222325ull, static_cast<uint32_t>(tick));
    for (bobbin::Thread *thread = bobbin::liveThreads; thread != nullptr;
         thread = thread->nextLive()) {
        hash = Mix(hash, static_cast<uint64_t>(thread->getNumber()) << 8 | thread->getStatus());
        const bobbin::KernelCall &inside = thread->getInside();
        hash = Mix(hash, reinterpret_cast<uintptr_t>(inside.call));
        hash = Mix(hash, reinterpret_cast<uintptr_t>(inside.file) + inside.line);
    }
    bobbin::scheduler->ForEachReady([&](bobbin::Thread *thread) {
        hash = Mix(hash, static_cast<uint64_t>(thread->getNumber()));
    });
    for (bobbin::Semaphore *semaphore = bobbin::liveSemaphores; semaphore != nullptr;
         semaphore = semaphore->nextLive())
        hash = Mix(hash, static_cast<uint16_t>(semaphore->getValue()));
    for (bobbin::Lock *lock = bobbin::liveLocks; lock != nullptr; lock = lock->nextLive())
        hash = Mix(hash, lock->getHolder() != nullptr ? lock->getHolder()->getNumber() + 1 : 0);
    return hash;
}

// Drive() is the timer's driver: asked at every tick whether the timer's
// interrupt comes now.
bool Drive(int32_t tick) {
    Outcome &outcome = *driving.outcome;
    bobbin::Thread *running = bobbin::currentThread;
    bool sleeperDue = bobbin::alarm->HasSleepers() && bobbin::alarm->NextWakeUp() <= tick;
    bobbin::Thread *oldest = nullptr;
    bobbin::scheduler->ForEachReady([&](bobbin::Thread *thread) {
        if (oldest == nullptr)
            oldest = thread;
    });
    bool choice = oldest != nullptr || sleeperDue;
    if (choice) {
        const bobbin::KernelCall &inside = running->getInside();
        outcome.choices.push_back({tick, inside.call, inside.file, inside.line});
        if (driving.hashStates)
            outcome.stateHashes.push_back(StateHash(tick));
    }

    bool deliver = false;
    if (driving.schedule != nullptr) {
        deliver = bobbin::ScheduledDelivery(tick);
    } else if (choice && driving.decider != nullptr) {
        deliver = driving.decider->Preempt(tick, running->getNumber(),
                                           oldest != nullptr ? oldest->getNumber() : -1);
        if (deliver)
            driving.made->preemptions.push_back(tick);
    }

    if (deliver) {
        const bobbin::KernelCall &inside = running->getInside();
        outcome.preempted.push_back({tick, inside.call, inside.file, inside.line});
    }
    if (deliver && driving.story) {
        std::string line = "tick " + std::to_string(tick) + ": * the timer preempted " +
                           bobbin::Who(running) + " " + Where(running) + ", ready:";
        bool any = false;
        bobbin::scheduler->ForEachReady([&](bobbin::Thread *thread) {
            line += " #" + std::to_string(thread->getNumber());
            any = true;
        });
        if (!any)
            line += " none";
        if (sleeperDue)
            line += "; due to wake: the alarm's sleepers";
        outcome.story.push_back(line);
    }
    return deliver;
}

// Observe() follows the dispatches, for the run's signature and for a
// livelock's report.
// Step() is one kernel step of the story: who ran, blocked, woke, finished.
void Step(const bobbin::Event &event) {
    std::string who = "#" + std::to_string(event.thread) + " \"" +
                      (event.threadName != nullptr ? event.threadName : "") + "\"";
    std::string what;
    switch (event.kind) {
    case bobbin::EventKind::ThreadDispatched:
        what = who + " runs";
        break;
    case bobbin::EventKind::ThreadBlocked: {
        const char *kinds[] = {"", "semaphore", "lock", "condition", "the alarm clock"};
        what = who + " waits on " + kinds[static_cast<int>(event.objectKind)];
        if (event.objectKind == bobbin::ObjectKind::Alarm)
            what += " until tick " + std::to_string(event.value);
        else if (event.objectName != nullptr)
            what += std::string(" \"") + event.objectName + "\"";
        break;
    }
    case bobbin::EventKind::ThreadWoken:
        what = who + " is woken";
        break;
    case bobbin::EventKind::ThreadFinished:
        what = who + " finishes";
        break;
    default:
        return;
    }
    driving.outcome->story.push_back("tick " + std::to_string(event.tick) + ": " + what);
}

void Observe(const bobbin::Event &event) {
    if (driving.alsoObserve != nullptr)
        driving.alsoObserve(event);
    if (driving.story)
        Step(event);
    if (event.kind != bobbin::EventKind::ThreadDispatched)
        return;
    Outcome &outcome = *driving.outcome;
    int32_t busy = bobbin::stats->totalTicks - bobbin::stats->idleTicks;
    outcome.signature = Mix(Mix(outcome.signature, static_cast<uint32_t>(event.thread)),
                            static_cast<uint32_t>(busy));
    driving.lastDispatched = event.thread;
    driving.lastDispatchedName = event.threadName != nullptr ? event.threadName : "";
}

// AtHalt() looks at the threads left as the machine halts: where each one
// stands, and whether some wait for each other's locks in a cycle.
void AtHalt() {
    Outcome &outcome = *driving.outcome;
    std::vector<bobbin::Thread *> left = bobbin::ThreadsLeft();
    if (driving.story)
        for (bobbin::Thread *thread : left)
            outcome.story.push_back("  " + bobbin::Who(thread) + " " +
                                    bobbin::DescribeWait(thread));

    // Follow who waits for whose lock from each thread left.
    for (bobbin::Thread *start : left) {
        std::vector<bobbin::Thread *> path;
        std::vector<bobbin::Lock *> locks;
        bobbin::Thread *thread = start;
        while (thread != nullptr && std::find(path.begin(), path.end(), thread) == path.end()) {
            bobbin::Lock *lock = bobbin::LockAwaitedBy(thread);
            bobbin::Thread *holder = lock != nullptr ? lock->getHolder() : nullptr;
            if (holder == nullptr)
                break;
            path.push_back(thread);
            locks.push_back(lock);
            thread = holder;
        }
        if (thread == nullptr || path.empty() || thread != path.front())
            continue;
        std::string cycle;
        for (size_t i = 0; i < path.size(); i++) {
            bobbin::Thread *holder = path[(i + 1) % path.size()];
            cycle += std::string(i == 0 ? "" : "; ") + bobbin::Who(path[i]) + " waits for lock \"" +
                     locks[i]->getName() + "\", held by " + bobbin::Who(holder);
        }
        outcome.failure = Failure::Deadlock;
        outcome.message = cycle;
        return;
    }
}

// Judge() names what failed in a finished run, if anything did.
void Judge(const Target &target, Outcome &outcome, const Settings &settings) {
    if (outcome.failure != Failure::None)
        return; // the halt found a deadlock
    const bobbin::RunResult &run = outcome.run;
    if (run.end == bobbin::RunEnd::AssertionFailed) {
        outcome.failure = Failure::Assertion;
        outcome.message = run.err;
        while (!outcome.message.empty() && outcome.message.back() == '\n')
            outcome.message.pop_back();
        return;
    }
    if (run.end == bobbin::RunEnd::OutOfTicks) {
        outcome.failure = Failure::Livelock;
        outcome.message = "still running past tick " + std::to_string(settings.tickBudget) + ", #" +
                          std::to_string(driving.lastDispatched) + " \"" +
                          driving.lastDispatchedName + "\" on the processor";
        return;
    }
    if (target.choice != 0) {
        tracecheck::RunText judged;
        judged.out = run.out;
        judged.err = run.err;
        judged.exited = true;
        judged.status = run.status;
        std::string verdict = tracecheck::CheckRun(target.choice, judged);
        if (!verdict.empty()) {
            outcome.failure = Failure::Rule;
            outcome.message = verdict;
        }
        return;
    }
    if (run.status != 0) {
        outcome.failure = Failure::EndCheck;
        size_t at = 0;
        while ((at = run.out.find("End check failed: ", at)) != std::string::npos) {
            size_t end = run.out.find('\n', at);
            if (!outcome.message.empty())
                outcome.message += "; ";
            outcome.message += run.out.substr(at, end - at);
            at = end;
        }
    }
}

// Arguments() is the command line of a run: the target's flags, and for a
// menu choice flag p, which its rules are judged by.
std::vector<std::string> Arguments(const Target &target) {
    std::vector<std::string> args = target.flags;
    if (target.choice != 0) {
        bool traced = false;
        for (size_t i = 0; i + 1 < args.size(); i++)
            if (args[i] == "-d" && (args[i + 1].find('p') != std::string::npos ||
                                    args[i + 1].find('+') != std::string::npos))
                traced = true;
        if (!traced) {
            args.push_back("-d");
            args.push_back("p");
        }
    }
    return args;
}

// Run() is one run of target with the driving set up; seedWord, when not
// empty, runs it under the random timer of "-rs" instead.
Outcome Run(const Target &target, int dataSeed, const std::string &seedWord,
            const Settings &settings) {
    Outcome outcome;
    outcome.signature = 0xcbf29ce484222325ull; // so that the first dispatch counts too
    driving.outcome = &outcome;
    driving.story = settings.story;
    driving.hashStates = settings.hashStates;
    driving.alsoObserve = settings.alsoObserve;
    driving.lastDispatched = -1;
    bobbin::observer = Observe;
    // Another tool's observer may want the trace lines; the explorer does not.
    bobbin::observeTraces = settings.alsoObserve != nullptr;
    bobbin::trackKernelCalls = true;

    std::vector<std::string> args = Arguments(target);
    bobbin::RunOptions options;
    options.tickBudget = settings.tickBudget;
    options.atHalt = AtHalt;
    if (seedWord.empty()) {
        options.timerDriver = Drive;
        options.dataSeed = dataSeed;
    } else {
        args.push_back("-rs");
        args.push_back(seedWord);
    }
    if (target.choice != 0) {
        options.input = std::to_string(target.choice) + "\n";
        outcome.run = bobbin::RunMachine(args, bobbin::Menu, options);
    } else {
        outcome.run = bobbin::RunProgram(args, target.setup, options);
    }
    bobbin::observer = nullptr;
    Judge(target, outcome, settings);
    driving = Driving();
    return outcome;
}

} // namespace

bool FindTarget(const std::string &name, Target *target) {
    Target found;
    found.name = name;
    if (name.size() == 1 && name[0] >= '1' && name[0] <= '4') {
        found.choice = name[0] - '0';
    } else {
        found.setup = bobbin::FindProgram(name);
        if (found.setup == nullptr)
            return false;
    }
    *target = found;
    return true;
}

std::vector<std::string> TargetNames() {
    std::vector<std::string> names = {"1", "2", "3", "4"};
    for (const std::string &name : bobbin::ProgramNames())
        names.push_back(name);
    return names;
}

const char *FailureName(Failure failure) {
    switch (failure) {
    case Failure::None:
        return "none";
    case Failure::Assertion:
        return "assertion";
    case Failure::Deadlock:
        return "deadlock";
    case Failure::EndCheck:
        return "end check";
    case Failure::Rule:
        return "rule";
    case Failure::Livelock:
        return "livelock";
    }
    return "?";
}

Outcome RunSchedule(const Target &target, const Schedule &schedule, const Settings &settings) {
    driving.schedule = &schedule;
    bobbin::DriveBySchedule(&schedule);
    Outcome outcome = Run(target, schedule.seed, "", settings);
    bobbin::DriveBySchedule(nullptr);
    return outcome;
}

Outcome RunSeed(const Target &target, int seed, const Settings &settings) {
    return Run(target, 0, std::to_string(seed), settings);
}

Outcome RunDecided(const Target &target, int seed, Decider &decider, const Settings &settings,
                   Schedule *made) {
    made->seed = seed;
    made->preemptions.clear();
    driving.decider = &decider;
    driving.made = made;
    return Run(target, seed, "", settings);
}

} // namespace explore
