// program.cc -- programs of one's own: their process, their runs, their
// simulated work and what they expect of the end.
#include "threads/program.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/interrpt.h"
#include "machine/sysdep.h"
#include "threads/firststate.h"
#include "threads/misuse.h"
#include "threads/replay.h"

namespace bobbin {

namespace {

// EndCheck is one thing a program expects of the end.
struct EndCheck {
    const char *what;
    bool (*holds)();
};

// The end checks of the run in progress, stated by its setup.
constexpr int MaxEndChecks = 32;
EndCheck endChecks[MaxEndChecks];
int endCheckCount = 0;

// The program that the current run's "main" sets up.
VoidNoArgFunctionPtr programSetup = nullptr;

// The command line of a program's process, for a main of its own; null in
// a host's runs, which have their own.
int processArgc = 0;
char **processArgv = nullptr;

bool EveryThreadFinished() { return ThreadsLeft().empty(); }

bool NoThreadWaitingOnALock() { return !AnyThreadWaitingOnALock(); }

// ReportAtHalt() says, where the menu program assumes the program
// completed, which threads are left and where, and which end checks fail.
void ReportAtHalt() {
    std::vector<Thread *> left = ThreadsLeft();
    if (left.empty()) {
        std::printf("Every thread finished.\n");
    } else {
        std::printf("Threads left: %zu\n", left.size());
        for (Thread *thread : left) {
            std::string where = DescribeWait(thread);
            std::printf("  #%" PRId32 " \"%s\" %s\n", thread->getNumber(), thread->getName(),
                        where.c_str());
        }
    }
    int failed = 0;
    for (int i = 0; i < endCheckCount; i++) {
        if (!endChecks[i].holds()) {
            std::printf("End check failed: %s\n", endChecks[i].what);
            failed++;
        }
    }
    if (failed > 0)
        machineRules.exitStatus = 1;
    else if (endCheckCount > 0)
        std::printf("Every end check holds.\n");
}

// ProgramBody() is what "main" runs in a program's run.
void ProgramBody() {
    machineRules.sleepersKeepAlive = true;
    explainMisuse = true;
    machineRules.reportAtHalt = ReportAtHalt;
    programSetup();
}

// The end checks belong to one run.
bool forgottenEveryRun = RebuildEveryRun([] {
    endCheckCount = 0;
    programSetup = nullptr;
    explainMisuse = false;
});

} // namespace

// Registered programs: a handful per tool, so a plain table serves.
struct Registered {
    const char *name;
    VoidNoArgFunctionPtr setup;
    bool startsKernel; // its setup calls a main of its own
};
constexpr int MaxPrograms = 64;
static Registered registered[MaxPrograms];
static int registeredCount = 0;

static bool Register(const char *name, VoidNoArgFunctionPtr setup, bool startsKernel) {
    // A tool links a handful of programs; more is a change to the table.
    ASSERT(registeredCount < MaxPrograms);
    registered[registeredCount++] = Registered{name, setup, startsKernel};
    return true;
}

bool RegisterProgram(const char *name, VoidNoArgFunctionPtr setup) {
    return Register(name, setup, false);
}

bool RegisterProgramWithMain(const char *name, VoidNoArgFunctionPtr entry) {
    return Register(name, entry, true);
}

// NameOf() is the name setup is registered under, or null.
static const char *NameOf(VoidNoArgFunctionPtr setup) {
    for (int i = 0; i < registeredCount; i++)
        if (registered[i].setup == setup)
            return registered[i].name;
    return nullptr;
}

// StartsKernel() tells whether setup is the entry of a program with a main
// of its own.
static bool StartsKernel(VoidNoArgFunctionPtr setup) {
    for (int i = 0; i < registeredCount; i++)
        if (registered[i].setup == setup)
            return registered[i].startsKernel;
    return false;
}

void CallProgramMain(int (*main)(int, char **)) {
    int argc = processArgc;
    char **argv = processArgv;
    if (argv == nullptr)
        RunArguments(&argc, &argv);
    main(argc, argv);
    // A main that returns without having started the kernel ran no thread.
    if (currentThread == nullptr)
        Initialize(argc, argv);
    currentThread->Finish();
}

VoidNoArgFunctionPtr FindProgram(const std::string &name) {
    for (int i = 0; i < registeredCount; i++)
        if (name == registered[i].name)
            return registered[i].setup;
    return nullptr;
}

std::vector<std::string> ProgramNames() {
    std::vector<std::string> names;
    for (int i = 0; i < registeredCount; i++)
        names.push_back(registered[i].name);
    return names;
}

// ReadSchedule() reads the schedule of a schedule file, or ends the process
// saying why it cannot.
static Schedule ReadSchedule(const char *path) {
    ScheduleFile read;
    std::string error;
    if (!ReadScheduleFile(path, &read, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::exit(2);
    }
    return read.schedule;
}

int ProgramMain(int argc, char **argv, VoidNoArgFunctionPtr setup) {
    // "--schedule FILE" replays a schedule the explorer wrote: the timer is
    // driven by it, as in the explorer's own runs, instead of by "-rs".
    std::vector<char *> words{argv[0]};
    static Schedule replayed;
    bool replay = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--schedule") == 0 && i + 1 < argc) {
            replayed = ReadSchedule(argv[++i]);
            replay = true;
        } else {
            if (std::strcmp(argv[i], "-rs") == 0)
                for (int j = 1; j < argc; j++)
                    if (std::strcmp(argv[j], "--schedule") == 0) {
                        std::fprintf(stderr, "%s: a schedule replaces -rs: give one or the other\n",
                                     argv[0]);
                        std::exit(2);
                    }
            words.push_back(argv[i]);
        }
    }
    words.push_back(nullptr);
    if (replay) {
        DriveBySchedule(&replayed);
        machineRules.timerDriver = ScheduledDelivery;
        machineRules.watched = true;
        RandomInit(static_cast<uint16_t>(replayed.seed));
    }
    programSetup = setup;
    if (StartsKernel(setup)) {
        processArgc = static_cast<int>(words.size()) - 1;
        processArgv = words.data();
        ProgramBody(); // never returns: the program's main ends in Finish
    }
    Initialize(static_cast<int>(words.size()) - 1, words.data());
    ProgramBody();
    currentThread->Finish();
}

RunResult RunProgram(const std::vector<std::string> &args, VoidNoArgFunctionPtr setup,
                     const RunOptions &options) {
    // A program whose first state is lost is not run again: its data may
    // point to what the last run freed.
    const char *name = NameOf(setup);
    RunResult result;
    if (!FirstStateLost(name)) {
        programSetup = setup;
        RunOptions given = options;
        given.programStartsKernel = StartsKernel(setup);
        result = RunMachine(args, ProgramBody, given);
        if (!FirstStateLost(name))
            return result;
    }
    result.end = RunEnd::AssertionFailed;
    result.status = 1;
    result.firstStateLost = true;
    result.err += FirstStateLostMessage;
    return result;
}

void Work(int32_t ticks, const char *file, int line) {
    InKernelCall call("Work", nullptr, file, line);
    // Each turn of the level from off to on is one tick, and a point where
    // the timer may preempt; restoring an on level is the last of them.
    int32_t count = ticks > SystemModeTicks ? (ticks + SystemModeTicks - 1) / SystemModeTicks : 1;
    IntStatus oldLevel = interruptObj->SetLevel(IntOff);
    for (int32_t i = 1; i < count; i++) {
        interruptObj->SetLevel(IntOn);
        interruptObj->SetLevel(IntOff);
    }
    interruptObj->SetLevel(IntOn);
    if (oldLevel == IntOff)
        interruptObj->SetLevel(IntOff);
}

void SleepFor(int32_t ticks, const char *file, int line) {
    alarm->GoToSleepUntil(stats->totalTicks + ticks, file, line);
}

void ExpectAtHalt(const char *what, bool (*holds)()) {
    // A program states a handful of checks; more is a mistake in it.
    ASSERT(endCheckCount < MaxEndChecks);
    endChecks[endCheckCount++] = EndCheck{what, holds};
}

void ExpectEveryThreadFinished() { ExpectAtHalt("every thread finished", EveryThreadFinished); }

void ExpectNoThreadWaitingOnALock() {
    ExpectAtHalt("no thread waits on a lock", NoThreadWaitingOnALock);
}

std::string DescribeWait(Thread *thread) {
    switch (thread->getStatus()) {
    case JUST_CREATED:
        return "created, never forked";
    case READY:
        return "ready";
    case RUNNING:
        return "on the processor";
    case BLOCKED:
        break;
    }
    for (Condition *condition = liveConditions; condition != nullptr;
         condition = condition->nextLive())
        if (condition->isWaiting(thread))
            return std::string("waiting on condition \"") + condition->getName() + "\"";
    for (Semaphore *semaphore = liveSemaphores; semaphore != nullptr;
         semaphore = semaphore->nextLive()) {
        if (!semaphore->isWaiting(thread))
            continue;
        // The semaphore's tag says whose it is: a lock's, a sleep's, or its own.
        const WaitTag &tag = semaphore->getTag();
        if (tag.kind == ObjectKind::Lock) {
            Lock *lock = static_cast<Lock *>(const_cast<void *>(tag.owner));
            return std::string("waiting on lock \"") + lock->getName() + "\", held by " +
                   Who(lock->getHolder());
        }
        if (tag.kind == ObjectKind::Alarm)
            return "asleep on the alarm clock until tick " + std::to_string(tag.wakeTime);
        return std::string("waiting on semaphore \"") + semaphore->getName() + "\"";
    }
    return "blocked";
}

std::vector<Thread *> ThreadsLeft() {
    std::vector<Thread *> left;
    for (Thread *thread = liveThreads; thread != nullptr; thread = thread->nextLive())
        if (!thread->hasFinished())
            left.insert(left.begin(), thread);
    return left;
}

void KeepRunningWhileAsleep(bool keep) { machineRules.sleepersKeepAlive = keep; }

} // namespace bobbin
