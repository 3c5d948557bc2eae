// returning_main_program.cc -- a program whose main returns instead of
// finishing "main": its run ends as if main had called Finish. Its two
// threads add to a counter without a lock, so a preemption inside the
// addition loses a turn.
#include "threads/program.h"

using namespace bobbin;

static int turns = 0;

static void Take(intptr_t who) {
    int seen = turns;
    Work(10); // a preemption here loses the other thread's turn
    turns = seen + 1;
    DEBUG('p', "thread %d takes turn %d\n", static_cast<int>(who), turns);
}

int main(int argc, char **argv) {
    Initialize(argc, argv);
    ExpectAtHalt("both took a turn", [] { return turns == 2; });
    (new Thread("one"))->Fork(Take, 1);
    (new Thread("two"))->Fork(Take, 2);
    return 0;
}
