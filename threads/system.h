// system.h -- the kernel's global objects, start-up and shut-down.
#pragma once

#include "machine/stats.h"
#include "threads/thread.h"
#include "threads/utility.h"

namespace bobbin {

// Declared only: a program reaches the clock through stats and its threads
// through currentThread; the kernel's own files include what they use.
class Scheduler;
class Interrupt;
class Timer;

// The kernel's services, each one object reached through a global pointer.
// currentThread and threadToBeDestroyed live with the threads (thread.h),
// alarm with the alarm clock (alarm.h).
extern Scheduler *scheduler;
extern Interrupt *interruptObj;
extern Statistics *stats;
extern Timer *timer; // null unless random preemption is on

// Initialize() reads the command line ("-d FLAGS", "-rs SEED"), builds the
// kernel's objects, makes the running program the thread "main", calls the
// run context's afterInitialize and turns interrupts on, which executes the
// first tick.
void Initialize(int argc, char **argv);

// Cleanup() is the end of every normal run, called by Interrupt::Halt: it
// deletes the timer, the scheduler and the interrupt controller and exits
// with status 0.
[[noreturn]] void Cleanup();

} // namespace bobbin
