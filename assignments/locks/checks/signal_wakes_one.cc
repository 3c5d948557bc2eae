// signal_wakes_one.cc -- Signal wakes one waiter, the oldest: three
// threads wait once each (no test in a loop, so that every return from Wait
// is counted), and one signal is given once all three wait.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Waiters = 3;
const char *const names[Waiters] = {"waiter 0", "waiter 1", "waiter 2"};

Lock *lock;
Condition *ready;
int waiting, woken;
Thread *first, *wokenOne;

void Waiter(intptr_t) {
    lock->Acquire();
    if (waiting++ == 0)
        first = currentThread;
    ready->Wait(lock);
    woken++;
    wokenOne = currentThread;
    lock->Release();
}

void Signaller(intptr_t) {
    for (;;) {
        lock->Acquire();
        if (waiting == Waiters)
            break;
        lock->Release();
        currentThread->Yield();
    }
    ready->Signal(lock);
    lock->Release();
}

void Setup() {
    lock = new Lock("the lock");
    ready = new Condition("ready");
    waiting = woken = 0;
    first = wokenOne = nullptr;
    // The two waiters no signal wakes are left there by design.
    MayWaitForever(ready);
    ExpectAtHalt("one Signal woke exactly one waiter", [] { return woken == 1; });
    ExpectAtHalt("Signal woke the oldest waiter", [] { return woken != 1 || wokenOne == first; });
    for (int i = 0; i < Waiters; i++)
        (new Thread(names[i]))->Fork(Waiter, i);
    (new Thread("signaller"))->Fork(Signaller, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
