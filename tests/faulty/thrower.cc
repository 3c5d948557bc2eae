// thrower.cc -- a thread that throws when its queue is empty, and nobody
// catches it.
#include <stdexcept>

#include "threads/program.h"

using namespace bobbin;

static int queued = 0;

static void Taker(intptr_t) {
    Work(10);
    if (queued == 0)
        throw std::runtime_error("the queue is empty");
    queued--;
}

static void Setup() { (new Thread("taker"))->Fork(Taker, 0); }

BOBBIN_PROGRAM(Setup)
