// polled_flag.cc -- a loader fills a table, then raises a flag that the
// reader polls, yielding between looks.
//
// RACY: a yield orders nothing. Here the reader only runs when the loader
// gives up the processor, so it always finds the table full; elsewhere the
// flag's store may be seen before the table's.
#include "threads/program.h"

using namespace bobbin;

static int table[4];
static bool loaded = false;
static int sum = 0;

static void Load(intptr_t) {
    for (int i = 0; i < 4; i++)
        table[i] = i + 1;
    loaded = true;
}

static void Read(intptr_t) {
    while (!loaded)
        currentThread->Yield();
    for (int i = 0; i < 4; i++)
        sum += table[i];
}

static void Setup() {
    ExpectAtHalt("the reader saw the whole table", [] { return sum == 10; });
    (new Thread("reader"))->Fork(Read, 0);
    (new Thread("loader"))->Fork(Load, 0);
}

BOBBIN_PROGRAM(Setup)
