// tally_broken.cc -- four threads count visitors into one shared total; the
// total is a static set where it is defined.
//
// BROKEN: a lost update. The student left the lock out: a thread stopped
// between reading the total and writing it back writes over what the
// others added meanwhile.
#include "threads/program.h"

using namespace bobbin;

static int total = 0;

static void Count(intptr_t) {
    for (int i = 0; i < 5; i++) {
        Work(15); // a visitor comes
        int t = total;
        Work(10);
        total = t + 1;
    }
}

static void Setup() {
    ExpectAtHalt("total is 20", [] { return total == 20; });
    for (int i = 0; i < 4; i++)
        (new Thread("counter"))->Fork(Count, i);
}

BOBBIN_PROGRAM(Setup)
