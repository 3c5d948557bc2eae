// ticker.cc -- a ticker prints the time and means to stop at a count it
// never reaches: it prints without end.
#include <cstdio>

#include "threads/program.h"

using namespace bobbin;

static void Ticker(intptr_t) {
    for (unsigned tick = 1; tick != 0; tick += 2)
        std::printf("tick %u: all is well\n", tick);
}

static void Setup() { (new Thread("ticker"))->Fork(Ticker, 0); }

BOBBIN_PROGRAM(Setup)
