// firststate.h -- a program's static data, put back before every run made
// inside one process as static initialisation left it.
//
// A program keeps its state where C++ keeps it: `static int visits = 0;`,
// `static Lock *gate = new Lock("gate");`, arrays with initialisers. A
// process runs the program once; a host that runs it many times (the
// explorer, the sweep, a test) must start every run from the state the
// first one found. bobbin_add_program gathers each program's writable data
// into sections of its own and its entry remembers them here.
#pragma once

#include <cstddef>

namespace bobbin {

// RememberFirstState() adds the memory [begin, end) to what every run
// starts from: a program's own writable data. An empty or null range is
// ignored. Called during static initialisation, before any run.
void RememberFirstState(void *begin, void *end);

// RestoreFirstState() is called by RunMachine before each run: the first
// call keeps a copy of every remembered range, each later one copies it
// back. The registry links of the synchronization objects that live there
// are the registries', not the program's: they stay as they are.
void RestoreFirstState();

// FirstStateBytes() is the number of bytes RestoreFirstState puts back.
size_t FirstStateBytes();

} // namespace bobbin
