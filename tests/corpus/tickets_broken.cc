// tickets_broken.cc -- three booths sell the 18 seats of a show, each seat
// once; the next seat and the sold seats are statics with initialisers.
//
// BROKEN: a lost update. The booths read the next seat and write it back
// without the lock; a booth stopped in between sells the seat another booth
// sells too.
#include "threads/program.h"

using namespace bobbin;

static const int Seats = 18;
static int nextSeat = 0;
static bool sold[Seats] = {false};

static void Booth(intptr_t) {
    for (int i = 0; i < Seats / 3; i++) {
        Work(20); // talks to the customer
        int seat = nextSeat;
        Work(10); // prints the ticket
        nextSeat = seat + 1;
        ASSERT(!sold[seat]); // a seat is sold once
        sold[seat] = true;
    }
}

static void Setup() {
    for (int i = 0; i < 3; i++)
        (new Thread("booth"))->Fork(Booth, i);
}

BOBBIN_PROGRAM(Setup)
