// buffer.cc -- a bounded buffer between one producer and two consumers.
//
// The producer makes twelve numbered items, one at a time, and puts each into
// a buffer of three slots; two consumers take six each and use them. A
// condition only says that the buffer was worth a look when it was
// signalled: the other consumer can empty it before the woken one has the
// lock back, so a consumer looks again (while, not if) before it takes.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Capacity = 3;
constexpr int Consumers = 2;
constexpr int Items = 12;

const char *const consumerNames[Consumers] = {"consumer 0", "consumer 1"};

// The monitor: the slots in a ring, `count` of them full from `head` on.
Lock *buffer;
Condition *notEmpty;
Condition *notFull;
int slots[Capacity];
int head;
int count;
int taken; // items taken, which is also the last item's number

void Put(int item) {
    buffer->Acquire();
    while (count == Capacity) {
        DEBUG('p', "The producer waits: the buffer is full.\n");
        notFull->Wait(buffer);
    }
    slots[(head + count) % Capacity] = item;
    count++;
    DEBUG('p', "The producer puts item %d.\n", item);
    notEmpty->Signal(buffer);
    buffer->Release();
}

void Take(int consumer) {
    buffer->Acquire();
    while (count == 0) {
        DEBUG('p', "Consumer %d waits: the buffer is empty.\n", consumer);
        notEmpty->Wait(buffer);
    }
    // A consumer takes only from a buffer that holds an item.
    ASSERT(count > 0);
    int item = slots[head];
    head = (head + 1) % Capacity;
    count--;
    taken++;
    // Items leave in the order they came in.
    ASSERT(item == taken);
    DEBUG('p', "Consumer %d takes item %d.\n", consumer, item);
    notFull->Signal(buffer);
    buffer->Release();
}

void Producer(intptr_t) {
    for (int item = 1; item <= Items; item++) {
        alarm->GoToSleepUntil(stats->totalTicks + 20); // makes the item
        Put(item);
    }
}

void Consumer(intptr_t arg) {
    int id = static_cast<int>(arg);
    for (int i = 0; i < Items / Consumers; i++) {
        Take(id);
        Work(100); // uses the item
    }
}

void Setup() {
    buffer = new Lock("buffer");
    notEmpty = new Condition("not empty");
    notFull = new Condition("not full");
    head = count = taken = 0;
    ExpectAtHalt("every item was taken", [] { return taken == Items && count == 0; });
    (new Thread("producer"))->Fork(Producer, 0);
    for (int i = 0; i < Consumers; i++)
        (new Thread(consumerNames[i]))->Fork(Consumer, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
