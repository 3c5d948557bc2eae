// broadcast_wakes_all.cc -- Broadcast wakes every waiter: three threads
// wait once each, and one broadcast is given once all three wait.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Waiters = 3;
const char *const names[Waiters] = {"waiter 0", "waiter 1", "waiter 2"};

Lock *lock;
Condition *ready;
int waiting, woken;

void Waiter(intptr_t) {
    lock->Acquire();
    waiting++;
    ready->Wait(lock);
    woken++;
    lock->Release();
}

void Broadcaster(intptr_t) {
    for (;;) {
        lock->Acquire();
        if (waiting == Waiters)
            break;
        lock->Release();
        currentThread->Yield();
    }
    ready->Broadcast(lock);
    lock->Release();
}

void Setup() {
    lock = new Lock("the lock");
    ready = new Condition("ready");
    waiting = woken = 0;
    ExpectAtHalt("one Broadcast woke every waiter", [] { return woken == Waiters; });
    for (int i = 0; i < Waiters; i++)
        (new Thread(names[i]))->Fork(Waiter, i);
    (new Thread("broadcaster"))->Fork(Broadcaster, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
