// philosophers3_broken.cc -- three philosophers around three forks, one
// meal each, who can deadlock.
//
// BROKEN: each picks up the fork on his left, then the one on his right;
// when all three hold their left fork at once, each waits for his
// neighbour for good (a deadlock).
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Philosophers = 3;

const char *const names[Philosophers] = {"philosopher 0", "philosopher 1", "philosopher 2"};
const char *const forkNames[Philosophers] = {"fork 0", "fork 1", "fork 2"};

Lock *forks[Philosophers];
int meals;

void Dine(intptr_t arg) {
    int seat = static_cast<int>(arg);
    Lock *left = forks[seat];
    Lock *right = forks[(seat + 1) % Philosophers];
    left->Acquire();
    right->Acquire();
    DEBUG('p', "Philosopher %d eats.\n", seat);
    meals++;
    right->Release();
    left->Release();
}

void Setup() {
    meals = 0;
    for (int i = 0; i < Philosophers; i++)
        forks[i] = new Lock(forkNames[i]);
    ExpectAtHalt("every philosopher ate", [] { return meals == Philosophers; });
    for (int i = 0; i < Philosophers; i++)
        (new Thread(names[i]))->Fork(Dine, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
