// system.cc -- the kernel's global objects, start-up and shut-down.
#include "threads/system.h"

#include <cstdio>

#include "machine/sysdep.h"
#include "threads/alarm.h"
#include "threads/observe.h"
#include "threads/options.h"
#include "threads/recycle.h"

namespace bobbin {

Scheduler *scheduler = nullptr;
Interrupt *interruptObj = nullptr;
Statistics *stats = nullptr;
Timer *timer = nullptr;
VoidNoArgFunctionPtr afterInitialize = nullptr;

// TimerInterruptHandler() runs inside every timer interrupt: it wakes the
// alarm clock's due sleepers and asks the interrupted thread to yield once
// the tick is over. Handlers run in system mode, so the idle test never
// holds inside one; an interrupt that ends an idle jump interrupted no
// thread, and Idle itself drops the request.
static void TimerInterruptHandler(intptr_t) {
    alarm->WakeUpSleepers();
    if (interruptObj->getStatus() != IdleMode)
        interruptObj->YieldOnReturn();
}

void Initialize(int argc, char **argv) {
    Options options = ReadOptions(argc, argv);
    // "-rs" takes the seed from the next word.
    ASSERT(!options.seedMissing);
    // Seeding at every "-rs" or only at the last one draws the same sequence.
    if (options.randomYield)
        RandomInit(options.seed);

    DebugInit(options.debugArgs);
    stats = MakeRecycled<Statistics>();
    interruptObj = MakeRecycled<Interrupt>();
    scheduler = MakeRecycled<Scheduler>();
    if (options.randomYield)
        timer = MakeRecycled<Timer>(TimerInterruptHandler, 0, options.randomYield);
    threadToBeDestroyed = nullptr;

    // The program's own stack becomes the first kernel thread.
    currentThread = new Thread("main");
    currentThread->setStatus(RUNNING);
    ObserveThread(EventKind::ThreadDispatched, currentThread);

    // Before interrupts are on: the first tick may already switch away.
    if (afterInitialize != nullptr)
        afterInitialize();
    interruptObj->Enable();
    CallOnUserAbort(Cleanup);
}

void Cleanup() {
    if (!machineRules.haltLinesUnread)
        std::printf("\nCleaning up...\n");
    Recycle(timer);
    Recycle(scheduler);
    Recycle(interruptObj);
    // A host that runs the machine again finds them gone.
    timer = nullptr;
    scheduler = nullptr;
    interruptObj = nullptr;
    Exit(machineRules.exitStatus);
}

} // namespace bobbin
