// relay.cc -- a runner waits for the baton by spinning on a flag, with no
// point where the other runner could ever run: it loops for ever.
#include "threads/program.h"

using namespace bobbin;

static volatile bool baton = false;

static void Second(intptr_t) {
    while (!baton) {
    }
}

static void First(intptr_t) { baton = true; }

static void Setup() {
    (new Thread("second"))->Fork(Second, 0);
    (new Thread("first"))->Fork(First, 0);
}

BOBBIN_PROGRAM(Setup)
