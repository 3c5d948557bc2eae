// handoff_semaphore.cc -- a producer writes each item into a one-slot box
// and Vs "full"; the consumer Ps it, takes the item and Vs "empty".
#include "threads/program.h"

using namespace bobbin;

static Semaphore *full;
static Semaphore *empty;
static int box = 0;
static int taken = 0;

static void Produce(intptr_t) {
    for (int i = 1; i <= 5; i++) {
        empty->P();
        box = i;
        full->V();
    }
}

static void Consume(intptr_t) {
    for (int i = 0; i < 5; i++) {
        full->P();
        taken += box;
        empty->V();
        Work(10);
    }
}

static void Setup() {
    full = new Semaphore("full", 0);
    empty = new Semaphore("empty", 1);
    ExpectAtHalt("every item was taken", [] { return taken == 15; });
    (new Thread("consumer"))->Fork(Consume, 0);
    (new Thread("producer"))->Fork(Produce, 0);
}

BOBBIN_PROGRAM(Setup)
