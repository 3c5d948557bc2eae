// stuck.cc -- a run that ends stuck, for the debugger extension's test: two
// threads deadlocked on two locks, one thread in each other kind of wait, and
// two threads of one name waiting on a labelled condition, one labelled.
//
// Without a timer nothing preempts, so the order is fixed: "last" is forked
// first and stops at StuckPause() twice, once before any other thread has
// run and once when each has run up to its first wait or yield; then the
// deadlock closes, "last" finishes, and the machine halts on its stack.
#include "threads/alarm.h"
#include "threads/synch.h"
#include "threads/system.h"

using namespace bobbin;

static Lock *left, *right, *monitor, *twins;
static Condition *never, *call;
static Semaphore *empty;

// StuckPause() is where the test's debugger stops.
extern "C" __attribute__((noinline)) void StuckPause() { asm volatile(""); }

static void Last(intptr_t) {
    StuckPause();
    currentThread->Yield();
    StuckPause();
    currentThread->Yield();
}

static void Alice(intptr_t) {
    left->Acquire();
    currentThread->Yield();
    right->Acquire();
}

static void Bob(intptr_t) {
    right->Acquire();
    currentThread->Yield();
    left->Acquire();
}

static void Waiter(intptr_t) {
    monitor->Acquire();
    never->Wait(monitor);
}

static void Counter(intptr_t) { empty->P(); }

static void Twin(intptr_t) {
    twins->Acquire();
    call->Wait(twins);
}

static void Sleeper(intptr_t) { bobbin::alarm->GoToSleepUntil(stats->totalTicks + 100000); }

int main(int argc, char **argv) {
    Initialize(argc, argv);
    left = new Lock("left");
    right = new Lock("right");
    monitor = new Lock("monitor");
    never = new Condition("never");
    empty = new Semaphore("empty", 0);
    twins = new Lock("twins");
    call = new Condition("call");
    call->setLabel("call, for the twins");
    (new Thread("last"))->Fork(Last, 0);
    (new Thread("alice"))->Fork(Alice, 0);
    (new Thread("bob"))->Fork(Bob, 0);
    (new Thread("waiter"))->Fork(Waiter, 0);
    (new Thread("counter"))->Fork(Counter, 0);
    (new Thread("sleeper"))->Fork(Sleeper, 0);
    (new Thread("twin"))->Fork(Twin, 1);
    Thread *second = new Thread("twin");
    second->setLabel("second twin");
    second->Fork(Twin, 2);
    currentThread->Finish();
}
