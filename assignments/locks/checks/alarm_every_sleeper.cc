// alarm_every_sleeper.cc -- every sleeper wakes, the early ones and the
// late ones, those who fell asleep first and last, two of them due at the
// same tick.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Sleepers = 4;
const char *const names[Sleepers] = {"sleeper 0", "sleeper 1", "sleeper 2", "sleeper 3"};
constexpr int32_t WakeAt[Sleepers] = {300, 100, 200, 200};

int awake;

void Sleeper(intptr_t which) {
    bobbin::alarm->GoToSleepUntil(WakeAt[which]);
    // A sleep that never blocked would wake everyone at once.
    ASSERT(stats->totalTicks >= WakeAt[which] && "a sleeper woke before its time");
    awake++;
}

void Setup() {
    awake = 0;
    ExpectAtHalt("every sleeper woke", [] { return awake == Sleepers; });
    for (int i = 0; i < Sleepers; i++)
        (new Thread(names[i]))->Fork(Sleeper, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
