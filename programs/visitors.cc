// visitors.cc -- four visitors go through a museum that lets in two at a
// time, written as a program with a main of its own.
//
// The state is where a C++ program keeps it: counters and a table with
// initialisers, a lock and a semaphore of static storage, a condition built
// by `new` in an initialiser. Each visitor waits for one of the two passes
// (the semaphore), records its visit under the lock, and the last one out
// tells the guard, who waits on the condition until every visitor is done.
#include "threads/program.h"

using namespace bobbin;

static const int Visitors = 4;
static const char *const names[Visitors] = {"visitor 1", "visitor 2", "visitor 3", "visitor 4"};

static int inside = 0;                        // visitors in the museum now
static int done = 0;                          // visitors who have left
static int visitsBy[Visitors] = {0, 0, 0, 0}; // visits each visitor made
static bool guardSawEveryone = false;

static Semaphore passes("passes", 2);
static Lock book("visitors' book");
static Condition *everyoneLeft = new Condition("everyone left");

static void Visit(intptr_t who) {
    passes.P();
    book.Acquire();
    inside++;
    visitsBy[who]++;
    ASSERT(inside <= 2);
    DEBUG('p', "%s enters (%d inside)\n", names[who], inside);
    book.Release();

    Work(40); // looks at the paintings

    book.Acquire();
    inside--;
    done++;
    DEBUG('p', "%s leaves\n", names[who]);
    if (done == Visitors)
        everyoneLeft->Signal(&book);
    book.Release();
    passes.V();
}

static void Guard(intptr_t) {
    book.Acquire();
    while (done < Visitors) // Mesa: test again after every wake-up
        everyoneLeft->Wait(&book);
    guardSawEveryone = true;
    DEBUG('p', "the guard locks up\n");
    book.Release();
}

static bool EveryoneVisitedOnce() {
    for (int visits : visitsBy)
        if (visits != 1)
            return false;
    return guardSawEveryone && inside == 0;
}

int main(int argc, char **argv) {
    Initialize(argc, argv);
    ExpectEveryThreadFinished();
    ExpectAtHalt("every visitor visited once and the guard saw them go", EveryoneVisitedOnce);
    (new Thread("guard"))->Fork(Guard, 0);
    for (int i = 0; i < Visitors; i++)
        (new Thread(names[i]))->Fork(Visit, i);
    currentThread->Finish();
}
