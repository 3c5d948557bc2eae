// handoff_fork.cc -- the main thread fills in a job before it forks the
// worker that does it; the worker's result is read at the halt.
#include "threads/program.h"

using namespace bobbin;

static int job[3];
static int result = 0;

static void Worker(intptr_t) {
    for (int part : job)
        result += part;
}

static void Setup() {
    job[0] = 1;
    job[1] = 2;
    job[2] = 3;
    ExpectAtHalt("the worker did the job", [] { return result == 6; });
    (new Thread("worker"))->Fork(Worker, 0);
}

BOBBIN_PROGRAM(Setup)
