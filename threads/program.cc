// program.cc -- programs of one's own: their process, their runs, their
// simulated work and what they expect of the end.
#include "threads/program.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/interrpt.h"
#include "machine/sysdep.h"
#include "threads/firststate.h"
#include "threads/misuse.h"
#include "threads/race.h"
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

// What the run's setup declared may wait for ever (MayWaitForever):
// threads, conditions and semaphores, told apart by their addresses alone.
std::vector<const void *> declaredForever;

// The command line of a program's process, for a main of its own; null in
// a host's runs, which have their own.
int processArgc = 0;
char **processArgv = nullptr;

bool forgottenDeclarations = RebuildEveryRun([] { declaredForever.clear(); });

bool Declared(const void *object) {
    return std::find(declaredForever.begin(), declaredForever.end(), object) !=
           declaredForever.end();
}

// MayBeLeft() tells whether the program declared that thread, left at the
// halt, waits there by design: the thread itself, or the condition or
// semaphore it waits on. Nothing excuses a wait for a lock.
bool MayBeLeft(Thread *thread) {
    if (LockAwaitedBy(thread) != nullptr)
        return false;
    if (Declared(thread))
        return true;
    for (Condition *condition = liveConditions; condition != nullptr;
         condition = condition->nextLive())
        if (condition->isWaiting(thread))
            return Declared(condition);
    for (Semaphore *semaphore = liveSemaphores; semaphore != nullptr;
         semaphore = semaphore->nextLive())
        if (semaphore->isWaiting(thread))
            return Declared(semaphore);
    return false;
}

// UnfinishedMessage() is the failure of the check that every thread
// finished: who is left, and how a wait by design is declared.
std::string UnfinishedMessage(const std::vector<Thread *> &unfinished) {
    std::string message = "every thread finished; left:";
    bool onALock = false, elsewhere = false;
    for (size_t i = 0; i < unfinished.size(); i++) {
        message += (i == 0 ? " " : ", ") + Who(unfinished[i]);
        if (LockAwaitedBy(unfinished[i]) != nullptr)
            onALock = true;
        else
            elsewhere = true;
    }
    std::string note;
    if (elsewhere)
        note = "a thread that waits for ever by design is declared in setup: "
               "MayWaitForever(thread), or MayWaitForever(condition or semaphore)";
    if (onALock)
        note += std::string(elsewhere ? "; " : "") + "waiting on a lock is never by design";
    return message + " (" + note + ")";
}

// ReportAtHalt() says, where the menu program assumes the program
// completed, which threads are left and where, and which end checks fail.
void ReportAtHalt() {
    RaceHalting();
    ReportThreadsLeft(stdout);
    int failed = 0;
    std::vector<Thread *> unfinished;
    for (Thread *thread : ThreadsLeft())
        if (!MayBeLeft(thread))
            unfinished.push_back(thread);
    if (!unfinished.empty()) {
        std::printf("End check failed: %s\n", UnfinishedMessage(unfinished).c_str());
        failed++;
    }
    for (int i = 0; i < endCheckCount; i++) {
        if (!endChecks[i].holds()) {
            std::printf("End check failed: %s\n", endChecks[i].what);
            failed++;
        }
    }
    if (failed > 0)
        runContext.exitStatus = 1;
    else
        std::printf("Every end check holds.\n");
}

// ProgramBody() is what "main" runs in a program's run.
void ProgramBody() {
    runContext.sleepersKeepAlive = true;
    explainMisuse = true;
    runContext.atHalt = ReportAtHalt;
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
constexpr int MaxPrograms = 256;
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

// The name a schedule file must give to be this program's, when its
// build says it; else argv[0]'s last part.
static const char *executableName = nullptr;

bool NameExecutable(const char *name) {
    executableName = name;
    return true;
}

// ProgramName() is the name a schedule file of this program gives.
static std::string ProgramName(const char *argv0) {
    if (executableName != nullptr)
        return executableName;
    const char *slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

// KernelWords() is the command line the kernel starts with. "--schedule
// FILE" replays a schedule the explorer wrote: the timer is driven by it,
// as in the explorer's own runs, with the file's options and data seed; a
// wrong one ends the process saying why. What the kernel keeps lives on
// (it keeps pointers into its words); the rest is gone before the run,
// which never returns here.
static std::vector<char *> &KernelWords(int argc, char **argv) {
    static ScheduleFile replayed;
    static ScheduleCursor cursor(replayed.schedule);
    static std::vector<std::string> args;
    static std::vector<char *> words;
    std::vector<std::string> given(argv + 1, argv + argc);
    std::string error;
    ScheduleArgument schedule =
        TakeScheduleArgument(given, ProgramName(argv[0]), &replayed, &args, &error);
    if (schedule == ScheduleArgument::Wrong) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        std::exit(2);
    }
    if (schedule == ScheduleArgument::Absent)
        args = given;
    words.push_back(argv[0]);
    for (std::string &word : args)
        words.push_back(word.data());
    words.push_back(nullptr);
    if (schedule == ScheduleArgument::Taken) {
        runContext.timerDriver = DrivenBy(&cursor);
        if (replayed.schedule.anyOrder)
            runContext.accessPoint = AccessPointsOf(&cursor);
        runContext.watched = true;
        RandomInit(static_cast<uint16_t>(replayed.schedule.seed));
    }
    return words;
}

int ProgramMain(int argc, char **argv, VoidNoArgFunctionPtr setup) {
    std::vector<char *> &words = KernelWords(argc, argv);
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
    RunResult result;
    RunProgram(args, setup, options, result);
    return result;
}

void RunProgram(const std::vector<std::string> &args, VoidNoArgFunctionPtr setup,
                const RunOptions &options, RunResult &result) {
    // A program whose first state is lost is not run again: its data may
    // point to what the last run freed.
    const char *name = NameOf(setup);
    if (!FirstStateLost(name)) {
        programSetup = setup;
        RunOptions given = options;
        given.programStartsKernel = StartsKernel(setup);
        RunningProgram(name);
        RunMachine(args, ProgramBody, given, result);
        RunningProgram(nullptr);
        if (!FirstStateLost(name))
            return;
    } else {
        result = RunResult();
    }
    result.end = RunEnd::AssertionFailed;
    result.status = 1;
    result.firstStateLost = true;
    result.err += FirstStateLostMessage;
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
    // Past the clock's range, the clock stops the run when it gets there.
    int64_t until = int64_t(stats->totalTicks) + ticks;
    alarm->GoToSleepUntil(static_cast<int32_t>(std::min<int64_t>(until, INT32_MAX)), file, line);
}

void ExpectAtHalt(const char *what, bool (*holds)()) {
    // A program states a handful of checks; more is a mistake in it.
    ASSERT(endCheckCount < MaxEndChecks);
    endChecks[endCheckCount++] = EndCheck{what, holds};
}

void ExpectEveryThreadFinished() {}

void ExpectNoThreadWaitingOnALock() {}

// Declare() keeps object as one that may wait for ever. A null one is a
// declaration made before the object: it would excuse nothing, silently.
static void Declare(const void *object, const char *kind, const char *file, int line) {
    if (object == nullptr && explainMisuse)
        Misuse(file, line, "%s declares a null %s with MayWaitForever: declare it once it is made",
               Who(currentThread).c_str(), kind);
    ASSERT(object != nullptr);
    declaredForever.push_back(object);
}

void MayWaitForever(Thread *thread, const char *file, int line) {
    Declare(thread, "thread", file, line);
}

void MayWaitForever(Condition *condition, const char *file, int line) {
    Declare(condition, "condition", file, line);
}

void MayWaitForever(Semaphore *semaphore, const char *file, int line) {
    Declare(semaphore, "semaphore", file, line);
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
    // Inside a lock, a condition or the alarm, the kernel marked what the
    // thread waits for, whatever the operation is built on.
    const Awaiting &awaiting = thread->getAwaiting();
    if (awaiting.kind == ObjectKind::Lock) {
        Lock *lock = static_cast<Lock *>(const_cast<void *>(awaiting.object));
        return std::string("waiting on lock \"") + lock->getName() + "\", held by " +
               Who(lock->getHolder());
    }
    if (awaiting.kind == ObjectKind::Condition)
        return std::string("waiting on condition \"") + awaiting.name + "\"";
    if (awaiting.kind == ObjectKind::Alarm)
        return "asleep on the alarm clock until tick " + std::to_string(awaiting.wakeTime);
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

void KeepRunningWhileAsleep(bool keep) { runContext.sleepersKeepAlive = keep; }

} // namespace bobbin
