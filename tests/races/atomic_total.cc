// atomic_total.cc -- two threads count into one atomic total: atomic
// operations are no data race, whichever threads make them.
#include <atomic>

#include "threads/program.h"

using namespace bobbin;

static std::atomic<int> total{0};

static void Count(intptr_t) {
    for (int i = 0; i < 10; i++) {
        Work(10);
        total.fetch_add(1);
    }
}

static void Setup() {
    ExpectAtHalt("the total counts every addition", [] { return total.load() == 20; });
    (new Thread("counter 1"))->Fork(Count, 1);
    (new Thread("counter 2"))->Fork(Count, 2);
}

BOBBIN_PROGRAM(Setup)
