// timer.cc -- the simulated hardware timer.
#include "machine/timer.h"

#include "machine/interrpt.h"
#include "machine/sysdep.h"
#include "threads/system.h"

namespace bobbin {

TimerWaiters timerWaiters;

void TimerInterruptHandler(intptr_t) {
    if (timerWaiters.wakeDue != nullptr)
        timerWaiters.wakeDue();
    // Handlers run in system mode, so the idle test never holds inside one
    // delivered by the pending list; Idle itself drops the request.
    if (interruptObj->getStatus() != IdleMode)
        interruptObj->YieldOnReturn();
}

// TimerHandler() is what the timer registers with the controller; its
// argument is the timer itself.
static void TimerHandler(intptr_t arg) { reinterpret_cast<Timer *>(arg)->TimerExpired(); }

Timer::Timer(VoidFunctionPtr timerHandler, intptr_t callArg, bool doRandom)
    : randomize(doRandom), handler(timerHandler), arg(callArg) {
    interruptObj->Schedule(TimerHandler, reinterpret_cast<intptr_t>(this), TimeOfNextInterrupt(),
                           TimerInt);
}

void Timer::TimerExpired() {
    // The next period counts from now, which can be later than the time the
    // expiring interrupt was due; scheduling it first keeps the timer going
    // whatever the handler does.
    interruptObj->Schedule(TimerHandler, reinterpret_cast<intptr_t>(this), TimeOfNextInterrupt(),
                           TimerInt);
    handler(arg);
}

int32_t Timer::TimeOfNextInterrupt() {
    if (randomize)
        return 1 + (Random() % RandomTimerSpan);
    return TimerPeriod;
}

} // namespace bobbin
