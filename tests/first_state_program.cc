// first_state_program.cc -- a program that keeps its state in every kind of
// static storage a C++ program uses, prints that state as each run starts
// and leaves it changed at every end: threads left waiting on its static
// semaphore and on a lock that a thread left blocked still holds.
//
// Run after run inside one process must print what a fresh process prints.
#include <cinttypes>
#include <cstdio>

#include "threads/program.h"

using namespace bobbin;

static int visits = 0;
static bool done = false;
int order[5] = {5, 4, 3, 2, 1};
static const char *motto = "first";
static int *cursor = &order[0];
// Built first, the book neighbours in the registry whatever objects the
// modules linked before it built.
static Lock book("book");
static Lock *gate = new Lock("gate");
static Semaphore tickets("tickets", 1);
static Condition *bell = new Condition("bell");

static int Calls() {
    static int calls = 0; // constant-initialised, in the program's data
    return ++calls;
}

// Tally() keeps a lock of a function's own, built when first called: in
// the run, so the run's end destroys it, and each run builds it again.
static int Tally() {
    static Lock tallyLock("tally");
    static int tally = 0;
    tallyLock.Acquire();
    int now = ++tally;
    tallyLock.Release();
    return now;
}

// Holder takes the gate and then more tickets than there are, so the gate
// is held, and waited on, when the machine halts.
static void Holder(intptr_t) {
    gate->Acquire();
    for (int i = 0; i < 4; i++)
        tickets.P();
}

static void Changer(intptr_t step) {
    for (int i = 0; i < 3; i++) {
        book.Acquire();
        visits += static_cast<int>(step);
        order[(visits + i) % 5] += static_cast<int>(step);
        cursor = &order[(visits + 1) % 5];
        motto = step == 1 ? "changed by one" : "changed by two";
        done = !done;
        Calls();
        Tally();
        Work(20);
        book.Release();
    }
    gate->Acquire(); // blocks: Holder keeps it
}

static void Ringer(intptr_t) {
    book.Acquire();
    bell->Wait(&book); // nobody rings: waits for good
}

static void PrintState() {
    std::printf("visits %d done %d calls %d motto %s cursor at %td order", visits, done, Calls(),
                motto, cursor - order);
    for (int value : order)
        std::printf(" %d", value);
    std::printf(", tally %d", Tally());
    std::printf("\ngate held %d waited %d, book held %d, tickets %d waited %d\n",
                gate->getHolder() != nullptr, gate->hasWaiters(), book.getHolder() != nullptr,
                tickets.getValue(), tickets.hasWaiters());
}

int main(int argc, char **argv) {
    Initialize(argc, argv);
    PrintState();
    (new Thread("holder"))->Fork(Holder, 0);
    (new Thread("changer 1"))->Fork(Changer, 1);
    (new Thread("changer 2"))->Fork(Changer, 2);
    (new Thread("ringer"))->Fork(Ringer, 0);
    tickets.V();
    tickets.V();
    currentThread->Finish();
}
