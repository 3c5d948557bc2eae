// alarm_not_early.cc -- a sleeper wakes no earlier than it asked: three
// threads sleep for different times while a fourth works, so that the
// clock passes each wake-up at a tick of its own.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Sleepers = 3;
const char *const names[Sleepers] = {"sleeper 0", "sleeper 1", "sleeper 2"};
constexpr int32_t Naps[Sleepers] = {150, 40, 90};

int awake;

void Sleeper(intptr_t which) {
    int32_t until = stats->totalTicks + Naps[which];
    bobbin::alarm->GoToSleepUntil(until);
    ASSERT(stats->totalTicks >= until && "the alarm clock woke a sleeper before its time");
    awake++;
}

void Worker(intptr_t) {
    for (int i = 0; i < 4; i++)
        Work(30);
}

void Setup() {
    awake = 0;
    ExpectAtHalt("every sleeper woke", [] { return awake == Sleepers; });
    for (int i = 0; i < Sleepers; i++)
        (new Thread(names[i]))->Fork(Sleeper, i);
    (new Thread("worker"))->Fork(Worker, 0);
}

} // namespace

BOBBIN_PROGRAM(Setup)
