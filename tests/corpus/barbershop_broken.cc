// barbershop_broken.cc -- the sleeping barber with four customers, statics
// set where they are defined and a setup that only forks.
//
// BROKEN: a lost wake-up. The barber sees the waiting room empty, lets go of
// the lock to walk back to his chair, and only then sleeps; a customer who
// comes in meanwhile calls a barber who is not asleep yet. When that is the
// last customer, both wait for good.
#include "threads/program.h"

using namespace bobbin;

static const int Customers = 4;
static Lock *shop = new Lock("shop");
static Condition *customerHere = new Condition("customer here");
static Condition *yourTurn = new Condition("your turn");
static int waiting = 0;
static int ticket = 0;     // the last ticket handed out
static int nowServing = 0; // the last ticket called
static int haircuts = 0;
static const int arrives[Customers] = {20, 25, 200, 205};

static void Barber(intptr_t) {
    for (int i = 0; i < Customers; i++) {
        shop->Acquire();
        if (waiting == 0) {
            shop->Release();
            Work(10); // walks back to his chair
            shop->Acquire();
            customerHere->Wait(shop);
        }
        waiting--;
        nowServing++;
        yourTurn->Broadcast(shop);
        shop->Release();
        Work(50); // cuts
        haircuts++;
    }
}

static void Customer(intptr_t id) {
    SleepFor(arrives[id]);
    shop->Acquire();
    int mine = ++ticket;
    waiting++;
    customerHere->Signal(shop);
    while (nowServing < mine)
        yourTurn->Wait(shop);
    shop->Release();
    DEBUG('p', "customer %d gets a haircut\n", (int)id);
}

static void Open() {
    ExpectEveryThreadFinished();
    (new Thread("barber"))->Fork(Barber, 0);
    for (int i = 0; i < Customers; i++)
        (new Thread("customer"))->Fork(Customer, i);
}

BOBBIN_PROGRAM(Open)
