// handoff_finish.cc -- each of three threads writes its own slot of a
// table; the table is read only once all of them have finished, at the
// machine's halt. Neighbouring slots share a word of memory, each written
// by its own thread.
#include "threads/program.h"

using namespace bobbin;

static int squares[3];

static void Square(intptr_t arg) {
    Work(10);
    squares[arg] = static_cast<int>(arg * arg);
}

static void Setup() {
    ExpectAtHalt("every square is in",
                 [] { return squares[0] == 0 && squares[1] == 1 && squares[2] == 4; });
    for (int i = 0; i < 3; i++)
        (new Thread("squarer"))->Fork(Square, i);
}

BOBBIN_PROGRAM(Setup)
