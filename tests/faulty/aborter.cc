// aborter.cc -- a check of one's own that calls abort() when it fails.
#include <cstdlib>

#include "threads/program.h"

using namespace bobbin;

static int stock = 1;

static void Buyer(intptr_t) {
    Work(10);
    stock--;
    if (stock < 0)
        abort();
}

static void Setup() {
    (new Thread("buyer"))->Fork(Buyer, 0);
    (new Thread("buyer"))->Fork(Buyer, 1);
}

BOBBIN_PROGRAM(Setup)
