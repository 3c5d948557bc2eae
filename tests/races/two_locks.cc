// two_locks.cc -- two desks hand out numbered tickets from one counter.
//
// RACY: each desk guards the counter with a lock of its own, so the two
// locks exclude nothing from each other.
#include "threads/program.h"

using namespace bobbin;

static Lock *eastLock;
static Lock *westLock;
static int nextTicket = 0;

static void Desk(intptr_t arg) {
    Lock *mine = arg == 0 ? eastLock : westLock;
    for (int i = 0; i < 5; i++) {
        mine->Acquire();
        nextTicket++;
        mine->Release();
        Work(10);
    }
}

static void Setup() {
    eastLock = new Lock("east");
    westLock = new Lock("west");
    ExpectAtHalt("every ticket was handed out", [] { return nextTicket == 10; });
    (new Thread("east desk"))->Fork(Desk, 0);
    (new Thread("west desk"))->Fork(Desk, 1);
}

BOBBIN_PROGRAM(Setup)
