// contain.h -- what a program does wrong inside a run stays inside the run.
//
// A host that makes many runs in its own process must outlive the program
// it runs. While a run is contained, the program's exit(), a fault it
// causes (abort, a bad pointer, a division by zero, its stack overflowing),
// an exception that escapes one of its threads, a run that never gives the
// processor back, and an allocation without end each end the run as a
// failure of its own kind; the host then resets the kernel as after a
// failed assertion and goes on. Outside a run nothing changes: the program
// of its own process exits, crashes and throws as any program does.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "machine/run_context.h"
#include "threads/utility.h"

namespace bobbin {

// Fault is how a contained run was cut short, if it was.
enum class Fault {
    None,
    Exit,          // the program called exit (or _exit, quick_exit) with a nonzero status
    Crash,         // a fatal signal: abort, a bad memory access, an arithmetic fault
    Exception,     // an exception escaped a thread's body
    StackOverflow, // a thread's stack reached its guard page
    TimeLimit,     // the run went on past its real-time limit
    OutOfMemory,   // the run's heap grew past its limit, or the heap ran out
    DataRace,      // two threads touched one variable unordered (threads/race.h)
};

// FaultName() is the fault's name in reports: "exit", "crash", ...
const char *FaultName(Fault fault);

// ContainRun() starts containing the run just begun, on a stack of its
// own, within the run context's limits: the faults above leave it through
// the context's hostEnd, which the host has set. Cheap enough for every
// run: the signal handlers are installed once per process, and the clock
// that watches for a run without end is armed about once per limit.
void ContainRun();

// StopContaining() stops containing the run at its end, before the host's
// stack is back; EndContainment stops it as well.
void StopContaining();

// EndContainment() stops containing, once the run is over, and says which
// fault, if any, ended it, with a message for the report ("exit(3) called
// by #1 "worker""), the status the run's process would have had, and
// whether that message belongs on the run's standard error too.
struct Contained {
    Fault fault = Fault::None;
    std::string message;
    int status = 0;
    bool toStandardError = false;
};
Contained EndContainment();

// EndRunByRace() ends the run in progress as a data race, message saying
// which; outside a contained run it writes the message on standard error
// and ends the process with status RaceExitStatus.
constexpr int RaceExitStatus = 66;
[[noreturn]] void EndRunByRace(const std::string &message);

// InContainedRun() tells whether a run is being contained right now.
bool InContainedRun();

// CallContained() calls body(arg), or body(), as the root of a thread:
// inside a contained run, an exception that escapes it ends the run.
void CallContained(VoidFunctionPtr body, intptr_t arg);
void CallContained(VoidNoArgFunctionPtr body);

// heapWatched is set while a run's heap is counted; the global operator
// new and delete call HeapTaken and HeapGiven then, and HeapExhausted when
// the C library has no memory left. HeapTaken and HeapExhausted end the
// run when it is past its limit.
extern bool heapWatched;
// heapCallDepth is above zero while the global operator new or delete is
// at work: a run out of time is left only once they are done.
extern volatile sig_atomic_t heapCallDepth;
void HeapTaken(void *block);
void HeapGiven(void *block);
[[noreturn]] void HeapExhausted(size_t bytes);

} // namespace bobbin

// What a program's own calls of exit, _exit, _Exit and quick_exit become
// (cmake/program_object.sh renames them): inside a contained run they end
// the run; elsewhere they are the C library's.
extern "C" {
[[noreturn]] void bobbin_program_exit(int status);
[[noreturn]] void bobbin_program__exit(int status);
[[noreturn]] void bobbin_program__Exit(int status);
[[noreturn]] void bobbin_program_quick_exit(int status);
}
