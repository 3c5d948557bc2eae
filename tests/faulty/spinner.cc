// spinner.cc -- a waiter that spins on a flag without ever giving up the
// processor, so that the thread that would set it never runs.
#include "threads/program.h"

using namespace bobbin;

static volatile bool ready = false;

static void Waiter(intptr_t) {
    while (!ready) {
    }
}

static void Setter(intptr_t) { ready = true; }

static void Setup() {
    (new Thread("spinner"))->Fork(Waiter, 0);
    (new Thread("setter"))->Fork(Setter, 0);
}

BOBBIN_PROGRAM(Setup)
