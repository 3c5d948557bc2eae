// program.h -- a program of one's own on the kernel: the one header it
// includes.
//
// A program is its setup: a function that runs on the thread "main" once the
// kernel is up, forks the program's threads and returns. The machine then
// runs them, and the program ends as the machine halts. It takes the menu
// program's options: "-d FLAGS" for traces, "-rs SEED" for the random timer
// that preempts. The whole file of a program:
//
//   #include "threads/program.h"
//   using namespace bobbin;
//   static void Setup() { ... fork threads ... }
//   BOBBIN_PROGRAM(Setup)
//
// Unlike the menu program's, a program's machine does not halt while a
// thread sleeps on the alarm clock (KeepRunningWhileAsleep), and when it
// halts it says which threads are left and where, and whether its end
// checks hold: that every thread finished, and what the program stated. Random() draws from the
// program's one random sequence, the one "-rs SEED" seeds (and the explorer's data seed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "machine/sysdep.h"
#include "threads/alarm.h"
#include "threads/run.h"
#include "threads/synch.h"
#include "threads/synclist.h"
#include "threads/system.h"
#include "threads/thread.h"
#include "threads/utility.h"

namespace bobbin {

// ProgramMain() is a program's whole process: the kernel started from the
// command line, setup on "main", then the machine's run. The process ends
// as the machine halts: status 0, or 1 when an end check fails; a failed
// assertion aborts.
int ProgramMain(int argc, char **argv, VoidNoArgFunctionPtr setup);

// BOBBIN_PROGRAM(setup) is a program's main. Built for a tool instead (with
// BOBBIN_PROGRAM_NAME defined as its name, as bobbin_add_program does for
// the program's second build), it registers setup under that name, so that
// a test or a tool can run the program many times in its own process.
#ifdef BOBBIN_PROGRAM_NAME
#define BOBBIN_PROGRAM(setup)                                                                      \
    static const bool bobbinProgramRegistered =                                                    \
        ::bobbin::RegisterProgram(BOBBIN_PROGRAM_NAME, setup);
#else
#define BOBBIN_PROGRAM(setup)                                                                      \
    int main(int argc, char **argv) { return ::bobbin::ProgramMain(argc, argv, setup); }
#endif

// NameExecutable() tells ProgramMain the program's name, which a schedule
// file must give to be replayed by it; the executable bobbin_add_program
// builds names itself. Unnamed, a program takes the last part of the path
// it was started by.
bool NameExecutable(const char *name);

// RegisterProgram() keeps setup under name, for FindProgram.
bool RegisterProgram(const char *name, VoidNoArgFunctionPtr setup);

// A program may instead be written with a main of its own, which starts the
// kernel itself:
//
//   int main(int argc, char **argv) {
//       Initialize(argc, argv);
//       (new Thread("a"))->Fork(Body, 1); ...
//       currentThread->Finish();
//   }
//
// bobbin_add_program renames that main and registers the program with an
// entry of no arguments that calls CallProgramMain(renamed main); the
// program then runs under every tool as a setup does. A main that returns
// ends "main" as Finish does.
bool RegisterProgramWithMain(const char *name, VoidNoArgFunctionPtr entry);

// CallProgramMain() calls a program's own main with the command line of
// the run or process, then finishes "main" (starting the kernel first if
// main never did).
[[noreturn]] void CallProgramMain(int (*main)(int, char **));

// FindProgram() is the setup registered under name, or null.
VoidNoArgFunctionPtr FindProgram(const std::string &name);

// ProgramNames() lists the registered programs' names, in the order they
// registered.
std::vector<std::string> ProgramNames();

// RunProgram() is one run of the program inside the calling process, as
// RunMachine makes it: what ProgramMain would print and end with.
RunResult RunProgram(const std::vector<std::string> &args, VoidNoArgFunctionPtr setup,
                     const RunOptions &options = {});
// The same into result, whose texts keep their room (RunMachine's).
void RunProgram(const std::vector<std::string> &args, VoidNoArgFunctionPtr setup,
                const RunOptions &options, RunResult &result);

// Work() spends ticks of simulated time the way a computation would: one
// machine tick for every 10 ticks (at least one), each a point where the
// timer may preempt the thread, whatever the interrupt level it was called
// with; that level is back on return. Without "-rs" nothing preempts.
void Work(int32_t ticks, const char *file = __builtin_FILE(), int line = __builtin_LINE());

// SleepFor() sleeps on the alarm clock until ticks from now: the alarm's
// GoToSleepUntil(stats->totalTicks + ticks), spelled without the global
// `alarm`, which a program that also includes the host's <unistd.h> (and
// its alarm()) would have to qualify as bobbin::alarm.
void SleepFor(int32_t ticks, const char *file = __builtin_FILE(), int line = __builtin_LINE());

// Every run of a program checks its end: when the machine halts, every
// thread must have finished, none left waiting on a lock, a condition or a
// semaphore, nor asleep on the alarm clock. A thread left makes the run fail
// with "End check failed: every thread finished; left: ..." naming it, so a
// lost wake-up fails even where the program states nothing. A program in
// which a thread waits for ever by design (a server, a barber who never
// closes) says so from setup with MayWaitForever.

// MayWaitForever() declares that thread may be left waiting when the machine
// halts, wherever it waits but on a lock: a lock is held for a while, so a
// thread left waiting on one is in a deadlock, or behind a holder stuck for
// good, whatever the program meant. For this run only; call it from setup,
// once thread is made (null is a misuse).
void MayWaitForever(Thread *thread, const char *file = __builtin_FILE(),
                    int line = __builtin_LINE());

// MayWaitForever() declares that the threads left waiting on condition or
// on semaphore when the machine halts wait there by design.
void MayWaitForever(Condition *condition, const char *file = __builtin_FILE(),
                    int line = __builtin_LINE());
void MayWaitForever(Semaphore *semaphore, const char *file = __builtin_FILE(),
                    int line = __builtin_LINE());

// ExpectAtHalt() states what must hold when the machine halts: holds() is
// asked then, and when it answers false the run fails with the message
// "End check failed: what". For this run only; call it from setup.
void ExpectAtHalt(const char *what, bool (*holds)());

// ExpectEveryThreadFinished() and ExpectNoThreadWaitingOnALock() state what
// every run checks anyway; a program written before that may keep them,
// and they add no check of their own.
void ExpectEveryThreadFinished();
void ExpectNoThreadWaitingOnALock();

// ThreadsLeft() is every thread not yet deleted that has not finished,
// oldest first: when the machine halts, the threads left behind.
std::vector<Thread *> ThreadsLeft();

// DescribeWait() says where a thread that has not finished stands:
// "waiting on lock "fork 2", held by #3 "philosopher 2"", "asleep on the
// alarm clock until tick 900", "ready", ...
std::string DescribeWait(Thread *thread);

// KeepRunningWhileAsleep() says whether the idle machine goes on while a
// thread sleeps on the alarm clock: on to the timer's next interrupt, or,
// with no timer, straight to the earliest wake-up. Programs start with
// true; false is the menu program's rule, under which the machine halts the
// first time no thread is ready and only the timer is pending.
void KeepRunningWhileAsleep(bool keep);

} // namespace bobbin
