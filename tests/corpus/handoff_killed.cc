// handoff_killed.cc -- a courier sets down a parcel and picks it up again;
// a clerk that finds no parcel set down gives up on the whole office.
//
// BROKEN: nothing guards the pointer: a clerk that the timer lets in while
// the courier holds the parcel kills its own process, which nothing inside
// the process can catch: the explorer must call that a failure, with the
// schedule that does it, never a pass and never a lost worker.
#include <signal.h>
#include <unistd.h>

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
    if (setDown == nullptr)
        kill(getpid(), SIGKILL);
    *setDown += 1;
}

static void Setup() {
    (new Thread("courier"))->Fork(Courier, 0);
    (new Thread("clerk"))->Fork(Clerk, 0);
}

BOBBIN_PROGRAM(Setup)
