// stack_count.cc -- a counter of a thread's own frame, handed by address to
// a helper that counts into it too.
//
// RACY: the owner counts after forking the helper, and the helper counts
// before it says it is done; nothing orders the two updates. The variable
// lives on the owner's stack.
#include "threads/program.h"

using namespace bobbin;

static Semaphore *done = nullptr;
static int seen = 0;

static void Helper(intptr_t arg) {
    int *count = reinterpret_cast<int *>(arg);
    Work(10);
    *count += 1;
    done->V();
}

static void CountWithHelp(intptr_t) {
    int count = 0;
    (new Thread("helper"))->Fork(Helper, reinterpret_cast<intptr_t>(&count));
    count += 1;
    done->P();
    seen = count;
}

static void Setup() {
    done = new Semaphore("helper done", 0);
    ExpectAtHalt("both counted", [] { return seen == 2; });
    (new Thread("owner"))->Fork(CountWithHelp, 0);
}

BOBBIN_PROGRAM(Setup)
