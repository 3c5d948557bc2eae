// dining_broken.cc -- five philosophers, five forks, statics set where they
// are defined; the student forgot to state that every thread finishes.
//
// BROKEN: every philosopher picks up his left fork, then his right one.
// When all five hold their left fork at once, each waits for good for his
// neighbour's (a deadlock).
#include "threads/program.h"

using namespace bobbin;

static const int N = 5;
static Lock *fork_[N] = {new Lock("fork 0"), new Lock("fork 1"), new Lock("fork 2"),
                         new Lock("fork 3"), new Lock("fork 4")};
// One count per philosopher: two philosophers who share no fork are not
// ordered, and one count of both would be a data race.
static int meals[N] = {0, 0, 0, 0, 0};

static void Philosopher(intptr_t arg) {
    int me = (int)arg;
    for (int i = 0; i < 3; i++) {
        SleepFor(40); // thinks
        fork_[me]->Acquire();
        Work(20);
        fork_[(me + 1) % N]->Acquire();
        DEBUG('p', "philosopher %d eats\n", me);
        Work(30);
        meals[me]++;
        fork_[(me + 1) % N]->Release();
        fork_[me]->Release();
    }
}

static void Start() {
    const char *names[N] = {"phil 0", "phil 1", "phil 2", "phil 3", "phil 4"};
    for (int i = 0; i < N; i++)
        (new Thread(names[i]))->Fork(Philosopher, i);
}

BOBBIN_PROGRAM(Start)
