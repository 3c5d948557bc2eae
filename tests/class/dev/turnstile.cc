// turnstile.cc -- two gates count visitors into one total, reading it,
// working, then writing it back, without the lock they were given.
#include "threads/program.h"

using namespace bobbin;

static const int PerGate = 5;
static Lock *countLock;
static int total = 0;

static void Gate(intptr_t) {
    for (int i = 0; i < PerGate; i++) {
        int seen = total;
        Work(10);
        total = seen + 1;
    }
}

static void Setup() {
    countLock = new Lock("count");
    ExpectAtHalt("every visitor counted", [] { return total == 2 * PerGate; });
    (new Thread("east gate"))->Fork(Gate, 0);
    (new Thread("west gate"))->Fork(Gate, 1);
}

BOBBIN_PROGRAM(Setup)
