// handoff_crash.cc -- a courier sets down a parcel and picks it up again;
// a clerk stamps whatever parcel is set down.
//
// BROKEN: nothing guards the pointer: a clerk that the timer lets in while
// the courier holds the parcel stamps through a null pointer, and the
// process dies (a crash, not an assertion): the explorer must call that a
// failure, never a pass, and find the schedule that does it.
#include "threads/program.h"

using namespace bobbin;

static int parcel = 0;
static int *setDown = &parcel;

static void Courier(intptr_t) {
    Work(10);
    setDown = nullptr; // picks the parcel up
    Work(20);
    setDown = &parcel; // and sets it down again
}

static void Clerk(intptr_t) {
    Work(20);
    *setDown += 1;
}

static void Setup() {
    (new Thread("courier"))->Fork(Courier, 0);
    (new Thread("clerk"))->Fork(Clerk, 0);
}

BOBBIN_PROGRAM(Setup)
