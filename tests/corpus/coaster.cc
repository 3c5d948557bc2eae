// coaster.cc -- a roller coaster car of two seats takes four riders on two
// rides; the car's state is statics set where they are defined.
//
// Correct: after a ride the car lets its riders off and waits until the
// last one is out before it takes anyone on for the next ride.
#include "threads/program.h"

using namespace bobbin;

static const int Seats = 2;
static const int Rides = 2;
static Lock *lock = new Lock("coaster");
static Condition *boardNow = new Condition("board now");
static Condition *full = new Condition("car full");
static Condition *getOff = new Condition("get off");
static Condition *empty = new Condition("car empty");
static bool loading = false;
static int boarded = 0; // riders let on for this ride
static int aboard = 0;  // riders in the seats
static int ridesDone = 0;

static void Car(intptr_t) {
    for (int ride = 0; ride < Rides; ride++) {
        lock->Acquire();
        loading = true;
        boarded = 0;
        boardNow->Broadcast(lock);
        while (boarded < Seats)
            full->Wait(lock);
        loading = false;
        lock->Release();
        DEBUG('p', "the car runs\n");
        Work(50);
        lock->Acquire();
        ridesDone++;
        getOff->Broadcast(lock);
        while (aboard > 0)
            empty->Wait(lock);
        lock->Release();
    }
}

static void Rider(intptr_t id) {
    SleepFor(10 * id);
    lock->Acquire();
    while (!loading || boarded == Seats)
        boardNow->Wait(lock);
    boarded++;
    aboard++;
    ASSERT(aboard <= Seats); // nobody sits on anybody's lap
    if (boarded == Seats)
        full->Signal(lock);
    int myRide = ridesDone;
    while (ridesDone == myRide)
        getOff->Wait(lock);
    lock->Release();
    Work(10); // climbs out
    lock->Acquire();
    aboard--;
    if (aboard == 0)
        empty->Signal(lock);
    lock->Release();
    DEBUG('p', "rider %d got off\n", (int)id);
}

static void Setup() {
    ExpectEveryThreadFinished();
    (new Thread("car"))->Fork(Car, 0);
    for (int i = 0; i < Seats * Rides; i++)
        (new Thread("rider"))->Fork(Rider, i);
}

BOBBIN_PROGRAM(Setup)
