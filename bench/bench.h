// bench.h -- the rows of the benchmark program, and what they share.
//
// Every row reports nanoseconds per operation in real time. A row whose one
// operation is a one-way switch runs two of them per trip and counts both
// (KeepRunningBatch), so that its figure is the one-way cost. The table and
// its order are in main.cc.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// Note() keeps a line to print before and after the table: a row skipped,
// and why.
void Note(const std::string &line);

// ---- contexts.cc: bare stacks, no kernel
// SwitchPingPong: the kernel's SWITCH between two bare stacks, each side
// calling it from a function of Scheduler::Run's shape.
void SwitchPingPong(benchmark::State &state);
// MinimalPingPong: the same with MinimalSwitch, the floor.
void MinimalPingPong(benchmark::State &state);
// SwitchRing: a ring of state.range(0) contexts, the benchmark's own stack
// and the rest on bare 16 KiB stacks; each passes to the next.
void SwitchRing(benchmark::State &state);
// SwitchShapedRing: SwitchRing over the memory of kernel threads: each
// context the size of a Thread and allocated just before its stack, and at
// each switch the fields the kernel touches read and written.
void SwitchShapedRing(benchmark::State &state);
// SwitchGuardedRing: SwitchRing on the kernel's own stack areas, each
// mapped on its own with its guard page and coloured by where it starts in
// its page, as every thread's stack is.
void SwitchGuardedRing(benchmark::State &state);
// MinimalLife: a 16 KiB stack allocated, given a first frame, switched into,
// run to its end (an empty function), switched back from and freed.
void MinimalLife(benchmark::State &state);
// SwapcontextPingPong: glibc's swapcontext between two contexts.
void SwapcontextPingPong(benchmark::State &state);
// HaveMinimalSwitch: false where MinimalSwitch is not written (not x86-64).
extern const bool HaveMinimalSwitch;

// VariantRow is a row of --bobbin_variants: the minimal switch, SWITCH and
// SWITCH taken apart (switch_variants_x86_64.S), each as a ping-pong through
// a dispatching function (row1's shape), as a ping-pong in which both sides
// run the same loop (same_code: every return predicted), and as a ring
// (ring: of state.range(0) contexts). Empty where they are not written.
struct VariantRow {
    const char *name;
    void (*run)(benchmark::State &state);
    bool ring;
};
extern const std::vector<VariantRow> VariantRows;

// ---- kernel_rows.cc: through the kernel, set up once in this process
void YieldPingPong(benchmark::State &state);
void YieldPingPongTimerPending(benchmark::State &state);
void YieldPingPongFlagsP(benchmark::State &state);
void YieldRoundRobin(benchmark::State &state);
void SemaphorePingPong(benchmark::State &state);
void LockConditionPingPong(benchmark::State &state);
void ThreadLife(benchmark::State &state);

// ---- others.cc: what people would use instead
void BoostFcontextPingPong(benchmark::State &state);
void BoostCallccPingPong(benchmark::State &state);
void BoostFiberYield(benchmark::State &state);
void OsThreadsMutexCondvar(benchmark::State &state);
void OsThreadsSemaphore(benchmark::State &state);
void StdThreadCreateJoin(benchmark::State &state);
extern const bool HaveBoostContext;
extern const bool HaveBoostFiber;

// ---- process_rows.cc: whole runs, each in a child process
// ChoiceInProcess: menu choice state.range(0) run to its halt with seed 1
// in a forked child, timed inside the child from Initialize to exit.
void ChoiceInProcess(benchmark::State &state);
// ChoiceProgram: `bobbin -rs 1` with the choice on its input, spawn to wait.
void ChoiceProgram(benchmark::State &state);
// ForkWait: a child that exits at once, fork to wait.
void ForkWait(benchmark::State &state);
// SpawnTrue: /bin/true, spawn to wait.
void SpawnTrue(benchmark::State &state);

} // namespace bench
