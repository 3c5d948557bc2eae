// alarm_order.cc -- sleepers wake in the order of their wake-up times,
// whatever the order they fell asleep in. They are the only threads and
// their times lie far apart, so a sleeper comes back from its sleep before
// the next one is due: the order they come back in is the order they were
// woken in.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Sleepers = 3;
const char *const names[Sleepers] = {"sleeper 0", "sleeper 1", "sleeper 2"};
// Each falls asleep later than the one before and is due earlier.
constexpr int32_t WakeAt[Sleepers] = {900, 600, 300};

int woke[Sleepers], awake;

void Sleeper(intptr_t which) {
    bobbin::alarm->GoToSleepUntil(WakeAt[which]);
    woke[awake++] = static_cast<int>(which);
}

bool InOrder() {
    for (int i = 1; i < awake; i++)
        if (WakeAt[woke[i - 1]] > WakeAt[woke[i]])
            return false;
    return awake == Sleepers;
}

void Setup() {
    awake = 0;
    ExpectAtHalt("every sleeper woke, in the order of its wake-up time", InOrder);
    for (int i = 0; i < Sleepers; i++)
        (new Thread(names[i]))->Fork(Sleeper, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
