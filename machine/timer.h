// timer.h -- the simulated hardware timer, the only source of preemption.
#pragma once

#include <cstdint>

#include "threads/utility.h"

namespace bobbin {

// TimerPeriod: ticks between the interrupts of a timer with fixed periods.
constexpr int32_t TimerPeriod = 100;
// RandomTimerSpan: a random period is drawn from 1 to this, both included.
constexpr int32_t RandomTimerSpan = 200;

// Timer raises a timer interrupt over and over and calls its creator's
// handler on each one. From construction on exactly one of its interrupts
// is pending; destroying it does not cancel that record, so it must live as
// long as the interrupt controller.
// TimerWaiters are the threads waiting for the timer's interrupt, as the
// alarm clock, which keeps them, registers them: whether any waits, the
// earliest time one is due, and waking those due by now. With none
// registered, nobody waits.
struct TimerWaiters {
    bool (*any)() = nullptr;
    int32_t (*earliestDue)() = nullptr;
    void (*wakeDue)() = nullptr;
};
extern TimerWaiters timerWaiters;

// TimerInterruptHandler() is the kernel's work at every timer interrupt,
// whoever decides when it comes: it wakes the waiters due and asks the
// interrupted thread to yield once the tick is over. An interrupt that
// ends an idle jump interrupted no thread, and asks nothing.
void TimerInterruptHandler(intptr_t);

class Timer {
  public:
    // Timer() stores its arguments and schedules the first interrupt, one
    // period from now.
    Timer(VoidFunctionPtr timerHandler, intptr_t callArg, bool doRandom);
    ~Timer() {}

    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    // TimerExpired() schedules the next interrupt, then calls the handler;
    // it runs inside an interrupt delivery.
    void TimerExpired();
    // TimeOfNextInterrupt() is the length of the next period, never below 1.
    int32_t TimeOfNextInterrupt();

  private:
    bool randomize;
    VoidFunctionPtr handler;
    intptr_t arg;
};

} // namespace bobbin
