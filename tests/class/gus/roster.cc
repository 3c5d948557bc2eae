// roster.cc -- a reader walks a list of names that the writer has not
// filled in yet: a null pointer, and the run crashes.
#include <cstring>

#include "threads/program.h"

using namespace bobbin;

static const char *roster[3] = {"ann", nullptr, "cy"};
static size_t letters = 0;

static void Reader(intptr_t) {
    for (const char *name : roster)
        letters += std::strlen(name);
}

static void Setup() { (new Thread("reader"))->Fork(Reader, 0); }

BOBBIN_PROGRAM(Setup)
