// interrpt.cc -- the simulated interrupt controller and clock.
#include "machine/interrpt.h"

#include <cinttypes>
#include <cstdio>

#include "machine/sysdep.h"
#include "machine/timer.h"
#include "threads/observe.h"
#include "threads/recycle.h"
#include "threads/system.h"

namespace bobbin {

// Names used in messages, indexed by IntStatus and IntType.
static const char *const intLevelNames[] = {"off", "on"};
static const char *const intTypeNames[] = {"timer",        "disk",         "console write",
                                           "console read", "network send", "network recv"};

// SleepersKeepTimerGoing() tells whether the timer, alone at the front of
// the pending list, is to be delivered to an idle machine all the same.
static bool SleepersKeepTimerGoing() {
    return runContext.sleepersKeepAlive && timerWaiters.any != nullptr && timerWaiters.any();
}

// CheckBudget() stops a run whose clock has passed its budget.
static inline void CheckBudget() {
    if (__builtin_expect(runContext.tickBudget > 0, 0) &&
        stats->totalTicks > runContext.tickBudget && runContext.hostEnd != nullptr)
        runContext.hostEnd(ProcessEnd::OutOfTicks, 0);
}

// LastTick is as far as the clock runs. It counts in 32 bits, and programs
// compute wake-up times as the clock plus a span: the room left above it
// keeps those sums from wrapping too.
static constexpr int64_t LastTick = INT32_MAX - (int64_t(1) << 20);
static_assert(LastTick == 2146435071, "the message below says how far");

// CheckClock() ends the run, saying so, before the clock would pass
// LastTick: a clock that wrapped would run backwards.
static inline void CheckClock(int64_t to) {
    if (__builtin_expect(to <= LastTick, 1))
        return;
    std::fprintf(stderr,
                 "The clock cannot pass tick 2,146,435,071: the run stops here, at tick %" PRId32
                 "\n",
                 stats->totalTicks);
    std::fflush(stderr);
    Abort();
}

// PrintPending() prints one pending record for DumpState's Mapcar.
static void PrintPending(intptr_t arg) {
    PendingInterrupt *pend = reinterpret_cast<PendingInterrupt *>(arg);
    std::printf("Interrupt handler %s, scheduled at %" PRId32 "\n", intTypeNames[pend->type],
                pend->when);
}

PendingInterrupt::PendingInterrupt(VoidFunctionPtr func, intptr_t param, int32_t time, IntType kind)
    : handler(func), arg(param), when(time), type(kind) {}

Interrupt::Interrupt()
    : level(IntOff), pending(MakeRecycled<List>()), inHandler(FALSE), yieldOnReturn(FALSE),
      status(SystemMode) {}

Interrupt::~Interrupt() {
    while (!pending->IsEmpty())
        delete static_cast<PendingInterrupt *>(pending->Remove());
    Recycle(pending);
}

void Interrupt::TraceLevel(IntStatus old, IntStatus now) {
    DEBUG('i', "\tinterrupts: %s -> %s\n", intLevelNames[old], intLevelNames[now]);
}

void Interrupt::Enable() { (void)SetLevel(IntOn); }

// CheckIfDue's own tests come first and inline: the usual tick has
// nothing due, and then makes no call.
inline bool Interrupt::CheckIfDue(bool advanceClock) {
    // Delivery happens only with interrupts off.
    ASSERT(level == IntOff);
    if (DebugIsEnabled('i'))
        DumpState();

    int32_t when;
    bool tied;
    if (pending->SortedPeek(&when, &tied) == nullptr)
        return FALSE;
    // Not due at a tick: taken off and put back, the earliest record would
    // land where it is, unless another is due at the same time. Leave it.
    if (!advanceClock && when > stats->totalTicks && !tied)
        return FALSE;
    return DeliverEarliest(advanceClock);
}

void Interrupt::OneTick() {
    // A thread preempted at the end of a tick yields inside it, and when it
    // runs again, the end of its Yield turns interrupts back on: the next
    // tick. Made there, inside the tick being ended, preemptions in a row
    // would nest one tick and one Yield deeper each on the thread's stack,
    // until it overflowed; so that tick is owed to the tick still open, which
    // makes it as soon as the Yield returns, at the same point of the run.
    Thread *thread = currentThread;
    if (thread != nullptr && thread->inTick) {
        thread->tickOwed = true;
        return;
    }
    if (thread != nullptr)
        thread->inTick = true;
    do {
        if (thread != nullptr)
            thread->tickOwed = false;
        TickOnce();
    } while (thread != nullptr && thread->tickOwed);
    if (thread != nullptr)
        thread->inTick = false;
}

void Interrupt::TickOnce() {
    CheckClock(int64_t(stats->totalTicks) + SystemModeTicks);
    if (status == SystemMode) {
        stats->totalTicks += SystemModeTicks;
        stats->systemTicks += SystemModeTicks;
    } else {
        stats->totalTicks += UserModeTicks;
        stats->userTicks += UserModeTicks;
    }
    DEBUG('i', "\n== Tick %" PRId32 " ==\n", stats->totalTicks);
    if (BOBBIN_OBSERVED && runContext.observeTicks)
        NoteMachine(EventKind::Tick, 0, 0);

    // Handlers run with interrupts off.
    ChangeLevel(IntOn, IntOff);
    while (CheckIfDue(FALSE)) {
    }
    if (__builtin_expect(runContext.watched, 0))
        WatchedTick();
    ChangeLevel(IntOff, IntOn);

    // The timer only asks for a yield; the tick carries it out, once every
    // interrupt due by now has been delivered.
    if (yieldOnReturn) {
        yieldOnReturn = FALSE;
        ObserveMachine(EventKind::Preemption);
        currentThread->Yield();
    }
}

void Interrupt::Schedule(VoidFunctionPtr handler, intptr_t arg, int32_t fromNow, IntType type) {
    CheckClock(int64_t(stats->totalTicks) + fromNow);
    int32_t when = stats->totalTicks + fromNow;
    PendingInterrupt *toOccur = new PendingInterrupt(handler, arg, when, type);
    DEBUG('i', "Scheduling interrupt handler the %s at time = %" PRId32 "\n", intTypeNames[type],
          when);
    // An interrupt is always in the future.
    ASSERT(fromNow > 0);
    pending->SortedInsert(toOccur, when);
}

bool Interrupt::DeliverEarliest(bool advanceClock) {
    int32_t when;
    PendingInterrupt *toOccur = static_cast<PendingInterrupt *>(pending->SortedRemove(&when));

    if (advanceClock && when > stats->totalTicks) {
        CheckClock(when);
        ObserveMachine(EventKind::IdleJump, 0, when);
        stats->idleTicks += when - stats->totalTicks;
        stats->totalTicks = when;
        CheckBudget();
    } else if (when > stats->totalTicks) {
        pending->SortedInsert(toOccur, when);
        return FALSE;
    }

    // A timer alone does not keep an idle machine going.
    if (status == IdleMode && toOccur->type == TimerInt && pending->IsEmpty() &&
        !SleepersKeepTimerGoing()) {
        pending->SortedInsert(toOccur, when);
        return FALSE;
    }

    Deliver(toOccur->handler, toOccur->arg, toOccur->type, toOccur->when);
    delete toOccur;
    return TRUE;
}

void Interrupt::Deliver(VoidFunctionPtr handler, intptr_t arg, IntType type, int32_t due) {
    MachineStatus old = status;
    DEBUG('i', "Invoking interrupt handler for the %s at time %" PRId32 "\n", intTypeNames[type],
          due);
    ObserveMachine(EventKind::InterruptDelivered, type, due);
    inHandler = TRUE;
    status = SystemMode;
    handler(arg);
    status = old;
    inHandler = FALSE;
}

void Interrupt::WatchedTick() {
    CheckBudget();
    const TimerDriver &driver = runContext.timerDriver;
    if (driver.comesAt != nullptr && driver.comesAt(driver.state, stats->totalTicks))
        Deliver(TimerInterruptHandler, 0, TimerInt, stats->totalTicks);
}

void Interrupt::Idle() {
    DEBUG('i', "Machine idling; checking for interrupts.\n");
    status = IdleMode;
    if (CheckIfDue(TRUE)) {
        while (CheckIfDue(FALSE)) {
        }
        // The thread that called Idle is going to sleep and looks for a
        // ready thread itself; a yield requested meanwhile means nothing.
        yieldOnReturn = FALSE;
        status = SystemMode;
        return;
    }
    if (SleepersKeepTimerGoing()) {
        // No timer to take the clock there: go straight to the earliest
        // wake-up and wake whoever is due.
        int32_t wake = timerWaiters.earliestDue();
        if (wake > stats->totalTicks) {
            CheckClock(wake);
            ObserveMachine(EventKind::IdleJump, 0, wake);
            stats->idleTicks += wake - stats->totalTicks;
            stats->totalTicks = wake;
            CheckBudget();
        }
        status = SystemMode;
        timerWaiters.wakeDue();
        return;
    }
    DEBUG('i', "Machine idle.  No interrupts to do.\n");
    bool print = !runContext.haltLinesUnread;
    if (print)
        std::printf("No threads ready or runnable, and no pending interrupts.\n");
    if (runContext.atHalt != nullptr)
        runContext.atHalt();
    else if (print)
        std::printf("Assuming the program completed.\n");
    Halt();
}

void Interrupt::Halt() {
    ObserveMachine(EventKind::MachineHalt);
    if (!runContext.haltLinesUnread) {
        std::printf("Machine halting!\n\n");
        stats->Print();
    }
    Cleanup();
}

void Interrupt::YieldOnReturn() {
    // Only a handler asks for a yield on return.
    ASSERT(inHandler == TRUE);
    yieldOnReturn = TRUE;
}

void Interrupt::DumpState() {
    std::printf("Time: %" PRId32 ", interrupts %s\n", stats->totalTicks, intLevelNames[level]);
    std::printf("Pending interrupts:\n");
    std::fflush(stdout);
    pending->Mapcar(PrintPending);
    std::printf("End of pending interrupts\n");
    std::fflush(stdout);
}

} // namespace bobbin
