// raffle.cc -- three sellers put tickets in a drum, and a caller draws the
// winner once every ticket is in.
//
// The ticket numbers, how long each seller takes and the winner all come
// from the program's one random sequence, so the seed decides what it
// prints. The sellers wait for the draw on a semaphore the caller raises
// once for each of them.
#include <cstdio>

#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Sellers = 3;

const char *const sellerNames[Sellers] = {"seller 0", "seller 1", "seller 2"};

// The drum: the tickets put in so far.
Lock *drum;
Condition *allIn;
Semaphore *drawn;
int tickets[Sellers];
int count;
int winner;

void Sell(intptr_t arg) {
    int id = static_cast<int>(arg);
    Work(10 + Random() % 50); // finds a buyer
    drum->Acquire();
    int ticket = Random() % 1000;
    tickets[count++] = ticket;
    DEBUG('p', "Seller %d puts ticket %d in the drum.\n", id, ticket);
    if (count == Sellers)
        allIn->Broadcast(drum);
    while (count < Sellers)
        allIn->Wait(drum);
    drum->Release();
    drawn->P();
    std::printf("Seller %d hears that ticket %d wins%s.\n", id, winner,
                winner == ticket ? ": its own" : "");
}

void Call(intptr_t) {
    drum->Acquire();
    while (count < Sellers)
        allIn->Wait(drum);
    winner = tickets[Random() % Sellers];
    drum->Release();
    DEBUG('p', "The caller draws ticket %d.\n", winner);
    std::printf("The caller calls ticket %d.\n", winner);
    for (int i = 0; i < Sellers; i++)
        drawn->V();
}

void Setup() {
    drum = new Lock("drum");
    allIn = new Condition("all in");
    drawn = new Semaphore("drawn", 0);
    count = 0;
    winner = -1;
    (new Thread("caller"))->Fork(Call, 0);
    for (int i = 0; i < Sellers; i++)
        (new Thread(sellerNames[i]))->Fork(Sell, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
