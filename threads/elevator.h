// elevator.h -- menu choice 2: one car serves twelve floors for fifty stops
// while twenty students wait, ride and get off.
#pragma once

#include <atomic>

#include <cstdint>

#include "threads/synch.h"

namespace bobbin {

enum Direction { Up = 0, Down = 1 };

// Floor is one floor of the building: a lock and a waiting line each way.
// Students whose destination is their own floor wait in the down line.
class Floor {
  public:
    explicit Floor(int16_t num);
    ~Floor();

    Condition *waitToGoUp;
    Condition *waitToGoDown;
    Lock *floorLock;      // guards the two counts
    int16_t numGoingUp;   // waiting up and not yet called to board
    int16_t numGoingDown; // waiting down and not yet called to board
    int16_t floorNum;
};

// Building owns its floors, numbered 0 to numFloors.
class Building {
  public:
    explicit Building(int16_t howManyFloors);
    ~Building();

    Floor **floors;
    int16_t numFloors; // the number of the top floor
};

// Elevator is the car. Riders wait on inElevator for their floor; the car
// waits on okToCloseDoor until everyone called has boarded and everyone for
// this floor has got off. doorLock guards the car's fields.
class Elevator {
  public:
    explicit Elevator(int16_t floors);
    ~Elevator();

    // TurnOn() makes trips stops, then ends the car's thread.
    [[noreturn]] void TurnOn(int16_t trips);
    // isTimeToClose() is TRUE when nobody is left to board or to get off here.
    bool isTimeToClose();

    Lock *doorLock;
    Condition *inElevator;
    Condition *okToCloseDoor;
    int16_t currentFloor; // where the car is, or is heading while it travels
    // Set by the car under the floor's lock, counted down by riders under
    // the door's: atomic, for no one lock orders the two.
    std::atomic<int16_t> numRidersToGetOn;
    int16_t *numRidersToGetOff; // per floor, riders aboard bound there

  private:
    Direction direction;
    [[maybe_unused]] int16_t numFloors; // the top floor; the car steers by the building's
};

// Person is one student.
class Person {
  public:
    explicit Person(int16_t nameNum);

    // GoingFromTo() is the student's whole trip; it ends the thread.
    [[noreturn]] void GoingFromTo(int16_t atFloor, int16_t toFloor);

  private:
    int16_t name;
};

// StartElevator() is the car thread's body: CarOne->TurnOn(trips).
[[noreturn]] void StartElevator(intptr_t trips);

// StartElevatorSimulation() forks the car's thread and the 20 students'.
void StartElevatorSimulation();

} // namespace bobbin
