// bridge.cc -- the one-lane bridge.
#include "threads/bridge.h"

#include "machine/sysdep.h"
#include "threads/alarm.h"
#include "threads/run.h"
#include "threads/system.h"

namespace bobbin {

// MaxCarsOnBridge: what the bridge carries at once.
constexpr int16_t MaxCarsOnBridge = 3;

Bridge *bridge = new Bridge();

// The module's objects change only in a run that starts it: only then are
// they built anew. The entry marks it, before it forks a thread: the
// threads' own marks would be unordered writes of one variable.
static bool used = false;

static bool rebuiltEveryRun = RebuildEveryRun([] {
    if (!used)
        return;
    used = false;
    delete bridge;
    bridge = new Bridge();
});

// The cars' names, in fork order.
static const char *const threadNames[] = {
    "first",        "second",         "third",         "fourth",        "fifth",
    "sixth",        "seventh",        "eighth",        "ninth",         "tenth",
    "eleventh",     "twelfth",        "thirteenth",    "fourteenth",    "fifteenth",
    "sixteenth",    "seventeenth",    "eighteenth",    "nineteenth",    "twentieth",
    "twentyfirst",  "twentysecond",   "twenty-third",  "twenty-fourth", "twenty-fifth",
    "twenty-sixth", "twenty-seventh", "twenty-eighth", "twenty-ninth",  "thirtieth",
    "thirty-first", "thirty-second",  "thirty-third",  "thirty-fourth", "thirty-fifth"};
static_assert(sizeof threadNames / sizeof threadNames[0] == 35);

Bridge::Bridge()
    : bridgeLock(new Lock("Bridge Lock")), currentDirection(EAST), numWaitingGoingEast(0),
      numWaitingGoingWest(0), numCarsOnBridge(0) {
    safeToCrossGoingWest = new Condition("Bridge Safe West");
    safeToCrossGoingEast = new Condition("Bridge Safe East");
}

Bridge::~Bridge() {
    delete bridgeLock;
    delete safeToCrossGoingWest;
    delete safeToCrossGoingEast;
}

direction SwitchD(direction d) { return d != EAST ? EAST : WEST; }

int16_t &Bridge::WaitingCount(direction d) {
    return d == WEST ? numWaitingGoingWest : numWaitingGoingEast;
}

int16_t Bridge::NumWaiting(direction d) { return WaitingCount(d); }

Condition *Bridge::SafeToCross(direction d) {
    return d == WEST ? safeToCrossGoingWest : safeToCrossGoingEast;
}

void Bridge::ArriveBridge(direction d) {
    bridgeLock->Acquire();
    DEBUG('p', "The %s car arrives from the %s\n", currentThread->getName(),
          d == WEST ? "east" : "west");

    bool mustWait;
    if (isWaitingCar(d))
        mustWait = TRUE; // no overtaking a car waiting the same way
    else if (numCarsOnBridge == MaxCarsOnBridge)
        mustWait = TRUE;
    else if (d == currentDirection)
        mustWait = FALSE;
    else if (numCarsOnBridge != 0)
        mustWait = TRUE; // traffic the other way is on the bridge
    else if (isWaitingCar(SwitchD(d)))
        mustWait = TRUE; // the other way was waiting first
    else
        mustWait = FALSE;

    if (mustWait) {
        // A leaving car admits this one and counts it onto the bridge.
        WaitInLine(d);
    } else {
        currentDirection = d;
        numCarsOnBridge++;
        ASSERT(numCarsOnBridge <= MaxCarsOnBridge);
    }
    bridgeLock->Release();
    CrossBridge(d);
}

void Bridge::CrossBridge(direction d) {
    DEBUG('p', "The %s car crosses bridge going %s\n", currentThread->getName(),
          d == WEST ? "west" : "east");
    ExitBridge(d);
}

void Bridge::WaitInLine(direction d) {
    WaitingCount(d)++;
    SafeToCross(d)->Wait(bridgeLock);
}

void Bridge::ExitBridge(direction d) {
    bridgeLock->Acquire();
    numCarsOnBridge--;
    DEBUG('p', "The %s car leaves going %s\n", currentThread->getName(),
          d == WEST ? "west" : "east");

    if (numCarsOnBridge < MaxCarsOnBridge && isWaitingCar(d)) {
        // Followers the same way. Both bounds are read anew on every pass,
        // after the counts have moved.
        for (int16_t i = 0; i < NumWaiting(d) && i < MaxCarsOnBridge - numCarsOnBridge; i++) {
            SafeToCross(d)->Signal(bridgeLock);
            numCarsOnBridge++;
            WaitingCount(d)--;
        }
    } else if (numCarsOnBridge == 0 && !isWaitingCar(d)) {
        // The bridge is empty and nobody waits this way: reverse the traffic.
        direction other = SwitchD(d);
        for (int16_t i = 0; i < MaxCarsOnBridge && i < NumWaiting(other); i++) {
            SafeToCross(other)->Signal(bridgeLock);
            numCarsOnBridge++;
            WaitingCount(other)--;
        }
        currentDirection = other;
    }
    ASSERT(numCarsOnBridge <= MaxCarsOnBridge);
    bridgeLock->Release();
}

void ReleaseCars(intptr_t /* car number */) {
    alarm->GoToSleepUntil(stats->totalTicks + Random() % 203);
    int16_t i = static_cast<int16_t>((Random() % 10007) % 2);
    bridge->ArriveBridge(i == 0 ? EAST : WEST);
}

void OpenBridge() {
    used = true;
    for (int32_t i = 0; i <= 34; i++) {
        Thread *t = new Thread(threadNames[i]);
        t->Fork(ReleaseCars, i);
    }
}

} // namespace bobbin
