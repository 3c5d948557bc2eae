// juggler.cc -- a waiter that takes and gives back a block of the C
// library's heap on every pass of its loop, and never gives up the
// processor, so the thread that would let it go never runs.
#include <cstdlib>
#include <cstring>

#include "threads/program.h"

using namespace bobbin;

static volatile bool go = false;

static void Waiter(intptr_t) {
    size_t size = 16;
    while (!go) {
        char *block = static_cast<char *>(std::malloc(size));
        std::memset(block, 1, size);
        std::free(block);
        size = size < 4096 ? size * 2 : 16;
    }
}

static void Starter(intptr_t) { go = true; }

static void Setup() {
    (new Thread("juggler"))->Fork(Waiter, 0);
    (new Thread("starter"))->Fork(Starter, 0);
}

BOBBIN_PROGRAM(Setup)
