// test.cc -- the thread ping-pong self-test.
#include "threads/test.h"

#include <cinttypes>
#include <cstdio>

#include "threads/thread.h"

namespace bobbin {

// Exercises thread switching by having two threads print and yield in turn; a Yield that finds no
// other thread ready simply returns.
void SimpleThread(intptr_t which) {
    for (int num = 0; num < 5; num++) {
        std::printf("*** thread %" PRIdPTR " looped %d times\n", which, num);
        currentThread->Yield();
    }
}

void ThreadTest() {
    DEBUG('t', "Entering SimpleTest");
    Thread *t = new Thread("forked thread");
    // Fork only queues t, so without timer preemption thread 0 prints first.
    t->Fork(SimpleThread, 1);
    SimpleThread(0);
}

} // namespace bobbin
