// bailer.cc -- a worker that leaves at once with _exit(4) when it finds
// nothing to do, skipping every clean-up.
#include <unistd.h>

#include <cstdio>

#include "threads/program.h"

using namespace bobbin;

static int jobs = 0;

static void Worker(intptr_t) {
    Work(10);
    std::printf("bailing\n");
    if (jobs == 0)
        _exit(4);
}

static void Setup() { (new Thread("bailer"))->Fork(Worker, 0); }

BOBBIN_PROGRAM(Setup)
