// queue.cc -- does not compile: a condition waited on without its lock,
// and a name misspelt.
#include "threads/program.h"

using namespace bobbin;

static Lock *queueLock;
static Condition *ready;
static int waiting = 0;

static void Customer(intptr_t) {
    queueLock->Acquire();
    waiting++;
    ready->Wait();
    queueLock->Relase();
}

static void Setup() {
    queueLock = new Lock("queue");
    ready = new Condition("ready");
    (new Thread("customer"))->Fork(Customer, 0);
}

BOBBIN_PROGRAM(Setup)
