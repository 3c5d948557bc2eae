// mutual_exclusion.cc -- at most one thread at a time between Acquire and
// Release: three threads enter the same lock twice each, and work inside,
// where the timer may preempt them.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Threads = 3, Rounds = 2;
const char *const names[Threads] = {"enterer 0", "enterer 1", "enterer 2"};

Lock *lock;
int inside, entries;

void Enter(intptr_t) {
    for (int round = 0; round < Rounds; round++) {
        lock->Acquire();
        inside++;
        entries++;
        ASSERT(inside == 1 && "two threads inside the lock at once");
        ASSERT(lock->isHeldByCurrentThread() &&
               "Acquire returned without making the caller holder");
        Work(20);
        ASSERT(inside == 1 && "two threads inside the lock at once");
        inside--;
        lock->Release();
        Work(10);
    }
}

void Setup() {
    lock = new Lock("the lock");
    inside = entries = 0;
    ExpectAtHalt("every thread entered the lock each round",
                 [] { return entries == Threads * Rounds; });
    for (int i = 0; i < Threads; i++)
        (new Thread(names[i]))->Fork(Enter, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
