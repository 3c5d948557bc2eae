// swarm.cc -- every bee forks two more before it yields: the threads grow
// without bound until the kernel has no stack left to give.
#include "threads/program.h"

using namespace bobbin;

static void Bee(intptr_t generation) {
    (new Thread("bee"))->Fork(Bee, generation + 1);
    (new Thread("bee"))->Fork(Bee, generation + 1);
    currentThread->Yield();
}

static void Setup() { (new Thread("queen"))->Fork(Bee, 0); }

BOBBIN_PROGRAM(Setup)
