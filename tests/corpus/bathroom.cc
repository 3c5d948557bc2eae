// bathroom.cc -- a unisex bathroom of two stalls: men and women never share
// it. Three of each come once; the state is statics set where they are
// defined.
//
// Correct: someone who finds the bathroom taken by the other sex waits on
// the condition in the same step as looking, holding the lock, so the last
// one out always finds him or her waiting.
#include "threads/program.h"

using namespace bobbin;

static Lock *lock = new Lock("bathroom");
static Condition *changed = new Condition("bathroom changed");
static int inside = 0;
static int sex = -1; // of those inside: 0 men, 1 women, -1 nobody
static int visits = 0;

static void Person(intptr_t arg) {
    int mine = (int)(arg % 2);
    SleepFor(5 + 7 * (int)arg);
    lock->Acquire();
    while (inside == 2 || (inside > 0 && sex != mine))
        changed->Wait(lock);
    inside++;
    sex = mine;
    lock->Release();

    Work(30);

    lock->Acquire();
    inside--;
    visits++;
    if (inside == 0)
        sex = -1;
    changed->Broadcast(lock);
    lock->Release();
}

static void Setup() {
    ExpectEveryThreadFinished();
    ExpectAtHalt("six visits", [] { return visits == 6; });
    for (int i = 0; i < 6; i++)
        (new Thread(i % 2 == 0 ? "man" : "woman"))->Fork(Person, i);
}

BOBBIN_PROGRAM(Setup)
