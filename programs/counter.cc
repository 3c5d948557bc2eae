// counter.cc -- three threads add to one shared counter, under a lock.
//
// Each addition reads the counter, works out the new value and writes it
// back. The timer can stop a thread between its read and its write; the
// lock keeps the others from the counter until the write is done, so no
// addition is lost.
#include "threads/program.h"

using namespace bobbin;

namespace {

constexpr int Adders = 3;
constexpr int Additions = 10;

const char *const adderNames[Adders] = {"adder 0", "adder 1", "adder 2"};

Lock *lock;
int counter;

void Add(intptr_t arg) {
    int id = static_cast<int>(arg);
    for (int i = 0; i < Additions; i++) {
        Work(20); // its own work, between additions
        lock->Acquire();
        int seen = counter;
        Work(10); // works out the new value
        counter = seen + 1;
        DEBUG('p', "Adder %d reads %d and writes %d.\n", id, seen, seen + 1);
        lock->Release();
    }
}

void Setup() {
    lock = new Lock("counter");
    counter = 0;
    ExpectAtHalt("the counter counts every addition", [] { return counter == Adders * Additions; });
    for (int i = 0; i < Adders; i++)
        (new Thread(adderNames[i]))->Fork(Add, i);
}

} // namespace

BOBBIN_PROGRAM(Setup)
