// wait_reacquires.cc -- a waiter holds the lock again when Wait returns,
// alone: two waiters woken by one broadcast, and the broadcaster, each
// work inside the lock, where the timer may preempt them.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Waiters = 2;
const char *const names[Waiters] = {"waiter 0", "waiter 1"};

Lock *lock;
Condition *ready;
int waiting, inside, returned;
bool go;

void Inside() {
    inside++;
    ASSERT(inside == 1 && "two threads inside the lock at once");
    Work(20);
    ASSERT(inside == 1 && "two threads inside the lock at once");
    inside--;
}

void Waiter(intptr_t) {
    lock->Acquire();
    waiting++;
    while (!go)
        ready->Wait(lock);
    ASSERT(lock->isHeldByCurrentThread() && "Wait returned without the lock");
    returned++;
    Inside();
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
    go = true;
    ready->Broadcast(lock);
    Inside();
    lock->Release();
}

void Setup() {
    lock = new Lock("the lock");
    ready = new Condition("ready");
    waiting = inside = returned = 0;
    go = false;
    ExpectAtHalt("every waiter came back from Wait", [] { return returned == Waiters; });
    for (int i = 0; i < Waiters; i++)
        (new Thread(names[i]))->Fork(Waiter, i);
    (new Thread("broadcaster"))->Fork(Broadcaster, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
