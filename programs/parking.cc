// parking.cc -- five cars share a car park of two spaces.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Cars = 5, Spaces = 2;
const char *const names[Cars] = {"car 1", "car 2", "car 3", "car 4", "car 5"};

Lock *gate;            // guards parked
Condition *spaceFreed; // cars wait here while the car park is full
int parked, visits;

void Drive(intptr_t car) {
    SleepFor(30 * car); // on the road for a while
    gate->Acquire();
    while (parked == Spaces) // Mesa: test again after every wake-up
        spaceFreed->Wait(gate);
    parked++;
    visits++;
    ASSERT(parked <= Spaces);
    DEBUG('p', "%s parks (%d parked)\n", currentThread->getName(), parked);
    gate->Release();

    Work(50); // shopping: a point where the timer may preempt

    gate->Acquire();
    parked--;
    DEBUG('p', "%s leaves\n", currentThread->getName());
    spaceFreed->Signal(gate);
    gate->Release();
}

void Setup() {
    gate = new Lock("gate");
    spaceFreed = new Condition("space freed");
    parked = visits = 0;
    ExpectAtHalt("every car parked once", [] { return visits == Cars; });
    for (int i = 0; i < Cars; i++)
        (new Thread(names[i]))->Fork(Drive, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
