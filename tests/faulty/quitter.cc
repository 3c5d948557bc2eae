// quitter.cc -- a worker that gives up on a bad count by ending the program
// with exit(3), as one would in a program of one thread.
#include <cstdio>
#include <cstdlib>

#include "threads/program.h"

using namespace bobbin;

static int count = 0;

static void Counter(intptr_t) {
    Work(10);
    count++;
    std::printf("counted %d\n", count);
    if (count != 2)
        exit(3);
}

static void Setup() { (new Thread("quitter"))->Fork(Counter, 0); }

BOBBIN_PROGRAM(Setup)
