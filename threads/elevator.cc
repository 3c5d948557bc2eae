// elevator.cc -- the elevator.
#include "threads/elevator.h"

#include <cstdio>

#include "machine/sysdep.h"
#include "threads/alarm.h"
#include "threads/run.h"
#include "threads/system.h"

namespace bobbin {

static Building *Kelmor = new Building(11);
static Elevator *CarOne = new Elevator(11);

// The module's objects change only in a run that starts it: only then are
// they built anew. The entry marks it, before it forks a thread: the
// threads' own marks would be unordered writes of one variable.
static bool used = false;

static bool rebuiltEveryRun = RebuildEveryRun([] {
    if (!used)
        return;
    used = false;
    delete Kelmor;
    delete CarOne;
    Kelmor = new Building(11);
    CarOne = new Elevator(11);
});

static const char *DirectionName(Direction d) { return d == Up ? "Up" : "Down"; }

Floor::Floor(int16_t num)
    : waitToGoUp(new Condition("waitToGoUp")), waitToGoDown(new Condition("waitToGoDown")),
      floorLock(new Lock("floorLock")), numGoingUp(0), numGoingDown(0), floorNum(num) {
    // Every floor's objects share three names; the tools that show a run
    // tell them apart by the floor.
    static char labels[12][3][24];
    if (num >= 0 && num < 12) {
        std::snprintf(labels[num][0], sizeof labels[num][0], "waitToGoUp, floor %d", num);
        std::snprintf(labels[num][1], sizeof labels[num][1], "waitToGoDown, floor %d", num);
        std::snprintf(labels[num][2], sizeof labels[num][2], "floorLock, floor %d", num);
        waitToGoUp->setLabel(labels[num][0]);
        waitToGoDown->setLabel(labels[num][1]);
        floorLock->setLabel(labels[num][2]);
    }
}

Floor::~Floor() {
    delete waitToGoUp;
    delete waitToGoDown;
    delete floorLock;
}

Building::Building(int16_t howManyFloors)
    : floors(new Floor *[howManyFloors + 1]), numFloors(howManyFloors) {
    for (int16_t i = 0; i <= howManyFloors; i++)
        floors[i] = new Floor(i);
}

Elevator::Elevator(int16_t floors)
    : inElevator(new Condition("inElevator")), okToCloseDoor(new Condition("okToCloseDoor")),
      currentFloor(0), numRidersToGetOn(0), direction(Up), numFloors(floors) {
    doorLock = new Lock("elevatorDoorLock");
    numRidersToGetOff = new int16_t[floors + 1]();
}

Building::~Building() {
    for (int16_t i = 0; i <= numFloors; i++)
        delete floors[i];
    delete[] floors;
}

Elevator::~Elevator() {
    delete inElevator;
    delete okToCloseDoor;
    delete doorLock;
    delete[] numRidersToGetOff;
}

bool Elevator::isTimeToClose() {
    return numRidersToGetOn == 0 && numRidersToGetOff[currentFloor] == 0;
}

void Elevator::TurnOn(int16_t trips) {
    doorLock->Acquire();
    for (int16_t i = 0; i < trips; i++) {
        Floor *thisFloor = Kelmor->floors[currentFloor];
        // Reverse at the ends before anyone here is called.
        if (currentFloor == 0)
            direction = Up;
        else if (currentFloor == Kelmor->numFloors)
            direction = Down;
        inElevator->Broadcast(doorLock); // riders re-check their floor
        doorLock->Release();

        thisFloor->floorLock->Acquire();
        DEBUG('p', "Elevator arriving at floor %d, Going %s.\n", currentFloor,
              DirectionName(direction));
        if (direction == Up) {
            numRidersToGetOn = thisFloor->numGoingUp;
            thisFloor->numGoingUp = 0;
            thisFloor->waitToGoUp->Broadcast(thisFloor->floorLock);
        } else {
            numRidersToGetOn = thisFloor->numGoingDown;
            thisFloor->numGoingDown = 0;
            thisFloor->waitToGoDown->Broadcast(thisFloor->floorLock);
        }
        thisFloor->floorLock->Release();

        doorLock->Acquire();
        while (!isTimeToClose())
            okToCloseDoor->Wait(doorLock);
        DEBUG('p', "Elevator departing floor %d, Going %s.\n", currentFloor,
              DirectionName(direction));
        currentFloor = static_cast<int16_t>(direction == Up ? currentFloor + 1 : currentFloor - 1);
        // Travel, holding the door shut: no rider moves meanwhile.
        alarm->GoToSleepUntil(stats->totalTicks + 100);
    }
    doorLock->Release();
    currentThread->Finish();
}

Person::Person(int16_t nameNum) : name(nameNum) {}

void Person::GoingFromTo(int16_t atFloor, int16_t toFloor) {
    Floor *floor = Kelmor->floors[atFloor];
    floor->floorLock->Acquire();
    DEBUG('p', "Student %d waiting at floor %d to go to floor %d.\n", name, atFloor, toFloor);
    // One wait, no loop: the car's broadcast is the call to board.
    if (atFloor < toFloor) {
        floor->numGoingUp++;
        floor->waitToGoUp->Wait(floor->floorLock);
    } else {
        floor->numGoingDown++;
        floor->waitToGoDown->Wait(floor->floorLock);
    }
    floor->floorLock->Release();

    CarOne->doorLock->Acquire();
    DEBUG('p', "Student %d getting on elevator.\n", name);
    CarOne->numRidersToGetOn--;
    CarOne->numRidersToGetOff[toFloor]++;
    if (CarOne->isTimeToClose())
        CarOne->okToCloseDoor->Signal(CarOne->doorLock);
    while (toFloor != CarOne->currentFloor)
        CarOne->inElevator->Wait(CarOne->doorLock);
    DEBUG('p', "Student %d getting off elevator.\n", name);
    // A rider gets off only at its destination.
    ASSERT(toFloor == CarOne->currentFloor);
    CarOne->numRidersToGetOff[toFloor]--;
    if (CarOne->isTimeToClose())
        CarOne->okToCloseDoor->Signal(CarOne->doorLock);
    CarOne->doorLock->Release();
    currentThread->Finish();
}

void StartElevator(intptr_t trips) { CarOne->TurnOn(static_cast<int16_t>(trips)); }

// StartStudent() is a student thread's body: draw the floor, appear 400
// ticks later, draw the destination, ride. The student lives on its
// thread's stack, which outlasts the trip: the trip ends the thread.
[[noreturn]] static void StartStudent(intptr_t nameArg) {
    int16_t name = static_cast<int16_t>(nameArg);
    int16_t atFloor = static_cast<int16_t>(Random() % 12);
    alarm->GoToSleepUntil(stats->totalTicks + 400);
    int16_t toFloor = static_cast<int16_t>(Random() % 12);
    Person student(name);
    student.GoingFromTo(atFloor, toFloor);
}

// Each student's label for the tools that show a run, numbered as the
// student's own lines number it.
static char studentLabels[21][16];

void StartElevatorSimulation() {
    used = true;
    Thread *car = new Thread("forked thread");
    car->setLabel("elevator car");
    car->Fork(StartElevator, 50);
    for (int32_t i = 0; i < 20; i++) {
        Thread *t = new Thread("forked thread");
        std::snprintf(studentLabels[i + 1], sizeof studentLabels[i + 1], "student %d", i + 1);
        t->setLabel(studentLabels[i + 1]);
        t->Fork(StartStudent, i + 1);
    }
}

} // namespace bobbin
