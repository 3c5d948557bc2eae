// dozer.cc -- a waiter that sleeps in the C library's sleep on every pass
// of its loop instead of giving up the processor, so the thread that
// would let it go never runs.
#include <unistd.h>

#include "threads/program.h"

using namespace bobbin;

static volatile bool go = false;

static void Waiter(intptr_t) {
    while (!go)
        usleep(20000);
}

static void Starter(intptr_t) { go = true; }

static void Setup() {
    (new Thread("dozer"))->Fork(Waiter, 0);
    (new Thread("starter"))->Fork(Starter, 0);
}

BOBBIN_PROGRAM(Setup)
