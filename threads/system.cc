// system.cc -- the kernel's global objects, start-up and shut-down.
#include "threads/system.h"

#include <cstdio>
#include <cstring>

#include "machine/sysdep.h"
#include "threads/alarm.h"
#include "threads/observe.h"

namespace bobbin {

Scheduler *scheduler = nullptr;
Interrupt *interruptObj = nullptr;
Statistics *stats = nullptr;
Timer *timer = nullptr;

// TimerInterruptHandler() runs inside every timer interrupt: it wakes the
// alarm clock's due sleepers and, unless the machine is idling, asks the
// interrupted thread to yield once the tick is over.
static void TimerInterruptHandler(intptr_t) {
    alarm->WakeUpSleepers();
    if (interruptObj->getStatus() != IdleMode)
        interruptObj->YieldOnReturn();
}

void Initialize(int argc, char **argv) {
    const char *debugArgs = "";
    bool randomYield = FALSE;

    // Options take one or two words; anything else is skipped a word at a time.
    int argCount;
    for (argc--, argv++; argc > 0; argc -= argCount, argv += argCount) {
        argCount = 1;
        if (std::strcmp(*argv, "-d") == 0) {
            if (argc == 1) {
                debugArgs = "+";
            } else {
                debugArgs = argv[1];
                argCount = 2;
            }
        } else if (std::strcmp(*argv, "-rs") == 0) {
            // "-rs" takes the seed from the next word.
            ASSERT(argc > 1);
            RandomInit(SeedFromWord(argv[1]));
            randomYield = TRUE;
            argCount = 2;
        }
    }

    DebugInit(debugArgs);
    stats = new Statistics();
    interruptObj = new Interrupt();
    scheduler = new Scheduler();
    if (randomYield)
        timer = new Timer(TimerInterruptHandler, 0, randomYield);
    threadToBeDestroyed = nullptr;

    // The program's own stack becomes the first kernel thread.
    currentThread = new Thread("main");
    currentThread->setStatus(RUNNING);
    ObserveThread(EventKind::ThreadDispatched, currentThread);

    interruptObj->Enable();
    CallOnUserAbort(Cleanup);
}

void Cleanup() {
    std::printf("\nCleaning up...\n");
    delete timer;
    delete scheduler;
    delete interruptObj;
    Exit(0);
}

} // namespace bobbin
