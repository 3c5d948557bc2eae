// peeked_balance.cc -- a teller updates a balance under its lock; an
// auditor reads it without taking the lock, "only to look".
//
// RACY: the read is not ordered with the writes the lock guards.
#include "threads/program.h"

using namespace bobbin;

static Lock *account;
static int balance = 0;
static int seen = -1;

static void Teller(intptr_t) {
    for (int i = 0; i < 5; i++) {
        account->Acquire();
        balance += 20;
        account->Release();
        Work(10);
    }
}

static void Auditor(intptr_t) {
    Work(25);
    seen = balance;
}

static void Setup() {
    account = new Lock("account");
    ExpectAtHalt("the auditor saw a balance", [] { return seen >= 0; });
    (new Thread("teller"))->Fork(Teller, 0);
    (new Thread("auditor"))->Fork(Auditor, 0);
}

BOBBIN_PROGRAM(Setup)
