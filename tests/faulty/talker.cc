// talker.cc -- a waiter that says it is waiting, then goes on printing on
// every pass of its loop (nothing more, so that a run of it stays small)
// and never gives up the processor, so the thread that would let it go
// never runs. Nearly all its time is spent inside the C library's stdio,
// holding the lock of standard output.
#include <cstdio>

#include "threads/program.h"

using namespace bobbin;

static volatile bool go = false;

static void Waiter(intptr_t) {
    const char *news = "waiting\n";
    while (!go) {
        std::fputs(news, stdout);
        news = "";
    }
}

static void Starter(intptr_t) { go = true; }

static void Setup() {
    (new Thread("talker"))->Fork(Waiter, 0);
    (new Thread("starter"))->Fork(Starter, 0);
}

BOBBIN_PROGRAM(Setup)
