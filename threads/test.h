// test.h -- the thread ping-pong self-test.
#pragma once

#include <cstdint>

namespace bobbin {

// SimpleThread() prints "*** thread W looped N times" for N = 0..4 with W =
// which, yielding after each line.
void SimpleThread(intptr_t which);

// ThreadTest() forks one thread running SimpleThread(1) and runs
// SimpleThread(0) itself, so the two alternate line by line.
void ThreadTest();

} // namespace bobbin
