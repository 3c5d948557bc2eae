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

// RememberFirstState() adds the memory [begin, end) to what every run of
// program (its registered name, kept by pointer) starts from: a piece of
// its own writable data. An empty or null range is ignored. Called during
// static initialisation, before any run.
void RememberFirstState(const char *program, void *begin, void *end);

// RunningProgram() names the program of the runs that follow (null: any),
// so that only its data is put back and looked at: a run changes the data
// of no other program. RunProgram names it around each run.
void RunningProgram(const char *program);
// RunningProgramName() is the program RunningProgram named last (null: any).
const char *RunningProgramName();

// RestoreFirstState() is called by RunMachine before each run: the first
// call keeps a copy of every remembered range and of the heap blocks they
// reach (allocated by the global operator new before that run), each later
// one copies the ranges back. The registry links of the synchronization
// objects that live there are the registries', not the program's: they
// stay as they are.
void RestoreFirstState();

// CheckFirstState() is called by RunMachine after each run: a program
// whose heap blocks of before the first run the run changed or freed has
// lost its first state: its data is no longer put back (the blocks it
// pointed to may be gone), and RunProgram runs it no more.
void CheckFirstState();

// FirstStateLost() tells whether program's first state is lost.
bool FirstStateLost(const char *program);

// InFirstState() tells whether at lies in a remembered range: a program's
// own data, not the heap's.
bool InFirstState(const void *at);

// PutBackFirstState() copies [at, at + bytes), which lies in one
// remembered range, back from the copy of the first run.
void PutBackFirstState(void *at, size_t bytes);

} // namespace bobbin
