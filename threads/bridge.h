// bridge.h -- menu choice 4: thirty-five cars cross a one-lane bridge that
// holds at most three cars, all going one way.
#pragma once

#include <cstdint>

#include "threads/synch.h"

namespace bobbin {

enum direction { EAST = 0, WEST = 1 };

// Bridge is the monitor that admits cars. A leaving car admits the waiting
// ones and does their bookkeeping for them, so an admitted car drives on
// without re-testing anything.
class Bridge {
  public:
    Bridge();
    // ~Bridge() frees the lock and the conditions; nobody may be waiting.
    ~Bridge();

    // ArriveBridge() is one car's whole passage: arrive, wait in line if it
    // must, cross, leave.
    void ArriveBridge(direction d);

  private:
    void CrossBridge(direction d);
    void ExitBridge(direction d);
    void WaitInLine(direction d);
    bool isWaitingCar(direction d) { return NumWaiting(d) != 0; }
    int16_t NumWaiting(direction d);
    int16_t &WaitingCount(direction d);
    Condition *SafeToCross(direction d);

    Lock *bridgeLock;
    Condition *safeToCrossGoingWest;
    Condition *safeToCrossGoingEast;
    direction currentDirection;
    int16_t numWaitingGoingEast;
    int16_t numWaitingGoingWest;
    int16_t numCarsOnBridge; // admitted and not yet left; never above 3
};

// SwitchD() is the opposite direction.
direction SwitchD(direction d);

// ReleaseCars() is every car thread's body.
void ReleaseCars(intptr_t i);

// OpenBridge() forks the 35 car threads and returns.
void OpenBridge();

extern Bridge *bridge;

} // namespace bobbin
