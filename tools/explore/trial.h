// trial.h -- one run of a program under a schedule, and what went wrong in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "threads/observe.h"
#include "threads/replay.h"
#include "threads/run.h"

namespace explore {

using bobbin::ParseSchedule;
using bobbin::ParseScheduleFile;
using bobbin::Schedule;
using bobbin::ScheduleFile;
using bobbin::ScheduleFileText;
using bobbin::ScheduleString;

// Target is what is explored: a menu choice, judged by the trace checker's
// rules for it, or a program of one's own, judged by its assertions and
// end checks. Either fails on a deadlock among locks or a run that never
// ends.
struct Target {
    std::string name; // "1" to "4", or the program's name
    int choice = 0;   // the menu choice, or 0 for a program
    bobbin::VoidNoArgFunctionPtr setup = nullptr;
    std::vector<std::string> flags; // "-d FLAGS": what the runs print
};

// FindTarget() is the target a name means: "1" to "4" for the menu's
// choices, else a program linked into the explorer; false if none.
bool FindTarget(const std::string &name, Target *target);

// TargetNames() lists the names FindTarget knows.
std::vector<std::string> TargetNames();

// Failure is what made a run fail.
enum class Failure {
    None,
    Assertion, // an ASSERT, the program's or the kernel's (misuse included)
    Deadlock,  // threads blocked on locks in a cycle
    EndCheck,  // an end check of the program's failed
    Rule,      // a menu program broke one of its rules
    Livelock,  // the run went past its tick budget
    // The run changed heap memory that the program's static initialisation
    // allocated, which no later run in this process can have back as it was:
    // a limit of running a program many times in one process, not a fault
    // of the program.
    FirstStateLost,
    // The program ended its run before the machine halted (bobbin::RunEnd
    // names the same ends): exit(N) with N not 0, a fatal signal, an
    // exception out of a thread, a stack overflow, the run's real-time
    // limit, its heap limit. A crash is also a run that ended the whole
    // process it was made in, a worker's and a fresh one's
    // (Found::processStatus).
    Exit,
    Crash,
    Exception,
    StackOverflow,
    TimeLimit,
    OutOfMemory,
    // Two threads touched one variable with nothing of the kernel's
    // synchronization ordering them: found by the race-checking build.
    DataRace,
};

// FailureName() is a failure's name in reports: "assertion", "deadlock", ...
const char *FailureName(Failure failure);

// ChoicePoint is a tick at which a delivery of the timer would preempt the
// running thread: another thread is ready, or a sleeper is due. In the
// any-order model it may also be a shared access between ticks (access
// above 0) with another thread ready.
struct ChoicePoint {
    int32_t tick;
    int32_t access;   // 0 at the tick itself, else the shared access after it
    const char *call; // the kernel call the running thread is inside, or null
    const char *file; // the line of the program it was called from, when
    int line;         // the kernel knows it (null otherwise)
};

// AnyChoice is what the any-order model keeps of a choice point beside its
// tick: the shared access it stands at (0: the tick itself), and where its
// ready threads begin in Outcome::readyThreads (they end where the next
// point's begin).
struct AnyChoice {
    int32_t access;
    int32_t readyFrom;
};

// Settings are what every run of a search shares.
struct Settings {
    int32_t tickBudget = 100000; // a run past it is a livelock
    bool story = false;          // tell the run step by step (for a replay)
    bool hashStates = false;     // hash the kernel's state at each choice point
    // Whether anyone reads a run's whole output; a search judges a
    // program's run by its end checks' lines alone.
    bool outputRead = true;
    double runSeconds = 5; // a run past this much real time fails ("time limit")
    // A run holding more heap at once fails ("out of memory").
    size_t heapBytes = size_t{1} << 30;
    // Another tool's observer (a timeline's) that sees every event too.
    bobbin::Observer alsoObserve = nullptr;
    // The any-order model: a preemption may hand the processor to any
    // ready thread, and in the race-checking build fall at a shared access.
    bool anyOrder = false;
};

// StoryLine is one line of a run's story, told with Settings::story.
struct StoryLine {
    enum Kind {
        Step,       // a kernel step: who ran, took a lock, woke whom, ...
        Preemption, // the timer preempting the running thread
        Left,       // where a thread left at the halt stands
    };
    Kind kind = Step;
    int32_t tick = 0; // of a step or a preemption
    std::string text; // what happened, in words
};

// Outcome is one run's result.
struct Outcome {
    bobbin::RunResult run;
    Failure failure = Failure::None;
    std::string message; // what failed, in one line or a few
    // The tick of every choice point, in order: a search's next schedules
    // are made of them. The lines are known of those it preempted at.
    std::vector<int32_t> choices;
    std::vector<ChoicePoint> preempted; // the choice points where it preempted
    // any-order only, left empty otherwise: one per choice point, beside
    // its tick in choices, and the ready threads' numbers at each, oldest
    // first, one point's after another's (AnyChoice::readyFrom)
    std::vector<AnyChoice> anyChoices;
    std::vector<int32_t> readyThreads;
    // The interleaving: each dispatch in turn, the thread and the busy
    // clock it came at (idle time left out, which the menu program's timer
    // spends differently), hashed.
    uint64_t signature = 0;
    std::vector<uint64_t> stateHashes; // with hashStates: at each choice point
    std::vector<StoryLine> story;      // the steps, then where each thread stands
};

// Moment is one tick of a run, as a strategy is asked about it; in the
// any-order model also one shared access between ticks.
struct Moment {
    int32_t tick;
    int32_t running;     // the running thread's number
    int32_t oldestReady; // the oldest ready thread's, -1 if none is ready
    bool choice;         // a delivery now would preempt (ChoicePoint)
    int32_t access = 0;  // any-order: 0 at the tick, else the shared access after it
    // any-order: the ready threads' numbers, oldest first (null otherwise)
    const int32_t *ready = nullptr;
    size_t readyCount = 0;
};

using bobbin::NoHandoff;

// Strategy is a way of choosing when the timer preempts: asked at every
// tick of a run whether its interrupt comes then. A schedule followed (a
// bounded search's, a replay's), random preemptions and PCT are each one.
struct Strategy {
    virtual ~Strategy() = default;
    virtual bool ComesAt(const Moment &moment) = 0;
    // HandoffAt() is asked instead in the any-order model, at each tick and
    // each shared access: the thread to hand the processor to (-1: the
    // oldest ready), or NoHandoff. Unless overridden, the plain choice.
    virtual int32_t HandoffAt(const Moment &moment) { return ComesAt(moment) ? -1 : NoHandoff; }
};

// FollowSchedule delivers exactly at a schedule's ticks, which must
// outlive it, and in the any-order model to the threads it names.
class FollowSchedule final : public Strategy {
  public:
    explicit FollowSchedule(const Schedule &schedule) : cursor(schedule) {}
    bool ComesAt(const Moment &moment) override { return cursor.ComesAt(moment.tick); }
    int32_t HandoffAt(const Moment &moment) override {
        return cursor.HandoffAt(moment.tick, moment.access);
    }

  private:
    bobbin::ScheduleCursor cursor;
};

// Decider is a strategy that chooses at the choice points alone: the
// random searches, which build their schedule as the run goes.
struct Decider : Strategy {
    // Preempt() is asked at each choice point, with the running thread's
    // number and the oldest ready thread's (-1 if none ready).
    virtual bool Preempt(int32_t tick, int32_t running, int32_t oldestReady) = 0;
    bool ComesAt(const Moment &moment) final {
        return moment.choice && Preempt(moment.tick, moment.running, moment.oldestReady);
    }
    // Choose() is the any-order model's Preempt: the thread to hand to,
    // among moment.ready, or NoHandoff; unless overridden, Preempt's
    // choice, handing to the oldest.
    virtual int32_t Choose(const Moment &moment) {
        return Preempt(moment.tick, moment.running, moment.oldestReady) ? -1 : NoHandoff;
    }
    int32_t HandoffAt(const Moment &moment) final {
        return moment.choice ? Choose(moment) : NoHandoff;
    }
};

// RunWith() runs target once, inside this process, with strategy choosing
// the preemptions and the data seed seeding the program's own draws; the
// ticks it preempted at are added to *made, when given.
Outcome RunWith(const Target &target, int seed, Strategy &strategy, const Settings &settings,
                Schedule *made = nullptr);

// RunSchedule() is RunWith a schedule followed, with its data seed.
Outcome RunSchedule(const Target &target, const Schedule &schedule, const Settings &settings);

// RunSeed() runs target once under the menu program's own random timer,
// "-rs seed", inside this process.
Outcome RunSeed(const Target &target, int seed, const Settings &settings);

// RunDecided() is RunWith decider, the schedule it made stored in *made.
Outcome RunDecided(const Target &target, int seed, Decider &decider, const Settings &settings,
                   Schedule *made);

// The same two into outcome, whose lists keep their room from the run it
// held before: a worker makes its many runs of one target into one.
void RunSchedule(const Target &target, const Schedule &schedule, const Settings &settings,
                 Outcome &outcome);
void RunDecided(const Target &target, int seed, Decider &decider, const Settings &settings,
                Schedule *made, Outcome &outcome);

} // namespace explore
