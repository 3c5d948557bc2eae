// interrpt.h -- the simulated interrupt controller and clock.
//
// The clock (stats->totalTicks) never runs by itself. It moves one tick each
// time the interrupt level goes from off to on, delivering every interrupt
// that has come due, and it jumps ahead when the machine idles with no
// thread ready. Turning interrupts off is the kernel's only means of mutual
// exclusion.
#pragma once

#include <cstdint>

#include "machine/run_context.h"
#include "machine/stats.h"
#include "threads/list.h"
#include "threads/utility.h"

namespace bobbin {

enum IntStatus { IntOff = 0, IntOn = 1 };
enum IntType {
    TimerInt = 0,
    DiskInt = 1,
    ConsoleWriteInt = 2,
    ConsoleReadInt = 3,
    NetworkSendInt = 4,
    NetworkRecvInt = 5
};
enum MachineStatus { IdleMode = 0, SystemMode = 1, UserMode = 2 };

// PendingInterrupt is a device interrupt due at the absolute tick `when`.
class PendingInterrupt {
  public:
    PendingInterrupt(VoidFunctionPtr func, intptr_t param, int32_t time, IntType kind);

    VoidFunctionPtr handler;
    intptr_t arg;
    int32_t when;
    IntType type;
};

class Interrupt {
  public:
    Interrupt();
    // ~Interrupt() frees the pending records without calling their handlers.
    ~Interrupt();

    Interrupt(const Interrupt &) = delete;
    Interrupt &operator=(const Interrupt &) = delete;

    // SetLevel() sets the level and returns the previous one; a change from
    // off to on executes one tick. A handler may never turn interrupts on.
    // Every critical section calls it twice, so it is always inline (left
    // to itself, the compiler keeps it out of line in a Yield that has grown
    // a little): turning interrupts off is a load, a store and a test, and
    // only the tick is a call.
    [[gnu::always_inline]] IntStatus SetLevel(IntStatus now) {
        IntStatus old = level;
        // A handler may turn interrupts off and restore them, never turn them on.
        ASSERT(now == IntOff || inHandler == FALSE);
        ChangeLevel(old, now);
        if (now == IntOn && old == IntOff)
            OneTick();
        return old;
    }
    // Enable() is SetLevel(IntOn) with the result dropped.
    void Enable();
    IntStatus getLevel() { return level; }
    MachineStatus getStatus() { return status; }
    void setStatus(MachineStatus st) { status = st; }

    // WatchedTick() is the end of a tick under a budget or a timer driver
    // (runContext): the budget checked, then the timer's interrupt
    // delivered if the driver says it comes now. Kept out of line: the
    // usual tick has neither, and this rarer path, taken into it, would
    // leave the usual one less room to inline its own calls.
    [[gnu::noinline]] void WatchedTick();

    // Idle() runs the machine forward while no thread is ready: the clock
    // jumps to the next pending interrupt, which is delivered. With nothing
    // deliverable the machine halts. Interrupts must be off.
    void Idle();
    // Halt() prints the statistics and ends the program; never returns.
    [[noreturn]] void Halt();
    // YieldOnReturn() asks, from inside a handler, that the running thread
    // yield once the current tick is over.
    void YieldOnReturn();
    // Schedule() arranges for handler(arg) to be called fromNow ticks from
    // now; fromNow must be positive.
    void Schedule(VoidFunctionPtr handler, intptr_t arg, int32_t fromNow, IntType type);
    // DumpState() prints the time, the level and the pending interrupts.
    void DumpState();
    // OneTick() advances the clock one machine tick and delivers what is due.
    void OneTick();

  private:
    // TickOnce() is one tick's work: the clock, the interrupts due, the
    // yield a handler asked for.
    void TickOnce();
    // CheckIfDue() delivers the earliest pending interrupt if it is due
    // (after jumping the clock to it when advanceClock); TRUE if delivered.
    bool CheckIfDue(bool advanceClock);
    // DeliverEarliest() is the rest of CheckIfDue once the earliest record
    // may be due: it takes the record off and delivers it, or puts it back.
    bool DeliverEarliest(bool advanceClock);
    // Deliver() runs one interrupt's handler, in system mode, as due at
    // `due`: every delivery goes through it, pending or driven.
    void Deliver(VoidFunctionPtr handler, intptr_t arg, IntType type, int32_t due);
    // ChangeLevel() sets the level without ticking, and traces the change.
    void ChangeLevel(IntStatus old, IntStatus now) {
        level = now;
        if (DebugIsEnabled('i'))
            TraceLevel(old, now);
    }
    // TraceLevel() is ChangeLevel's trace line, kept out of line.
    void TraceLevel(IntStatus old, IntStatus now);

    IntStatus level;
    List *pending; // PendingInterrupt records, sorted by when
    bool inHandler;
    bool yieldOnReturn;
    MachineStatus status;
};

} // namespace bobbin
