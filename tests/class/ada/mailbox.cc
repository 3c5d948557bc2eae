// mailbox.cc -- two senders leave letters in a mailbox of two slots, one
// postman takes them all. Correct: every wait is in a loop, under the lock.
#include "threads/program.h"

using namespace bobbin;

static const int Slots = 2, Letters = 6;
static Lock *box;
static Condition *hasLetter, *hasRoom;
static int inBox = 0, delivered = 0;

static void Send(intptr_t) {
    for (int i = 0; i < Letters / 2; i++) {
        box->Acquire();
        while (inBox == Slots)
            hasRoom->Wait(box);
        inBox++;
        hasLetter->Signal(box);
        box->Release();
        Work(20);
    }
}

static void Deliver(intptr_t) {
    for (int i = 0; i < Letters; i++) {
        box->Acquire();
        while (inBox == 0)
            hasLetter->Wait(box);
        inBox--;
        delivered++;
        hasRoom->Signal(box);
        box->Release();
    }
}

static void Setup() {
    box = new Lock("box");
    hasLetter = new Condition("has letter");
    hasRoom = new Condition("has room");
    ExpectAtHalt("every letter delivered", [] { return delivered == Letters; });
    (new Thread("sender 1"))->Fork(Send, 1);
    (new Thread("sender 2"))->Fork(Send, 2);
    (new Thread("postman"))->Fork(Deliver, 0);
}

BOBBIN_PROGRAM(Setup)
