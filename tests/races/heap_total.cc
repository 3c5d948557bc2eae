// heap_total.cc -- two threads add into a total that the setup put on the
// heap.
//
// RACY: no lock around the total, as in shared_total.cc; here the variable
// has no symbol, and a report names the block and where it was allocated.
#include "threads/program.h"

using namespace bobbin;

static int *total = nullptr;

static void Till(intptr_t) {
    for (int i = 0; i < 10; i++) {
        Work(10);
        *total += 5;
    }
}

static void Setup() {
    total = new int(0);
    ExpectAtHalt("the total counts every payment", [] { return *total == 100; });
    (new Thread("till 1"))->Fork(Till, 1);
    (new Thread("till 2"))->Fork(Till, 2);
}

BOBBIN_PROGRAM(Setup)
