// barbershop.cc -- the sleeping barber with four customers, statics set
// where they are defined and a setup that only forks.
//
// Correct: the barber looks for a waiting customer and falls asleep in one
// step, holding the shop's lock, so a customer's call always finds him
// asleep or finds him about to look again.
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
        while (waiting == 0)
            customerHere->Wait(shop);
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
