// run.cc -- whole runs of the machine inside the calling process.
//
// A run starts on a stack area of its own, the boot area, switched to from
// the host's stack as if it were a new thread. There it does what the
// program's entry does in a process of its own: Initialize, the program,
// the end of "main". Where the process would end (the halt's Exit, a failed
// assertion's Abort) the run switches back to the host's stack instead, and
// the host frees what the run left behind.
#include "threads/run.h"

#include <cstdio>
#include <cstdlib>

#include "machine/interrpt.h"
#include "machine/sysdep.h"
#include "machine/timer.h"
#include "threads/contain.h"
#include "threads/firststate.h"
#include "threads/race.h"
#include "threads/recycle.h"
#include "threads/run_streams.h"
#include "threads/schedule.h"
#include "threads/stackarea.h"
#include "threads/switch.h"
#include "threads/synch.h"
#include "threads/system.h"

#if BOBBIN_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#endif

namespace bobbin {

namespace {

// SavedContext is all that SWITCH knows of a thread: the saved stack pointer
// in its first word. The host's stack and a run's boot are no threads.
struct SavedContext {
    uint32_t *stackTop = nullptr;
};

Thread *AsThread(SavedContext *context) { return reinterpret_cast<Thread *>(context); }

// The modules' rebuilders, in the order of static initialisation. The table
// is plain data, so it is ready before any module registers.
constexpr int MaxRebuilds = 64;
VoidNoArgFunctionPtr rebuilds[MaxRebuilds];
int rebuildCount = 0;

// ActiveRun is the run in progress.
struct ActiveRun {
    std::vector<std::string> words; // the command line, the program's name first
    std::vector<char *> argv;
    VoidNoArgFunctionPtr program = nullptr;
    bool programStartsKernel = false;
    uint32_t *bootArea = nullptr;
    bool bootAdopted = false; // "main" owns the boot area
    SavedContext host;
    ProcessEnd end = ProcessEnd::Exit;
    int status = 0;
#if BOBBIN_ASAN
    void *hostFakeStack = nullptr;
    const void *hostBottom = nullptr;
    size_t hostSize = 0;
#endif
};

ActiveRun *active = nullptr;

// The command line's room, kept from one run to the next: a search's runs
// have the same few words.
std::vector<std::string> wordsRoom;
std::vector<char *> argvRoom;

#if BOBBIN_ASAN
constexpr size_t AreaBytes = ThreadStackWords * sizeof(uint32_t);
#endif

// LeaveRun() is where the process's end goes during a run: back to the
// host's stack, never to return to the stack it leaves.
[[noreturn]] void LeaveRun(ProcessEnd end, int status) {
    // Contained only while on the run's own stacks: a fault on the host's
    // stack would have no host to go back to.
    StopContaining();
    active->end = end;
    active->status = status;
    SavedContext abandoned;
#if BOBBIN_ASAN
    // The stack left is never returned to: the frames on it (this one's
    // among them, and on the signal stack a handler's) would keep their
    // poisoned red zones, which the next frames there would trip over.
    __asan_handle_no_return();
    __sanitizer_start_switch_fiber(nullptr, active->hostBottom, active->hostSize);
#endif
    SWITCH(AsThread(&abandoned), AsThread(&active->host));
    __builtin_unreachable();
}

// BootStarted() is the first code on the boot area.
void BootStarted() {
#if BOBBIN_ASAN
    __sanitizer_finish_switch_fiber(nullptr, &active->hostBottom, &active->hostSize);
#endif
    ContainRun();
}

// AdoptBootArea() makes the boot area the stack of "main", which the
// kernel has just made of the code running on it.
void AdoptBootArea() {
    runContext.afterInitialize = nullptr;
    currentThread->AdoptStack(active->bootArea);
    active->bootAdopted = true;
}

void StartKernel() {
    Initialize(static_cast<int>(active->words.size()), active->argv.data());
    AdoptBootArea();
}

// BootMain() is the program's entry, run on the boot area.
void BootMain(intptr_t) {
    if (active->programStartsKernel)
        runContext.afterInitialize = AdoptBootArea;
    else
        StartKernel();
    CallContained(active->program);
    // A program's own main may return without ever starting the kernel: its
    // run is then an empty one.
    if (!active->bootAdopted)
        StartKernel();
    currentThread->Finish();
}

void BootReturned() {
    // Finish never returns.
    ASSERT(FALSE);
}

// ResetKernel() frees what a run left and has the process as a fresh one.
void ResetKernel(uint64_t mark) {
    DebugInit(""); // destructors trace nothing
    DeleteEveryThread();
    Recycle(timer);
    Recycle(scheduler);
    Recycle(interruptObj);
    Recycle(stats);
    timer = nullptr;
    scheduler = nullptr;
    interruptObj = nullptr;
    stats = nullptr;
    DeleteSynchronizationSince(mark);
    ResetSynchronization();
    // Last, so that the run's observer sees the run to its very end.
    runContext = RunContext();
    for (int i = 0; i < rebuildCount; i++)
        rebuilds[i]();
}

// ContextOf() is the context a run's options make. Driven from outside,
// the timer has no device to keep an idle machine going for the sleepers.
RunContext ContextOf(const RunOptions &options) {
    RunContext context;
    context.tickBudget = options.tickBudget;
    context.timerDriver = options.timerDriver;
    context.accessPoint = options.accessPoint;
    bool driven = options.timerDriver.comesAt != nullptr;
    context.watched = options.tickBudget > 0 || driven;
    context.sleepersKeepAlive = driven;
    context.haltLinesUnread = options.haltLinesUnread;
    context.observer = options.observer;
    context.observeTraces = options.observeTraces;
    context.observeTicks = options.observeTicks;
    context.observedKinds = options.observedKinds;
    context.trackKernelCalls = options.trackKernelCalls;
    context.limits = RunLimits{options.runSeconds, options.heapBytes};
    return context;
}

// TakeFault() makes a fault that ended the run its end.
void TakeFault(const Contained &contained, RunResult *result) {
    constexpr RunEnd ends[] = {RunEnd::Halted,      RunEnd::Exited,        RunEnd::Crashed,
                               RunEnd::Exception,   RunEnd::StackOverflow, RunEnd::TimeLimit,
                               RunEnd::OutOfMemory, RunEnd::DataRace};
    result->end = ends[static_cast<int>(contained.fault)];
    result->status = contained.status;
    result->message = contained.message;
    if (contained.toStandardError)
        result->err += contained.message + "\n";
}

} // namespace

const char *RunEndName(RunEnd end) {
    constexpr Fault faults[] = {Fault::Exit,          Fault::Crash,     Fault::Exception,
                                Fault::StackOverflow, Fault::TimeLimit, Fault::OutOfMemory,
                                Fault::DataRace};
    int index = static_cast<int>(end) - static_cast<int>(RunEnd::Exited);
    return index >= 0 ? FaultName(faults[index]) : nullptr;
}

void RunArguments(int *argc, char ***argv) {
    // Only a run has a command line.
    ASSERT(active != nullptr);
    *argc = static_cast<int>(active->words.size());
    *argv = active->argv.data();
}

bool RebuildEveryRun(VoidNoArgFunctionPtr rebuild) {
    // More modules than this would be a change to the table, not a fault.
    ASSERT(rebuildCount < MaxRebuilds);
    rebuilds[rebuildCount++] = rebuild;
    return true;
}

RunResult RunMachine(const std::vector<std::string> &args, VoidNoArgFunctionPtr program,
                     const RunOptions &options) {
    RunResult result;
    RunMachine(args, program, options, result);
    return result;
}

void RunMachine(const std::vector<std::string> &args, VoidNoArgFunctionPtr program,
                const RunOptions &options, RunResult &result) {
    // One run at a time: the kernel is one set of globals.
    ASSERT(active == nullptr);
    ActiveRun run;
    run.words.swap(wordsRoom);
    run.argv.swap(argvRoom);
    run.words.clear();
    run.argv.clear();
    run.words.reserve(args.size() + 1);
    run.argv.reserve(args.size() + 2);
    run.words.push_back("bobbin");
    run.words.insert(run.words.end(), args.begin(), args.end());
    for (std::string &word : run.words)
        run.argv.push_back(word.data());
    run.argv.push_back(nullptr);
    run.program = program;
    run.programStartsKernel = options.programStartsKernel;
    RestoreFirstState();
    RaceRunStarts();
    uint64_t mark = enlistedSoFar;

    BeginRunStreams(options.input);
    runContext = ContextOf(options);
    // The sequence a process starts with, or the data seed's; "-rs" seeds it
    // again in Initialize.
    RandomInit(static_cast<uint16_t>(options.dataSeed >= 0 ? options.dataSeed : 1));

    run.bootArea = AllocateStackArea("main");
    SavedContext boot;
    boot.stackTop = BuildFirstFrame(run.bootArea, ThreadStackWords,
                                    RootStack{0, BootMain, BootReturned, BootStarted});
    run.bootArea[0] = StackGuardWord;

    active = &run;
    runContext.hostEnd = LeaveRun;
#if BOBBIN_ASAN
    __sanitizer_start_switch_fiber(&run.hostFakeStack, run.bootArea, AreaBytes);
#endif
    SWITCH(AsThread(&run.host), AsThread(&boot));
#if BOBBIN_ASAN
    __sanitizer_finish_switch_fiber(run.hostFakeStack, nullptr, nullptr);
#endif
    Contained contained = EndContainment();
    runContext.hostEnd = nullptr;

    result.end = run.end == ProcessEnd::Abort        ? RunEnd::AssertionFailed
                 : run.end == ProcessEnd::OutOfTicks ? RunEnd::OutOfTicks
                                                     : RunEnd::Halted;
    result.status = run.status;
    result.ticks = stats != nullptr ? stats->totalTicks : 0;
    result.message.clear();
    result.firstStateLost = false;
    EndRunStreams(&result.out, &result.err);
    if (contained.fault != Fault::None)
        TakeFault(contained, &result);

    if (!run.bootAdopted)
        FreeStackArea(run.bootArea);
    ResetKernel(mark);
    CheckFirstState();
    active = nullptr;
    wordsRoom.swap(run.words);
    argvRoom.swap(run.argv);
}

} // namespace bobbin
