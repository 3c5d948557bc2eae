// doorbell.cc -- a guest waits for the host to open the door. The guest
// looks at the door before taking the lock: the host can open it and ring
// between the look and the wait, and the ring is lost.
#include "threads/program.h"

using namespace bobbin;

static Lock *hall;
static Condition *bell;
static bool open = false;

static void Guest(intptr_t) {
    bool looked = open;
    Work(20);
    hall->Acquire();
    if (!looked)
        bell->Wait(hall);
    hall->Release();
}

static void Host(intptr_t) {
    Work(10);
    hall->Acquire();
    open = true;
    bell->Signal(hall);
    hall->Release();
}

static void Setup() {
    hall = new Lock("hall");
    bell = new Condition("bell");
    (new Thread("guest"))->Fork(Guest, 0);
    (new Thread("host"))->Fork(Host, 0);
}

BOBBIN_PROGRAM(Setup)
