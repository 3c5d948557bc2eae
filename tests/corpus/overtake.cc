// overtake.cc -- Setters setter threads each publish a pair, a = 1 then
// b = -1, with a step of computation between; a checker forked after them
// looks at the pair once and asserts it never sees one half-written.
//
// BROKEN: the checker reads the pair without waiting for anyone. It sees
// a = 1 and b = 0 only when it runs after some setter's first write and
// before every setter's second: it must overtake all the setters that
// the ready list holds ahead of it. Built once for each count of setters
// (OVERTAKE_SETTERS, tests/corpus/CMakeLists.txt) as overtake_K.
#include "threads/program.h"

using namespace bobbin;

#ifndef OVERTAKE_SETTERS
#define OVERTAKE_SETTERS 3
#endif

static int a = 0, b = 0;

static void Set(intptr_t) {
    a = 1;
    Work(1);
    b = -1;
}

static void Check(intptr_t) {
    int seenA = a, seenB = b;
    ASSERT((seenA == 0 && seenB == 0) || (seenA == 1 && seenB == -1)); // a pair seen whole
}

static void Setup() {
    for (int i = 0; i < OVERTAKE_SETTERS; i++)
        (new Thread("setter"))->Fork(Set, i);
    (new Thread("checker"))->Fork(Check, 0);
}

BOBBIN_PROGRAM(Setup)
