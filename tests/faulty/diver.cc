// diver.cc -- a recursion whose base case is never reached.
#include "threads/program.h"

using namespace bobbin;

static volatile int floor = -1;

static int Depth(int level) {
    volatile char scratch[128];
    scratch[0] = static_cast<char>(level);
    if (level == floor)
        return scratch[0];
    return Depth(level + 1) + scratch[0];
}

static void Diver(intptr_t) {
    Work(10);
    Depth(0);
}

static void Setup() { (new Thread("diver"))->Fork(Diver, 0); }

BOBBIN_PROGRAM(Setup)
