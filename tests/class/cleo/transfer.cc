// transfer.cc -- two clerks move money between the same two accounts, each
// locking the account it takes from first: opposite orders, a deadlock.
#include "threads/program.h"

using namespace bobbin;

static Lock *accountLock[2];
static int balance[2] = {100, 100};

static void Clerk(intptr_t from) {
    int to = 1 - static_cast<int>(from);
    accountLock[from]->Acquire();
    Work(10);
    accountLock[to]->Acquire();
    balance[from] -= 10;
    balance[to] += 10;
    accountLock[to]->Release();
    accountLock[from]->Release();
}

static void Setup() {
    accountLock[0] = new Lock("account 0");
    accountLock[1] = new Lock("account 1");
    ExpectAtHalt("no money made or lost", [] { return balance[0] + balance[1] == 200; });
    (new Thread("clerk 0"))->Fork(Clerk, 0);
    (new Thread("clerk 1"))->Fork(Clerk, 1);
}

BOBBIN_PROGRAM(Setup)
