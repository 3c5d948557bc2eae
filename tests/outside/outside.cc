// outside.cc -- a program of one's own, built on the installed kernel.
#include "threads/program.h"

using namespace bobbin;

namespace {

Lock *lock;
int turns;

void Take(intptr_t which) {
    for (int i = 0; i < 3; i++) {
        lock->Acquire();
        turns++;
        DEBUG('p', "thread %d takes turn %d\n", static_cast<int>(which), turns);
        lock->Release();
        currentThread->Yield();
    }
}

void Setup() {
    lock = new Lock("turn");
    ExpectEveryThreadFinished();
    ExpectAtHalt("six turns", [] { return turns == 6; });
    (new Thread("one"))->Fork(Take, 1);
    (new Thread("two"))->Fork(Take, 2);
}

} // namespace

BOBBIN_PROGRAM(Setup)
