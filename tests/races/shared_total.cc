// shared_total.cc -- two threads add their takings into one total.
//
// RACY: no lock around the total. Each addition is one statement, which no
// tick of this machine splits, so every run here counts right; on a
// multiprocessor the two read-modify-writes interleave and lose updates.
#include "threads/program.h"

using namespace bobbin;

static int total = 0;

static void Till(intptr_t) {
    for (int i = 0; i < 10; i++) {
        Work(10); // a customer pays
        total += 5;
    }
}

static void Setup() {
    ExpectAtHalt("the total counts every payment", [] { return total == 100; });
    (new Thread("till 1"))->Fork(Till, 1);
    (new Thread("till 2"))->Fork(Till, 2);
}

BOBBIN_PROGRAM(Setup)
