// nowhere.cc -- a reader that follows a pointer nobody has set yet.
#include "threads/program.h"

using namespace bobbin;

struct Message {
    int value;
};

static Message *posted = nullptr;

static void Reader(intptr_t) {
    Work(10);
    volatile int value = posted->value;
    (void)value;
}

static void Setup() { (new Thread("reader"))->Fork(Reader, 0); }

BOBBIN_PROGRAM(Setup)
