// scratch.cc -- each worker works in a scratch table of its own on the
// heap, and writes its sum into its own slot. One worker's table is
// mostly the block an earlier worker freed: new memory, not shared data.
#include <vector>

#include "threads/program.h"

using namespace bobbin;

static int sums[3];

static void Sum(intptr_t arg) {
    std::vector<int> scratch(16);
    for (int i = 0; i < 16; i++)
        scratch[i] = i * static_cast<int>(arg);
    int sum = 0;
    for (int value : scratch)
        sum += value;
    sums[arg] = sum;
}

static void Setup() {
    ExpectAtHalt("every sum is in",
                 [] { return sums[0] == 0 && sums[1] == 120 && sums[2] == 240; });
    for (int i = 0; i < 3; i++)
        (new Thread("summer"))->Fork(Sum, i);
}

BOBBIN_PROGRAM(Setup)
