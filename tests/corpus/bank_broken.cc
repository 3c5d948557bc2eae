// bank_broken.cc -- two clerks move money between two accounts, one from the
// first to the second, the other back; the balances are a static array
// with an initialiser, the accounts' locks another.
//
// BROKEN: a transfer locks the account it takes from, then the one it pays
// into. When each clerk holds his first account, each waits for good for
// the other's (a deadlock).
#include "threads/program.h"

using namespace bobbin;

static int balance[2] = {500, 500};
static Lock *account[2] = {new Lock("account 0"), new Lock("account 1")};

static void Transfer(int from, int to, int amount) {
    account[from]->Acquire();
    Work(10);
    account[to]->Acquire();
    balance[from] -= amount;
    balance[to] += amount;
    account[to]->Release();
    account[from]->Release();
}

static void Clerk(intptr_t id) {
    for (int i = 0; i < 4; i++) {
        Work(20);
        if (id == 0)
            Transfer(0, 1, 10);
        else
            Transfer(1, 0, 15);
    }
}

static void Setup() {
    ExpectAtHalt("no money made or lost", [] { return balance[0] + balance[1] == 1000; });
    (new Thread("clerk 0"))->Fork(Clerk, 0);
    (new Thread("clerk 1"))->Fork(Clerk, 1);
}

BOBBIN_PROGRAM(Setup)
