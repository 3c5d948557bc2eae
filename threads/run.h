// run.h -- a whole run of the machine inside the calling process, as often
// as the caller likes.
//
// The program run as a process starts the kernel once and the process ends
// when the machine halts. A host that wants many runs (a sweep over seeds,
// a search over schedules) calls RunMachine instead: it starts the kernel
// from a command line, runs a program on it to its end, hands back what the
// run printed and how it ended, and leaves the process as the next run must
// find it, as if that run were the first of a fresh process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/run_context.h"
#include "threads/utility.h"

namespace bobbin {

// RunEnd is how a run ended.
enum class RunEnd {
    Halted,          // the machine halted and cleaned up (status: Exit's status)
    AssertionFailed, // an ASSERT failed; err holds its message
    OutOfTicks,      // the clock passed the run's tick budget
    // The program ended the run before the machine halted (threads/contain.h):
    Exited,        // exit(N) with N not 0; status: N
    Crashed,       // a fatal signal; status: 128 and the signal
    Exception,     // an exception escaped a thread
    StackOverflow, // a thread's stack reached its guard page
    TimeLimit,     // the run went on past its seconds of real time
    OutOfMemory,   // the run's heap passed its limit, or ran out
    DataRace,      // a race of the race-checking build (threads/race.h)
};

// RunEndName() is a way of ending by the program's fault as reports name
// it ("exit", "crash", "stack overflow", ...); null for the other ends.
const char *RunEndName(RunEnd end);

// RunOptions are what a run is given besides its command line. The run's
// context (machine/run_context.h) is made of them as the run starts, and
// is back to the process's defaults once RunMachine returns.
struct RunOptions {
    std::string input;      // standard input
    int32_t tickBudget = 0; // when positive, stop the run once the clock passes it
    // When set, drives the timer instead of "-rs": the idle machine then
    // goes on to the alarm's next wake-up, and the data seed, when not
    // negative, seeds the random sequence the program draws.
    TimerDriver timerDriver = {};
    int dataSeed = -1;
    // Asked at each shared access, in the race-checking build
    // (RunContext::accessPoint).
    AccessPoint accessPoint = nullptr;
    // Set when the caller reads nothing of the output after what the
    // program and its report at the halt print (RunContext::haltLinesUnread).
    bool haltLinesUnread = false;
    // The run's observer (threads/observe.h), whether it wants the trace
    // lines and the ticks, and whether each thread knows the kernel call it
    // is inside.
    Observer observer = nullptr;
    bool observeTraces = true;
    bool observeTicks = true;
    uint32_t observedKinds = UINT32_MAX; // RunContext::observedKinds
    bool trackKernelCalls = false;
    // Set for a program that calls Initialize itself, as a program's own
    // main does (with the words RunArguments gives): the kernel starts
    // there, not before the program.
    bool programStartsKernel = false;
    // The most real time the run may take, in seconds, and heap it may hold
    // at once, in bytes (0: no limit); past either it ends as TimeLimit or
    // OutOfMemory.
    double runSeconds = 5;
    size_t heapBytes = size_t{1} << 30;
};

// RunResult is what one run did: its standard output and error as bytes,
// the exit status the process would have had (0 for a halt, 1 for an
// unwritable output, 134 for an abort) and the clock at the end.
struct RunResult {
    RunEnd end = RunEnd::Halted;
    int status = 0;
    std::string out;
    std::string err;
    int32_t ticks = 0;
    // For an end by the program's fault: what happened, in one line
    // ("exit(3) called by #1 "worker""). Every such end but an exit also
    // has that line at the end of err, as the program's own process would
    // have said it.
    std::string message = {};
    // Set when this run changed heap memory that the program's static
    // initialisation allocated, or an earlier run did: no run after it can
    // start from the program's first state. RunProgram then ends the run as
    // failed (status 1) with FirstStateLostMessage at the end of err, and
    // runs the program no more, only says so again.
    bool firstStateLost = false;
};

constexpr const char *FirstStateLostMessage =
    "bobbin: the program changes heap memory its static initialisation allocated; "
    "in-process runs cannot restore it\n";

// RunMachine() starts the kernel with the command-line words args (without
// the program's name), runs program on the thread "main" with the options'
// input as standard input, finishes "main" when program returns, and
// returns once the machine has halted, an assertion has failed or the clock
// has passed the budget. Before it, the programs' static data is put back
// as static initialisation left it (threads/firststate.h). After it, every
// thread of the run, its stack, the kernel's objects, the pending
// interrupts and the objects the run made are freed, the objects made
// before the run are as they were built (nobody waiting, no holder), the
// module objects registered with RebuildEveryRun are built anew, the
// random sequence, the trace flags, the thread numbering and the run
// context are as at the start of a process. Not re-entrant:
// program must not call RunMachine.
RunResult RunMachine(const std::vector<std::string> &args, VoidNoArgFunctionPtr program,
                     const RunOptions &options = {});
// The same into result, whose texts keep their room from the run it held
// before: a host making many runs makes them into one.
void RunMachine(const std::vector<std::string> &args, VoidNoArgFunctionPtr program,
                const RunOptions &options, RunResult &result);

// RunArguments() is the command line of the run in progress, the
// program's name first, as a main receives it.
void RunArguments(int *argc, char ***argv);

// RebuildEveryRun() has rebuild called after every run that RunMachine
// makes, once the run's threads are gone: it deletes the module's objects
// and builds them again as static initialisation built them. Modules call
// it from their static initialisation; its result is only there to let
// them do so.
bool RebuildEveryRun(VoidNoArgFunctionPtr rebuild);

} // namespace bobbin
