// trial.cc -- one run under a schedule: the timer driven tick by tick, the
// choice points noted, the run judged.
#include "tools/explore/trial.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "machine/stats.h"
#include "threads/menu.h"
#include "threads/misuse.h"
#include "threads/observe.h"
#include "threads/program.h"
#include "threads/schedule.h"
#include "threads/synch.h"
#include "tools/explore/judge.h"

namespace explore {

namespace {

// ------------------------------------------------------------ the run in progress

// Site is a line of the program.
struct Site {
    const char *file = nullptr;
    int line = 0;
};

// WaitedOn is what a thread blocked on last, as its event said.
struct WaitedOn {
    bobbin::ObjectKind kind = bobbin::ObjectKind::None;
    std::string name;
    const void *object = nullptr;
};

// Told is what the story keeps from one step to the next: what each thread
// waits on, and whether the last line may still take a wake-up: a
// broadcast's line takes all it wakes, a lock given back's the one waiter
// it wakes.
struct Told {
    std::vector<WaitedOn> waits;
    size_t wakerLine = SIZE_MAX;
    const void *wakerObject = nullptr;
    int32_t waker = -1;
    bool broadcast = false; // the line is a broadcast's, with a wake-up told
};

// Driving is what the timer driver and the observer keep during one run;
// the kernel runs one machine at a time, so one of it is enough.
struct Driving {
    Schedule *made = nullptr; // the ticks the timer came at, when wanted
    // any-order: who chooses at the shared accesses, as at the ticks
    Strategy *strategy = nullptr;
    Outcome *outcome = nullptr;
    bool story = false;
    bool hashStates = false;
    bobbin::Observer alsoObserve = nullptr;
    bool anyOrder = false;
    // any-order: the tick the shared accesses are counted from, and how
    // many came since.
    int32_t accessTick = -1;
    int32_t accesses = 0;
    // Past this tick the clock is within one busy tick of the budget
    // (INT32_MAX without a budget): one comparison at every tick.
    int32_t nearBudget = INT32_MAX;
    int32_t lastDispatched = -1;
    // The last dispatched thread's name, as the kernel holds it: its text
    // may not outlive the run, so it is copied only when the clock nears
    // the budget, where a livelock's report would name it.
    const char *lastDispatchedText = nullptr;
    std::string lastDispatchedName;
    // Where each thread was forked, by number: the line a thread's first
    // point, in its start, is known by.
    std::vector<Site> forkedAt;
    Told told; // what the story keeps between its steps
};

Driving driving;

// KeepNameNear() keeps the last dispatched thread's name once the clock
// at tick is less than one tick of the busy machine from passing the
// budget: the run is cut where it passes, before any later event. A driven
// run has no tick events; its driver and its dispatches say when the clock
// comes near, an idle jump's event when it leaps past.
void KeepNameNear(int32_t tick) {
    if (__builtin_expect(tick > driving.nearBudget, 0) && driving.lastDispatchedText != nullptr)
        driving.lastDispatchedName = driving.lastDispatchedText;
}

// CallName is the name of one kernel call, to be told apart from others at
// every choice point. The kernel names its calls by literals, so a run
// meets a handful of pointers, each many times: what each pointer was
// found to be is remembered, and its text compared once.
class CallName {
  public:
    explicit CallName(const char *name) : name(name) {}
    bool Is(const char *call) {
        if (call == nullptr)
            return false;
        Seen &seen = slots[(reinterpret_cast<uintptr_t>(call) >> 3) % Slots];
        if (seen.call != call)
            seen = Seen{call, std::strcmp(call, name) == 0};
        return seen.is;
    }

  private:
    struct Seen {
        const char *call = nullptr;
        bool is = false;
    };
    static constexpr size_t Slots = 16;
    const char *name;
    Seen slots[Slots];
};

CallName threadStart("ThreadRoot"), threadFork("Thread::Fork");

bool IsThreadStart(const char *call) { return threadStart.Is(call); }

// PointOf() is where the running thread stands at tick, by a line of the
// program: inside a kernel call, the line it was called from; in its own
// code, the line of the call it last returned from; at its start, the
// line it was forked from.
ChoicePoint PointOf(int32_t tick, bobbin::Thread *thread) {
    const bobbin::KernelCall &inside = thread->getInside();
    ChoicePoint point{tick, 0, inside.call, inside.file, inside.line};
    size_t number = static_cast<size_t>(thread->getNumber());
    if (IsThreadStart(inside.call) && number < driving.forkedAt.size()) {
        point.file = driving.forkedAt[number].file;
        point.line = driving.forkedAt[number].line;
    }
    return point;
}

std::string At(const char *file, int line) {
    return file != nullptr ? std::string(" at ") + file + ":" + std::to_string(line) : "";
}

// Where() is where a running thread is, in the kernel's terms, with the
// line of the program it stands at.
std::string Where(bobbin::Thread *thread) {
    const bobbin::KernelCall &inside = thread->getInside();
    ChoicePoint point = PointOf(0, thread);
    if (IsThreadStart(inside.call))
        return "as it starts, forked" + At(point.file, point.line);
    if (inside.call == nullptr)
        return point.file != nullptr
                   ? "in its own code, after its call" + At(point.file, point.line)
                   : "in its own code, before any call";
    std::string where = std::string("inside ") + inside.call;
    if (inside.object != nullptr)
        where += std::string(" (\"") + inside.object + "\")";
    return where + At(point.file, point.line);
}

const char *Ordinal(int32_t n) {
    if (n % 100 >= 11 && n % 100 <= 13)
        return "th";
    return n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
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

// TellPreemption() is the story's line of a preemption: who, where, and
// who was ready to take the processor.
void TellPreemption(int32_t tick, bobbin::Thread *running, bool sleeperDue, int32_t access = 0,
                    int32_t handedTo = -1) {
    std::string line = (access > 0 ? "a shared access (the " + std::to_string(access) +
                                         Ordinal(access) + " since the tick) preempted "
                                   : std::string("the timer preempted ")) +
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
    if (handedTo >= 0)
        line += "; handed to #" + std::to_string(handedTo);
    driving.outcome->story.push_back({StoryLine::Preemption, tick, line});
}

// ReadyNow() notes the ready threads at the choice point just noted, for
// the any-order model, and points moment at them.
void ReadyNow(Moment &moment) {
    Outcome &outcome = *driving.outcome;
    size_t from = outcome.readyThreads.size();
    if (moment.choice)
        outcome.anyChoices.push_back(AnyChoice{moment.access, static_cast<int32_t>(from)});
    bobbin::scheduler->ForEachReady(
        [&](bobbin::Thread *thread) { outcome.readyThreads.push_back(thread->getNumber()); });
    moment.ready = outcome.readyThreads.data() + from;
    moment.readyCount = outcome.readyThreads.size() - from;
    if (!moment.choice) // only a choice point keeps them
        outcome.readyThreads.resize(from);
}

// Handed() notes a preemption of the any-order model, handing to thread.
void Handed(const Moment &moment, int32_t thread, bool sleeperDue) {
    Outcome &outcome = *driving.outcome;
    bobbin::Thread *running = bobbin::currentThread;
    if (driving.made != nullptr)
        driving.made->Add(moment.tick, bobbin::Handoff{moment.access, thread});
    ChoicePoint point = PointOf(moment.tick, running);
    point.access = moment.access;
    outcome.preempted.push_back(point);
    if (driving.story)
        TellPreemption(moment.tick, running, sleeperDue, moment.access, thread);
}

// DriveAnyOrder() is Drive's choice in the any-order model.
template <class Chooser> bool DriveAnyOrder(Chooser &chooser, Moment &moment, bool sleeperDue) {
    driving.accessTick = moment.tick;
    driving.accesses = 0;
    ReadyNow(moment);
    int32_t thread = chooser.HandoffAt(moment);
    if (thread == NoHandoff)
        return false;
    Handed(moment, thread, sleeperDue);
    if (thread >= 0) // interrupts are off at the tick's delivery
        bobbin::scheduler->MoveToFront(thread);
    return true;
}

// AtAccess() is the any-order model's point before a shared access, in the
// race-checking build: with another thread ready, a strategy may preempt
// the running thread there, as a tick would.
void AtAccess() {
    Outcome &outcome = *driving.outcome;
    int32_t tick = bobbin::stats->totalTicks;
    if (tick != driving.accessTick) {
        driving.accessTick = tick;
        driving.accesses = 0;
    }
    int32_t access = ++driving.accesses;
    bobbin::Thread *running = bobbin::currentThread;
    bobbin::Thread *oldest = bobbin::scheduler->OldestReady();
    if (oldest == nullptr)
        return;
    outcome.choices.push_back(tick);
    Moment moment{tick, running->getNumber(), oldest->getNumber(), true, access};
    ReadyNow(moment);
    int32_t thread = driving.strategy->HandoffAt(moment);
    if (thread == NoHandoff)
        return;
    Handed(moment, thread, false);
    bobbin::PreemptAtAccess(thread);
}

// Drive() is the timer's driver: asked at every tick whether the timer's
// interrupt comes now, which the Chooser at state says. Made for each kind
// of strategy, its question is a direct call that a schedule's cursor
// answers inline; made for each model, the plain one notes nothing of the
// ready threads.
template <class Chooser, bool AnyOrder> bool Drive(intptr_t state, int32_t tick) {
    Chooser &chooser = *reinterpret_cast<Chooser *>(state);
    Outcome &outcome = *driving.outcome;
    bobbin::Thread *running = bobbin::currentThread;
    bool sleeperDue = bobbin::alarm->HasSleepers() && bobbin::alarm->NextWakeUp() <= tick;
    bobbin::Thread *oldest = bobbin::scheduler->OldestReady();
    bool choice = oldest != nullptr || sleeperDue;
    KeepNameNear(tick);
    if (choice) {
        outcome.choices.push_back(tick);
        if (driving.hashStates)
            outcome.stateHashes.push_back(StateHash(tick));
    }

    Moment moment{tick, running->getNumber(), oldest != nullptr ? oldest->getNumber() : -1, choice};
    if (AnyOrder)
        return DriveAnyOrder(chooser, moment, sleeperDue);
    if (!chooser.ComesAt(moment))
        return false;
    if (driving.made != nullptr)
        driving.made->preemptions.push_back(tick);
    outcome.preempted.push_back(PointOf(tick, running));
    if (driving.story)
        TellPreemption(tick, running, sleeperDue);
    return true;
}

// ------------------------------------------------------------ the story

void Tell(int32_t tick, const std::string &what) {
    driving.outcome->story.push_back({StoryLine::Step, tick, what});
}

// Called() is the kernel call a thread is inside, with its line: ' at
// programs/x.cc:40'.
std::string Called(bobbin::Thread *thread) {
    const bobbin::KernelCall &inside = thread->getInside();
    return At(inside.file, inside.line);
}

// Within() is where the running thread does what a lock's step tells: the
// line of its call, and the call when it is another's (a condition's Wait
// gives the lock back and takes it again).
std::string Within(const char *call) {
    const bobbin::KernelCall &inside = bobbin::currentThread->getInside();
    std::string where = Called(bobbin::currentThread);
    if (inside.call != nullptr && std::strcmp(inside.call, call) != 0)
        where = std::string(" inside ") + inside.call + where;
    return where;
}

WaitedOn &Waits(int32_t number) {
    std::vector<WaitedOn> &waits = driving.told.waits;
    if (number >= 0 && waits.size() <= static_cast<size_t>(number))
        waits.resize(static_cast<size_t>(number) + 1);
    return waits[static_cast<size_t>(number < 0 ? 0 : number)];
}

// Joins() adds the wake-up of who to the story's last line when that line
// tells what waker did on object and may take it.
bool Joins(bobbin::Thread *waker, const void *object, const std::string &who) {
    Told &told = driving.told;
    if (told.wakerLine + 1 != driving.outcome->story.size() || told.wakerObject != object ||
        told.waker != waker->getNumber())
        return false;
    driving.outcome->story.back().text += (told.broadcast ? ", " : ", waking ") + who;
    told.wakerLine = told.broadcast ? told.wakerLine : SIZE_MAX;
    return true;
}

// Wakes() tells, on a line of its own, what waker did on object; a
// broadcast's line takes the rest of the threads it wakes, a lock's the
// waiter it wakes.
void Wakes(int32_t tick, bobbin::Thread *waker, const void *object, const std::string &what,
           bool broadcast = false) {
    Tell(tick, what);
    Told &told = driving.told;
    told.wakerLine = driving.outcome->story.size() - 1;
    told.wakerObject = object;
    told.waker = waker->getNumber();
    told.broadcast = broadcast;
}

// Woken() tells who woke the thread, and by what: the alarm clock, a lock
// given back, a signal, a broadcast (one line for all it wakes) or a V.
void Woken(const bobbin::Event &event, const std::string &who) {
    const WaitedOn was = Waits(event.thread);
    bobbin::Thread *waker = bobbin::currentThread;
    const char *call = waker->getInside().call != nullptr ? waker->getInside().call : "";
    std::string by = bobbin::Who(waker);
    std::string on = "\"" + was.name + "\"" + Called(waker);
    if (was.kind == bobbin::ObjectKind::Alarm)
        return Tell(event.tick, "the alarm clock wakes " + who);
    if (Joins(waker, was.object, who))
        return;
    bool broadcast = std::strcmp(call, "Condition::Broadcast") == 0;
    if (was.kind == bobbin::ObjectKind::Lock)
        Tell(event.tick, by + " gives back lock " + on + ", waking " + who);
    else if (was.kind == bobbin::ObjectKind::Condition && broadcast)
        Wakes(event.tick, waker, was.object,
              by + " broadcasts on condition " + on + ", waking " + who, true);
    else if (was.kind == bobbin::ObjectKind::Condition)
        Tell(event.tick, by + " signals condition " + on + ", waking " + who);
    else
        Tell(event.tick, by + " does V on semaphore " + on + ", waking " + who);
}

// Step() is one kernel step of the story: who ran, took or gave back a
// lock, blocked, woke whom, traced a line, finished.
[[gnu::noinline]] void Step(const bobbin::Event &event) {
    std::string who = "#" + std::to_string(event.thread) + " \"" +
                      (event.threadName != nullptr ? event.threadName : "") + "\"";
    switch (event.kind) {
    case bobbin::EventKind::ThreadDispatched:
        return Tell(event.tick, who + " runs");
    case bobbin::EventKind::ThreadBlocked: {
        const char *kinds[] = {"", "semaphore", "lock", "condition", "the alarm clock"};
        std::string what = who + " waits on " + kinds[static_cast<int>(event.objectKind)];
        if (event.objectKind == bobbin::ObjectKind::Alarm)
            what += " until tick " + std::to_string(event.value);
        else if (event.objectName != nullptr)
            what += std::string(" \"") + event.objectName + "\"";
        Waits(event.thread) = WaitedOn{
            event.objectKind, event.objectName != nullptr ? event.objectName : "", event.object};
        return Tell(event.tick, what + Called(bobbin::currentThread));
    }
    case bobbin::EventKind::ThreadWoken:
        return Woken(event, who);
    case bobbin::EventKind::LockAcquired:
        return Tell(event.tick,
                    who + " takes lock \"" + event.objectName + "\"" + Within("Lock::Acquire"));
    case bobbin::EventKind::LockReleased:
        // The waiter it wakes, if any, goes on this line.
        return Wakes(event.tick, bobbin::currentThread, event.object,
                     who + " gives back lock \"" + event.objectName + "\"" +
                         Within("Lock::Release"));
    case bobbin::EventKind::ThreadFinished:
        return Tell(event.tick, who + " finishes");
    case bobbin::EventKind::DemoTrace: {
        std::string text = event.text != nullptr ? event.text : "";
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return Tell(event.tick, who + " traces: " + text);
    }
    default:
        return;
    }
}

// Forked() notes where a thread just forked was forked from.
void Forked(const bobbin::Event &event) {
    const bobbin::KernelCall &inside = bobbin::currentThread->getInside();
    if (!threadFork.Is(inside.call))
        return;
    std::vector<Site> &sites = driving.forkedAt;
    if (sites.size() <= static_cast<size_t>(event.thread))
        sites.resize(static_cast<size_t>(event.thread) + 1);
    sites[static_cast<size_t>(event.thread)] = Site{inside.file, inside.line};
}

// AtHalt() looks at the threads left as the machine halts: where each one
// stands, and whether some wait for each other's locks in a cycle.
[[gnu::noinline]] void AtHalt() {
    Outcome &outcome = *driving.outcome;
    std::vector<bobbin::Thread *> left = bobbin::ThreadsLeft();
    if (driving.story)
        for (bobbin::Thread *thread : left)
            outcome.story.push_back(
                {StoryLine::Left, 0, bobbin::Who(thread) + " " + bobbin::DescribeWait(thread)});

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

// Dispatched() folds a dispatch into the run's signature and notes the
// thread, for a livelock's report.
void Dispatched(const bobbin::Event &event) {
    Outcome &outcome = *driving.outcome;
    int32_t busy = bobbin::stats->totalTicks - bobbin::stats->idleTicks;
    outcome.signature = Mix(Mix(outcome.signature, static_cast<uint32_t>(event.thread)),
                            static_cast<uint32_t>(busy));
    driving.lastDispatched = event.thread;
    driving.lastDispatchedText = event.threadName;
    KeepNameNear(event.tick);
}

// Observe() follows the dispatches, for the run's signature and for a
// livelock's report, and the forks, for the line of a thread's start; then
// hands the event on to another tool's observer and to the story. The halt
// and the story stay out of line: the events a search sees, some thirty a
// run, take the short way.
void Observe(const bobbin::Event &event) {
    switch (event.kind) {
    case bobbin::EventKind::ThreadDispatched:
        Dispatched(event);
        break;
    case bobbin::EventKind::ThreadReady:
        if (event.thread >= 0 && bobbin::currentThread != nullptr)
            Forked(event);
        break;
    case bobbin::EventKind::Tick:
        KeepNameNear(event.tick);
        break;
    case bobbin::EventKind::IdleJump:
        KeepNameNear(event.due);
        break;
    case bobbin::EventKind::MachineHalt:
        AtHalt();
        break;
    default:
        break;
    }
    if (__builtin_expect(driving.alsoObserve != nullptr, 0))
        driving.alsoObserve(event);
    if (__builtin_expect(driving.story, 0))
        Step(event);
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

// Empty() makes outcome ready for another run, its lists keeping their
// room.
void Empty(Outcome &outcome) {
    outcome.failure = Failure::None;
    outcome.message.clear();
    outcome.choices.clear();
    outcome.preempted.clear();
    outcome.anyChoices.clear();
    outcome.readyThreads.clear();
    outcome.signature = 0xcbf29ce484222325ull; // so that the first dispatch counts too
    outcome.stateHashes.clear();
    outcome.story.clear();
}

// Runs of one target make about as many choice points each: a new outcome
// is given room for the most seen so far, which saves growing its list
// step by step.
size_t mostChoices = 0;

// Run() is one run of target with the driving set up, into outcome, the
// timer driven by driver; seedWord, when not empty, runs it under the
// random timer of "-rs" instead.
void Run(const Target &target, int dataSeed, bobbin::TimerDriver driver,
         const std::string &seedWord, const Settings &settings, Outcome &outcome) {
    Empty(outcome);
    driving.outcome = &outcome;
    driving.story = settings.story;
    driving.hashStates = settings.hashStates;
    driving.alsoObserve = settings.alsoObserve;
    driving.anyOrder = settings.anyOrder && seedWord.empty();
    if (driving.anyOrder) // its driver asks the strategy at state
        driving.strategy = reinterpret_cast<Strategy *>(driver.state);
    driving.nearBudget =
        settings.tickBudget > 0 ? settings.tickBudget - bobbin::SystemModeTicks : INT32_MAX;
    driving.lastDispatched = -1;

    std::vector<std::string> args = Arguments(target);
    bobbin::RunOptions options;
    options.observer = Observe;
    // Another tool's observer and the story want the trace lines; a search
    // does not.
    options.observeTraces = settings.alsoObserve != nullptr || settings.story;
    // Another tool's observer wants the ticks; a driven run's own watch of
    // the budget does without them, its driver being asked at every tick.
    options.observeTicks = settings.alsoObserve != nullptr || !seedWord.empty();
    // Without either, the run's own observer wants only the dispatches,
    // the forks, the idle jumps and the ticks (for the budget's nearness)
    // and the halt.
    using bobbin::EventBit;
    using Kind = bobbin::EventKind;
    if (settings.alsoObserve == nullptr && !settings.story)
        options.observedKinds = EventBit(Kind::ThreadReady) | EventBit(Kind::ThreadDispatched) |
                                EventBit(Kind::Tick) | EventBit(Kind::IdleJump) |
                                EventBit(Kind::MachineHalt);
    options.trackKernelCalls = true;
    options.tickBudget = settings.tickBudget;
    // A menu choice is judged by all it prints.
    options.haltLinesUnread = target.choice == 0 && !settings.outputRead;
    options.runSeconds = settings.runSeconds;
    options.heapBytes = settings.heapBytes;
    if (seedWord.empty()) {
        options.timerDriver = driver;
        options.dataSeed = dataSeed;
        if (driving.anyOrder) // a point at every shared access costs, and only this model has them
            options.accessPoint = AtAccess;
    } else {
        args.push_back("-rs");
        args.push_back(seedWord);
    }
    if (target.choice != 0) {
        options.input = std::to_string(target.choice) + "\n";
        bobbin::RunMachine(args, bobbin::Menu, options, outcome.run);
    } else {
        bobbin::RunProgram(args, target.setup, options, outcome.run);
    }
    mostChoices = std::max(mostChoices, outcome.choices.size());
    JudgeOutcome(target, outcome, settings.tickBudget, driving.lastDispatched,
                 driving.lastDispatchedName);
    // The fork sites' room is kept for the next run, which forks as many.
    std::vector<Site> sites = std::move(driving.forkedAt);
    sites.clear();
    driving = Driving();
    driving.forkedAt = std::move(sites);
}

// Fresh() is a new outcome with room for the choice points.
Outcome Fresh(bool anyOrder) {
    Outcome outcome;
    outcome.choices.reserve(mostChoices);
    if (anyOrder) {
        outcome.anyChoices.reserve(mostChoices);
        outcome.readyThreads.reserve(mostChoices * 4);
    }
    outcome.preempted.reserve(4);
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
    case Failure::FirstStateLost:
        return "first state lost";
    case Failure::Exit:
        return bobbin::RunEndName(bobbin::RunEnd::Exited);
    case Failure::Crash:
        return bobbin::RunEndName(bobbin::RunEnd::Crashed);
    case Failure::Exception:
        return bobbin::RunEndName(bobbin::RunEnd::Exception);
    case Failure::StackOverflow:
        return bobbin::RunEndName(bobbin::RunEnd::StackOverflow);
    case Failure::TimeLimit:
        return bobbin::RunEndName(bobbin::RunEnd::TimeLimit);
    case Failure::OutOfMemory:
        return bobbin::RunEndName(bobbin::RunEnd::OutOfMemory);
    case Failure::DataRace:
        return bobbin::RunEndName(bobbin::RunEnd::DataRace);
    }
    return "?";
}

// DrivenBy() is the driver that asks chooser, in the model anyOrder says;
// the any-order one's state is the chooser as a Strategy, which its shared
// accesses ask too.
template <class Chooser> bobbin::TimerDriver DrivenBy(Chooser &chooser, bool anyOrder) {
    if (anyOrder)
        return bobbin::TimerDriver{Drive<Chooser, true>,
                                   reinterpret_cast<intptr_t>(static_cast<Strategy *>(&chooser))};
    return bobbin::TimerDriver{Drive<Chooser, false>, reinterpret_cast<intptr_t>(&chooser)};
}

Outcome RunWith(const Target &target, int seed, Strategy &strategy, const Settings &settings,
                Schedule *made) {
    Outcome outcome = Fresh(settings.anyOrder);
    driving.made = made;
    Run(target, seed, DrivenBy(strategy, settings.anyOrder), "", settings, outcome);
    return outcome;
}

Outcome RunSchedule(const Target &target, const Schedule &schedule, const Settings &settings) {
    Outcome outcome = Fresh(schedule.anyOrder);
    RunSchedule(target, schedule, settings, outcome);
    return outcome;
}

void RunSchedule(const Target &target, const Schedule &schedule, const Settings &settings,
                 Outcome &outcome) {
    FollowSchedule follow(schedule);
    // The schedule names its model; a file of either model replays as made.
    bobbin::TimerDriver driver = DrivenBy(follow, schedule.anyOrder);
    if (schedule.anyOrder == settings.anyOrder)
        return Run(target, schedule.seed, driver, "", settings, outcome);
    Settings model = settings;
    model.anyOrder = schedule.anyOrder;
    Run(target, schedule.seed, driver, "", model, outcome);
}

Outcome RunSeed(const Target &target, int seed, const Settings &settings) {
    Outcome outcome = Fresh(false);
    Run(target, 0, {}, std::to_string(seed), settings, outcome);
    return outcome;
}

Outcome RunDecided(const Target &target, int seed, Decider &decider, const Settings &settings,
                   Schedule *made) {
    Outcome outcome = Fresh(settings.anyOrder);
    RunDecided(target, seed, decider, settings, made, outcome);
    return outcome;
}

void RunDecided(const Target &target, int seed, Decider &decider, const Settings &settings,
                Schedule *made, Outcome &outcome) {
    made->seed = seed;
    made->preemptions.clear();
    made->anyOrder = settings.anyOrder;
    made->handoffs.clear();
    driving.made = made;
    Run(target, seed, DrivenBy(decider, settings.anyOrder), "", settings, outcome);
}

} // namespace explore
