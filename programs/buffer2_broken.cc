// buffer2_broken.cc -- a one-slot buffer between two consumers and one
// producer, where a consumer can take from an empty buffer.
//
// BROKEN: a consumer that was woken takes the item without looking again
// (if, not while, around Wait); the other consumer can have taken it
// before the woken one has the lock back.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Consumers = 2;

const char *const consumerNames[Consumers] = {"consumer 0", "consumer 1"};

Lock *buffer;
Condition *notEmpty;
Condition *notFull;
bool full;
int taken;

void Producer(intptr_t) {
    for (int item = 0; item < Consumers; item++) {
        buffer->Acquire();
        while (full)
            notFull->Wait(buffer);
        full = true;
        DEBUG('p', "The producer puts item %d.\n", item);
        notEmpty->Signal(buffer);
        buffer->Release();
    }
}

void Consumer(intptr_t arg) {
    buffer->Acquire();
    if (!full)
        notEmpty->Wait(buffer);
    // A consumer takes only from a full buffer.
    ASSERT(full);
    full = false;
    taken++;
    DEBUG('p', "Consumer %d takes an item.\n", static_cast<int>(arg));
    notFull->Signal(buffer);
    buffer->Release();
}

void Setup() {
    buffer = new Lock("buffer");
    notEmpty = new Condition("not empty");
    notFull = new Condition("not full");
    full = false;
    taken = 0;
    ExpectAtHalt("every item was taken", [] { return taken == Consumers && !full; });
    for (int i = 0; i < Consumers; i++)
        (new Thread(consumerNames[i]))->Fork(Consumer, i);
    (new Thread("producer"))->Fork(Producer, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
