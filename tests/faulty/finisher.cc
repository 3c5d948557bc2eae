// finisher.cc -- a worker that ends the program with exit(0) once its work
// is done: a good end, as the machine's halt is.
#include <cstdio>
#include <cstdlib>

#include "threads/program.h"

using namespace bobbin;

static void Worker(intptr_t) {
    Work(10);
    std::printf("done\n");
    exit(0);
}

static void Setup() { (new Thread("finisher"))->Fork(Worker, 0); }

BOBBIN_PROGRAM(Setup)
