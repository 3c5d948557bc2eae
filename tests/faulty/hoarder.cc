// hoarder.cc -- a cache that keeps every block it ever made.
#include <cstring>
#include <vector>

#include "threads/program.h"

using namespace bobbin;

static void Hoarder(intptr_t) {
    std::vector<char *> kept;
    for (;;) {
        char *block = new char[1 << 20];
        std::memset(block, 1, 1 << 20);
        kept.push_back(block);
    }
}

static void Setup() { (new Thread("hoarder"))->Fork(Hoarder, 0); }

BOBBIN_PROGRAM(Setup)
