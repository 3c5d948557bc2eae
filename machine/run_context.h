// run_context.h -- everything one run of the machine may set about how it
// goes, in one place.
//
// A process of its own (the menu program, a program's own main) keeps the
// context as it is built: these defaults are that process's machine. A
// host that runs the machine inside its own process (threads/run.h) sets
// the context from its RunOptions as a run starts and puts it back to the
// defaults as the run ends, so that nobody has anything to restore.
#pragma once

#include <cstddef>
#include <cstdint>

#include "threads/utility.h"

namespace bobbin {

struct Event;

// Observer receives every event of the run while installed; it must not
// call into the kernel.
using Observer = void (*)(const Event &event);

// ProcessEnd is how the process would end: Exit, Abort, or a run past its
// tick budget (which a process of its own never has).
enum class ProcessEnd { Exit, Abort, OutOfTicks };

// HostEnd receives the end of the process instead of the C library, while
// a host runs the machine inside its own process. It never returns.
using HostEnd = void (*)(ProcessEnd end, int status);

// TimerDriver decides from outside when the timer's interrupt comes,
// instead of a Timer device: asked at every tick, once what is due has
// been delivered, with its own state, as a handler is called with its
// argument.
struct TimerDriver {
    bool (*comesAt)(intptr_t state, int32_t tick) = nullptr;
    intptr_t state = 0;
};

// AccessPoint is asked, in the race-checking build, before each shared
// access of the program's own code (one not to its running thread's
// stack) made with interrupts on: the any-order model's preemption points
// between ticks. Unset, the access costs one test more.
using AccessPoint = void (*)();

// RunLimits are what a contained run may spend: seconds of real time and
// bytes of heap held at once (0: no limit).
struct RunLimits {
    double seconds = 5;
    size_t heapBytes = size_t{1} << 30;
};

struct RunContext {
    // An idle machine does not halt while a thread sleeps on the alarm
    // clock: it goes on to the timer's interrupt, or, with no timer, to the
    // earliest wake-up time, where it wakes the sleepers due.
    bool sleepersKeepAlive = false;
    // When positive, the run stops once the clock passes this tick.
    int32_t tickBudget = 0;
    TimerDriver timerDriver = {};
    AccessPoint accessPoint = nullptr;
    // Set when a tick budget or a timer driver is: the one test every tick
    // makes for both.
    bool watched = false;
    // Called where the machine, halting, would say "Assuming the program
    // completed.", instead of that line; it may set exitStatus, the status
    // Cleanup exits with.
    VoidNoArgFunctionPtr atHalt = nullptr;
    int16_t exitStatus = 0;
    // Set when nobody reads the machine's own lines at its halt (the idle
    // notice, "Machine halting!", the statistics, "Cleaning up..."): they
    // are then not formatted. What atHalt prints is printed all the same.
    bool haltLinesUnread = false;
    Observer observer = nullptr;
    // Whether the observer wants the simulations' trace lines (DemoTrace)
    // when they are not printed: formatting each costs more than the rest
    // of a step, and a tool that only follows the threads turns it off.
    bool observeTraces = true;
    // Whether the observer wants an event at every tick of the clock: a
    // tool that follows only the threads turns it off, and the tick, the
    // kernel's most frequent step, then calls no one.
    bool observeTicks = true;
    // Set by a tool that tells a run's story: each thread then knows the
    // kernel call it is inside (threads/thread.h InKernelCall).
    bool trackKernelCalls = false;
    RunLimits limits;
    // Called at the end of Initialize, when set: the host makes the stack
    // a program that starts the kernel itself runs on the stack of "main".
    VoidNoArgFunctionPtr afterInitialize = nullptr;
    HostEnd hostEnd = nullptr;
    // The kinds of event the observer wants, one bit each (EventBit, in
    // threads/observe.h): the others reach the hooks but are not built nor
    // handed over. A tool that follows a few kinds is not called at every
    // lock taken and given back.
    uint32_t observedKinds = UINT32_MAX;
};

// runContext is the run's context; the kernel runs one machine at a time.
extern RunContext runContext;

} // namespace bobbin
