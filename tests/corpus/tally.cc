// tally.cc -- four threads count visitors into one shared total; the total
// and its lock are statics set where they are defined.
//
// Correct: each addition reads and writes the total holding the lock.
#include "threads/program.h"

using namespace bobbin;

static int total = 0;
static Lock *mutex = new Lock("total");

static void Count(intptr_t) {
    for (int i = 0; i < 5; i++) {
        Work(15); // a visitor comes
        mutex->Acquire();
        int t = total;
        Work(10);
        total = t + 1;
        mutex->Release();
    }
}

static void Setup() {
    ExpectAtHalt("total is 20", [] { return total == 20; });
    for (int i = 0; i < 4; i++)
        (new Thread("counter"))->Fork(Count, i);
}

BOBBIN_PROGRAM(Setup)
