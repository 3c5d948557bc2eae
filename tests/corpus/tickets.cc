// tickets.cc -- three booths sell the 18 seats of a show, each seat once;
// the next seat and the sold seats are statics with initialisers.
//
// Correct: a booth takes the next seat number and moves it on holding the
// lock, so no two booths sell the same seat.
#include "threads/program.h"

using namespace bobbin;

static const int Seats = 18;
static int nextSeat = 0;
static bool sold[Seats] = {false};
static Lock counter("ticket counter");

static void Booth(intptr_t) {
    for (int i = 0; i < Seats / 3; i++) {
        Work(20); // talks to the customer
        counter.Acquire();
        int seat = nextSeat;
        Work(10); // prints the ticket
        nextSeat = seat + 1;
        counter.Release();
        ASSERT(!sold[seat]); // a seat is sold once
        sold[seat] = true;
    }
}

static void Setup() {
    for (int i = 0; i < 3; i++)
        (new Thread("booth"))->Fork(Booth, i);
}

BOBBIN_PROGRAM(Setup)
