// barber.cc -- the sleeping barber.
//
// A barber's shop has the barber's chair and two chairs to wait on. The
// barber sleeps while nobody waits; a customer who comes in wakes him and
// sits down to wait, or, when both chairs are taken, leaves without a
// haircut. The barber looks into the waiting room and falls asleep in one
// step (Wait gives up the shop's lock as he sleeps), so a customer who comes
// in finds him awake or asleep, never on his way to sleep.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Customers = 8;
constexpr int Chairs = 2;

const char *const customerNames[Customers] = {"customer 0", "customer 1", "customer 2",
                                              "customer 3", "customer 4", "customer 5",
                                              "customer 6", "customer 7"};
// When each customer comes in, in ticks: some come while the barber is busy.
const int32_t arrivals[Customers] = {50, 60, 70, 80, 300, 320, 600, 610};

// The monitor: the waiting room, and tickets that keep the customers who
// sit down in their order.
Lock *shop;
Condition *customerCame; // the barber sleeps on it
Condition *nextPlease;   // a waiting customer waits for his call
Condition *cutDone;      // a called customer waits for his haircut
int arrived;             // customers who came in
int waiting;             // customers on the waiting chairs
int ticketsGiven;        // customers who sat down
int called;              // customers the barber called to his chair
int cuts;                // haircuts finished
int turnedAway;          // customers who found no chair

void Barber(intptr_t) {
    shop->Acquire();
    for (;;) {
        while (waiting == 0 && arrived < Customers) {
            DEBUG('p', "The barber sleeps.\n");
            customerCame->Wait(shop);
        }
        if (waiting == 0)
            break; // everyone has come: closing time
        waiting--;
        called++;
        DEBUG('p', "The barber calls ticket %d.\n", called);
        nextPlease->Broadcast(shop);
        shop->Release();
        Work(60); // cuts the hair
        shop->Acquire();
        cuts++;
        cutDone->Broadcast(shop);
    }
    shop->Release();
    DEBUG('p', "The barber closes the shop.\n");
}

void Customer(intptr_t arg) {
    int id = static_cast<int>(arg);
    alarm->GoToSleepUntil(arrivals[id]);
    shop->Acquire();
    arrived++;
    customerCame->Signal(shop);
    if (waiting == Chairs) {
        turnedAway++;
        DEBUG('p', "Customer %d finds every chair taken and leaves.\n", id);
        shop->Release();
        return;
    }
    waiting++;
    // Nobody waits standing.
    ASSERT(waiting <= Chairs);
    int ticket = ++ticketsGiven;
    DEBUG('p', "Customer %d sits down to wait with ticket %d.\n", id, ticket);
    while (called < ticket)
        nextPlease->Wait(shop);
    DEBUG('p', "Customer %d gets a haircut.\n", id);
    while (cuts < ticket)
        cutDone->Wait(shop);
    DEBUG('p', "Customer %d leaves with a haircut.\n", id);
    shop->Release();
}

void Setup() {
    shop = new Lock("shop");
    customerCame = new Condition("customer came");
    nextPlease = new Condition("next please");
    cutDone = new Condition("haircut done");
    arrived = waiting = ticketsGiven = called = cuts = turnedAway = 0;
    ExpectAtHalt("every customer had a haircut or found no chair",
                 [] { return cuts == ticketsGiven && cuts + turnedAway == Customers; });
    (new Thread("barber"))->Fork(Barber, 0);
    for (int i = 0; i < Customers; i++)
        (new Thread(customerNames[i]))->Fork(Customer, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
