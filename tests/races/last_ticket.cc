// last_ticket.cc -- two sellers each sell the last ticket if it is still
// there: look at the count, then take one off it, both atomic operations.
//
// BROKEN, but not by a data race: each access is atomic, and with no
// kernel call between the look and the take no tick can come between
// them either. Only a preemption at the take itself, between two ticks,
// lets the other seller look first: then both sell the one ticket.
#include <atomic>

#include "threads/program.h"

using namespace bobbin;

static std::atomic<int> left{1};
static std::atomic<int> sold{0};

static void Sell(intptr_t) {
    Work(5);
    if (left.load() > 0) {
        left.store(left.load() - 1);
        sold.fetch_add(1);
    }
}

static void Setup() {
    ExpectAtHalt("the one ticket is sold at most once", [] { return sold.load() <= 1; });
    (new Thread("seller 1"))->Fork(Sell, 1);
    (new Thread("seller 2"))->Fork(Sell, 2);
}

BOBBIN_PROGRAM(Setup)
