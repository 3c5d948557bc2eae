// wait_releases.cc -- Wait gives the lock up while it waits: the signaller
// can take the lock only once the waiter waits, and must.
#include "threads/program.h"

using namespace bobbin;

namespace {

Lock *lock;
Condition *ready;
bool waiting, go, signalled;

void Waiter(intptr_t) {
    lock->Acquire();
    waiting = true;
    while (!go)
        ready->Wait(lock);
    lock->Release();
}

void Signaller(intptr_t) {
    for (;;) {
        lock->Acquire();
        if (waiting)
            break;
        lock->Release();
        currentThread->Yield();
    }
    go = true;
    signalled = true;
    ready->Signal(lock);
    lock->Release();
}

void Setup() {
    lock = new Lock("the lock");
    ready = new Condition("ready");
    waiting = go = signalled = false;
    ExpectAtHalt("the signaller took the lock while the waiter waited", [] { return signalled; });
    (new Thread("waiter"))->Fork(Waiter, 0);
    (new Thread("signaller"))->Fork(Signaller, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
