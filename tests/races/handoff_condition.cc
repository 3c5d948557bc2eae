// handoff_condition.cc -- a cook puts dishes on a counter of two places,
// a waiter takes them, each waiting on a condition of the counter's lock
// (Mesa: each tests its condition again when woken).
#include "threads/program.h"

using namespace bobbin;

static Lock *counterLock;
static Condition *notFull;
static Condition *notEmpty;
static int dishes[2];
static int onCounter = 0;
static int served = 0;

static void Cook(intptr_t) {
    for (int i = 1; i <= 6; i++) {
        Work(5);
        counterLock->Acquire();
        while (onCounter == 2)
            notFull->Wait(counterLock);
        dishes[onCounter++] = i;
        notEmpty->Signal(counterLock);
        counterLock->Release();
    }
}

static void Waiter(intptr_t) {
    for (int i = 0; i < 6; i++) {
        counterLock->Acquire();
        while (onCounter == 0)
            notEmpty->Wait(counterLock);
        served += dishes[--onCounter];
        notFull->Signal(counterLock);
        counterLock->Release();
        Work(12);
    }
}

static void Setup() {
    counterLock = new Lock("counter");
    notFull = new Condition("not full");
    notEmpty = new Condition("not empty");
    ExpectAtHalt("every dish was served", [] { return served == 21; });
    (new Thread("waiter"))->Fork(Waiter, 0);
    (new Thread("cook"))->Fork(Cook, 0);
}

BOBBIN_PROGRAM(Setup)
