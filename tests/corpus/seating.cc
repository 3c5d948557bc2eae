// seating.cc -- three ushers seat the 12 guests of a hall; who sits where is
// kept in a vector made, with its elements, where it is defined.
//
// Correct as a program, but its state lives in heap memory that static
// initialisation allocated, which a run changes: a tool that runs it many
// times in one process cannot put that memory back, and must say so
// rather than judge the program.
#include <vector>

#include "threads/program.h"

using namespace bobbin;

static const int Guests = 12;
static std::vector<int> seatOf(Guests, -1);
static int nextSeat = 0;
static Lock hall("hall");

static void Usher(intptr_t usher) {
    for (int guest = static_cast<int>(usher); guest < Guests; guest += 3) {
        Work(20); // walks the guest in
        hall.Acquire();
        ASSERT(seatOf[guest] == -1); // a guest is seated once
        seatOf[guest] = nextSeat++;
        hall.Release();
    }
}

static void Setup() {
    for (int i = 0; i < 3; i++)
        (new Thread("usher"))->Fork(Usher, i);
}

BOBBIN_PROGRAM(Setup)
