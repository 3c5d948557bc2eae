// counter_broken.cc -- three threads add to one shared counter, and an
// addition can be lost.
//
// BROKEN: nothing guards the counter; a thread that the timer stops between
// reading the counter and writing it back writes over whatever the others
// added meanwhile (a lost update).
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Adders = 3;
constexpr int Additions = 10;

const char *const adderNames[Adders] = {"adder 0", "adder 1", "adder 2"};

int counter;

void Add(intptr_t arg) {
    int id = static_cast<int>(arg);
    for (int i = 0; i < Additions; i++) {
        Work(20); // its own work, between additions
        int seen = counter;
        Work(10); // works out the new value
        counter = seen + 1;
        DEBUG('p', "Adder %d reads %d and writes %d.\n", id, seen, seen + 1);
    }
}

void Setup() {
    counter = 0;
    ExpectAtHalt("the counter counts every addition", [] { return counter == Adders * Additions; });
    for (int i = 0; i < Adders; i++)
        (new Thread(adderNames[i]))->Fork(Add, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
