// handoff_lock.cc -- three threads add to one total, each addition under
// the one lock that guards it.
#include "threads/program.h"

using namespace bobbin;

static Lock *guard;
static int total = 0;

static void Add(intptr_t) {
    for (int i = 0; i < 5; i++) {
        guard->Acquire();
        int seen = total;
        Work(5);
        total = seen + 1;
        guard->Release();
        Work(5);
    }
}

static void Setup() {
    guard = new Lock("total");
    ExpectAtHalt("every addition counted", [] { return total == 15; });
    for (int i = 0; i < 3; i++)
        (new Thread("adder"))->Fork(Add, i);
}

BOBBIN_PROGRAM(Setup)
