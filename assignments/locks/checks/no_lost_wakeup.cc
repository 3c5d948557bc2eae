// no_lost_wakeup.cc -- a signal given once the waiter has tested its
// condition and gone into Wait reaches it, however close the signal comes
// to the wait: two consumers each wait for an item of their own, and the
// producer hands each one over after a little work, with a signal.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Consumers = 2;
const char *const names[Consumers] = {"consumer 0", "consumer 1"};

Lock *lock;
Condition *arrived[Consumers];
bool item[Consumers];
int consumed;

void Consumer(intptr_t which) {
    lock->Acquire();
    while (!item[which])
        arrived[which]->Wait(lock);
    consumed++;
    lock->Release();
}

void Producer(intptr_t) {
    for (int i = 0; i < Consumers; i++) {
        Work(10 * (i + 1));
        lock->Acquire();
        item[i] = true;
        arrived[i]->Signal(lock);
        lock->Release();
    }
}

void Setup() {
    lock = new Lock("the lock");
    arrived[0] = new Condition("arrived 0");
    arrived[1] = new Condition("arrived 1");
    item[0] = item[1] = false;
    consumed = 0;
    ExpectAtHalt("every consumer got its item", [] { return consumed == Consumers; });
    for (int i = 0; i < Consumers; i++)
        (new Thread(names[i]))->Fork(Consumer, i);
    (new Thread("producer"))->Fork(Producer, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
