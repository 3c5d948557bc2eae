// philosophers_broken.cc -- five philosophers around five forks, who can
// deadlock.
//
// BROKEN: every philosopher picks up the fork on his left, then the one on
// his right; when all five hold their left fork at once, no right fork is
// free and each waits for his neighbour for good (a deadlock).
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Philosophers = 5;
constexpr int Meals = 3;

const char *const names[Philosophers] = {"philosopher 0", "philosopher 1", "philosopher 2",
                                         "philosopher 3", "philosopher 4"};
const char *const forkNames[Philosophers] = {"fork 0", "fork 1", "fork 2", "fork 3", "fork 4"};

Lock *forks[Philosophers];
bool eating[Philosophers];
// Each philosopher counts his own meals: nobody orders one philosopher's
// count after another's, so a shared count would be a data race.
int meals[Philosophers];

void Dine(intptr_t arg) {
    int seat = static_cast<int>(arg);
    int right = (seat + 1) % Philosophers;
    Lock *first = forks[seat];
    Lock *second = forks[right];
    for (int meal = 1; meal <= Meals; meal++) {
        DEBUG('p', "Philosopher %d thinks.\n", seat);
        alarm->GoToSleepUntil(stats->totalTicks + 50);
        first->Acquire();
        DEBUG('p', "Philosopher %d picks up %s.\n", seat, first->getName());
        Work(20); // reaches for the other fork
        second->Acquire();
        DEBUG('p', "Philosopher %d picks up %s.\n", seat, second->getName());
        // Neighbours share a fork, so they never eat at the same time.
        ASSERT(!eating[(seat + Philosophers - 1) % Philosophers] && !eating[right]);
        eating[seat] = true;
        DEBUG('p', "Philosopher %d eats meal %d.\n", seat, meal);
        Work(30);
        eating[seat] = false;
        meals[seat]++;
        second->Release();
        first->Release();
    }
}

void Setup() {
    for (int i = 0; i < Philosophers; i++) {
        meals[i] = 0;
        forks[i] = new Lock(forkNames[i]);
        eating[i] = false;
    }
    ExpectAtHalt("every philosopher ate every meal", [] {
        for (int eaten : meals)
            if (eaten != Meals)
                return false;
        return true;
    });
    for (int i = 0; i < Philosophers; i++)
        (new Thread(names[i]))->Fork(Dine, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
