// heap_state_program.cc -- a program whose static data keeps its state in
// heap memory that static initialisation allocated: a vector. Its threads
// only read it, or given the word "poke" write an element in place, or
// given "push" add one (which moves the elements to a new block and frees
// the old one).
#include <cstdio>
#include <cstring>
#include <vector>

#include "threads/program.h"

using namespace bobbin;

static std::vector<int> values = {1, 2, 3};
static int sum = 0;

static const char *change = "read";

static void Use(intptr_t) {
    for (int value : values)
        sum += value;
    if (std::strcmp(change, "poke") == 0)
        values[0] += 10;
    else if (std::strcmp(change, "push") == 0)
        values.push_back(4);
}

int main(int argc, char **argv) {
    Initialize(argc, argv);
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "poke") == 0 || std::strcmp(argv[i], "push") == 0)
            change = argv[i];
    std::printf("values");
    for (int value : values)
        std::printf(" %d", value);
    std::printf(", sum %d\n", sum);
    (new Thread("user"))->Fork(Use, 0);
    currentThread->Finish();
}
