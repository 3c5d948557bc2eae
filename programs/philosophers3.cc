// philosophers3.cc -- three philosophers around three forks, one meal each,
// who never deadlock.
//
// Each picks up the lower-numbered of his two forks first, so no ring of
// philosophers can each hold one fork and wait for the next: the one whose
// forks are 2 and 0 reaches for fork 0 first, like his neighbour on it.
#include <algorithm>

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
    int other = (seat + 1) % Philosophers;
    Lock *first = forks[std::min(seat, other)];
    Lock *second = forks[std::max(seat, other)];
    first->Acquire();
    second->Acquire();
    DEBUG('p', "Philosopher %d eats.\n", seat);
    meals++;
    second->Release();
    first->Release();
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
