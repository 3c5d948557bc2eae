// philosophers_broken.cc -- five philosophers around five forks.
//
// BROKEN: every philosopher takes the fork on the left, then the one on the
// right; if all five hold their left fork at once, nobody gets a right one
// and they wait for each other for good (a deadlock).
#include <cstdio>

#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Philosophers = 5;
constexpr int Meals = 3;

Lock *forks[Philosophers];
const char *const names[Philosophers] = {"philosopher 0", "philosopher 1", "philosopher 2",
                                         "philosopher 3", "philosopher 4"};
const char *const forkNames[Philosophers] = {"fork 0", "fork 1", "fork 2", "fork 3", "fork 4"};
int meals = 0;

void Dine(intptr_t seat) {
    Lock *left = forks[seat];
    Lock *right = forks[(seat + 1) % Philosophers];
    for (int meal = 0; meal < Meals; meal++) {
        alarm->GoToSleepUntil(stats->totalTicks + 50); // thinks
        left->Acquire();
        Work(20); // reaches for the other fork
        right->Acquire();
        DEBUG('p', "Philosopher %d eats meal %d.\n", static_cast<int>(seat), meal + 1);
        meals++;
        Work(30);
        right->Release();
        left->Release();
    }
}

void Setup() {
    meals = 0;
    for (int i = 0; i < Philosophers; i++)
        forks[i] = new Lock(forkNames[i]);
    ExpectEveryThreadFinished();
    ExpectAtHalt("every philosopher ate every meal", [] { return meals == Philosophers * Meals; });
    for (int i = 0; i < Philosophers; i++)
        (new Thread(names[i]))->Fork(Dine, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
