// dining.cc -- five philosophers, five forks, written the way a student
// writes it: the forks and the counts are statics set where they are
// defined, and the setup only forks the philosophers.
//
// Correct: each philosopher picks up the lower-numbered fork beside him
// first, so no ring of philosophers can each hold one fork and wait for the
// next.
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
    int left = me, right = (me + 1) % N;
    int first = left < right ? left : right;
    int second = left < right ? right : left;
    for (int i = 0; i < 3; i++) {
        SleepFor(40); // thinks
        fork_[first]->Acquire();
        Work(20);
        fork_[second]->Acquire();
        DEBUG('p', "philosopher %d eats\n", me);
        Work(30);
        meals[me]++;
        fork_[second]->Release();
        fork_[first]->Release();
    }
}

static void Start() {
    ExpectEveryThreadFinished();
    ExpectAtHalt("15 meals eaten", [] {
        int eaten = 0;
        for (int count : meals)
            eaten += count;
        return eaten == 15;
    });
    const char *names[N] = {"phil 0", "phil 1", "phil 2", "phil 3", "phil 4"};
    for (int i = 0; i < N; i++)
        (new Thread(names[i]))->Fork(Philosopher, i);
}

BOBBIN_PROGRAM(Start)
