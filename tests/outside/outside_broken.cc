// outside_broken.cc -- a waiter and the one who tells it it may go on.
//
// BROKEN: the waiter waits without looking at done first. When the timer
// lets the teller run during the waiter's work, the signal comes before
// anyone waits and is lost, and the waiter waits for good.
#include "threads/program.h"

using namespace bobbin;

namespace {

Lock *lock;
Condition *told;
bool done;

void Waiter(intptr_t) {
    Work(20);
    lock->Acquire();
    told->Wait(lock);
    lock->Release();
}

void Teller(intptr_t) {
    lock->Acquire();
    done = true;
    told->Signal(lock);
    lock->Release();
}

void Setup() {
    lock = new Lock("lock");
    told = new Condition("told");
    (new Thread("waiter"))->Fork(Waiter, 0);
    (new Thread("teller"))->Fork(Teller, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
