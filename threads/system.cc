// system.cc -- the kernel's global objects, start-up and shut-down.
#include "threads/system.h"
#include "machine/interrpt.h"
#include "machine/timer.h"
#include "threads/schedule.h"

#include <cstdio>

#include "machine/sysdep.h"
#include "threads/observe.h"
#include "threads/options.h"
#include "threads/recycle.h"

namespace bobbin {

Scheduler *scheduler = nullptr;
Interrupt *interruptObj = nullptr;
Statistics *stats = nullptr;
Timer *timer = nullptr;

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
    if (runContext.afterInitialize != nullptr)
        runContext.afterInitialize();
    interruptObj->Enable();
    CallOnUserAbort(Cleanup);
}

void Cleanup() {
    if (!runContext.haltLinesUnread)
        std::printf("\nCleaning up...\n");
    Recycle(timer);
    Recycle(scheduler);
    Recycle(interruptObj);
    // A host that runs the machine again finds them gone.
    timer = nullptr;
    scheduler = nullptr;
    interruptObj = nullptr;
    Exit(runContext.exitStatus);
}

} // namespace bobbin
