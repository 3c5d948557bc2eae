// kernel_rows.cc -- rows through the whole kernel: Yield, semaphores, a lock
// and a condition, and a thread's whole life.
//
// The kernel is one global instance per process, and Interrupt::Halt ends
// the process. So the first kernel row sets it up, once, with a command line
// that creates no timer and enables no trace, and the benchmark's own thread
// becomes kernel thread "main". The machine must never idle: each run forks
// its partners, times, then makes them return and yields until the last one
// has finished and been deleted, so that "main" is alone again between runs.
// Each run starts on a fresh interrupt controller and fresh statistics, at
// tick 0, which leaves no pending interrupt behind it and keeps the 32-bit
// clock far from wrapping.
#include <cstdint>

#include "bench/bench.h"
#include "machine/interrpt.h"
#include "threads/stackarea.h"
#include "threads/synch.h"
#include "threads/system.h"

namespace bench {

using namespace bobbin;

// ClockRoom: the ticks a run may use. A pending interrupt scheduled this far
// ahead never comes due during a run.
constexpr int32_t ClockRoom = 2'000'000'000;

// stopping tells a row's partners to return; live counts those forked and
// not yet finished.
static bool stopping = false;
static int live = 0;

// FreshMachine() brings the kernel up on first use, then replaces the
// interrupt controller and the statistics with new ones, interrupts on.
static void FreshMachine() {
    static bool up = false;
    if (!up) {
        static char program[] = "bobbin_bench";
        static char *argv[] = {program, nullptr};
        Initialize(1, argv);
        up = true;
    }
    delete interruptObj;
    delete stats;
    stats = new Statistics();
    interruptObj = new Interrupt();
    interruptObj->Enable();
}

// Spawn() forks a partner that runs body(arg).
static void Spawn(VoidFunctionPtr body, intptr_t arg) {
    live++;
    (new Thread("partner"))->Fork(body, arg);
}

// StopPartners() makes every ready partner return, and yields until they
// have all been deleted. A blocked partner must be woken first.
static void StopPartners() {
    stopping = true;
    while (live > 0)
        currentThread->Yield();
    stopping = false;
}

// Start() begins a run that moves the clock at most ticksPerOp ticks an
// operation; false (the run skipped) when its iterations could wrap it.
static bool Start(benchmark::State &state, int32_t ticksPerOp) {
    FreshMachine();
    if (state.max_iterations > ClockRoom / ticksPerOp) {
        state.SkipWithError("too many iterations for the 32-bit simulated clock");
        return false;
    }
    return true;
}

// CountTicks() reports the ticks an operation moved the clock since from.
static void CountTicks(benchmark::State &state, int32_t from) {
    state.counters["ticks/op"] =
        benchmark::Counter(stats->totalTicks - from, benchmark::Counter::kAvgIterations);
}

// ------------------------------------------------------------ Yield

static void YieldUntilStopped(intptr_t) {
    while (!stopping)
        currentThread->Yield();
    live--;
}

// YieldAmong() times Yield among n ready threads, "main" and n - 1
// partners, one iteration per switch.
static void YieldAmong(benchmark::State &state, int n) {
    for (int i = 1; i < n; i++)
        Spawn(YieldUntilStopped, 0);
    currentThread->Yield(); // each partner's first dispatch, untimed
    int32_t from = stats->totalTicks;
    while (state.KeepRunningBatch(n))
        currentThread->Yield();
    CountTicks(state, from);
    StopPartners();
}

void YieldPingPong(benchmark::State &state) {
    if (Start(state, 10))
        YieldAmong(state, 2);
}

// NeverDue() is the handler of an interrupt no run lives to see.
static void NeverDue(intptr_t) { ASSERT(FALSE); }

void YieldPingPongTimerPending(benchmark::State &state) {
    if (!Start(state, 10))
        return;
    interruptObj->Schedule(NeverDue, 0, ClockRoom, TimerInt);
    YieldAmong(state, 2);
}

void YieldPingPongFlagsP(benchmark::State &state) {
    if (!Start(state, 10))
        return;
    // The simulations' traces on, and none of the dispatch path's.
    DebugInit("p");
    YieldAmong(state, 2);
    DebugInit("");
}

void YieldRoundRobin(benchmark::State &state) {
    if (!Start(state, 10))
        return;
    YieldAmong(state, static_cast<int>(state.range(0)));
    // Kept, the partners' areas would make every later fork of this process
    // (the whole runs) dearer.
    ReleaseStackAreas();
}

// ------------------------------------------------------------ semaphores

struct SemaphorePair {
    Semaphore ping{"ping", 0};
    Semaphore pong{"pong", 0};
};

static void AnswerPings(intptr_t arg) {
    SemaphorePair *pair = reinterpret_cast<SemaphorePair *>(arg);
    for (;;) {
        pair->ping.P();
        if (stopping)
            break;
        pair->pong.V();
    }
    live--;
}

void SemaphorePingPong(benchmark::State &state) {
    if (!Start(state, 20))
        return;
    SemaphorePair pair;
    Spawn(AnswerPings, reinterpret_cast<intptr_t>(&pair));
    pair.ping.V(); // the partner's first dispatch, untimed
    pair.pong.P();
    int32_t from = stats->totalTicks;
    while (state.KeepRunningBatch(2)) {
        pair.ping.V();
        pair.pong.P();
    }
    CountTicks(state, from);
    stopping = true;
    pair.ping.V();
    StopPartners();
}

// ------------------------------------------------------------ lock and condition

// Table: whose turn it is, 0 for "main" and 1 for the partner, guarded by
// lock; turnChanged is signalled at each change.
struct Table {
    Lock lock{"table"};
    Condition turnChanged{"turn changed"};
    int turn = 0;
};

static void TakeTurns(intptr_t arg) {
    Table *table = reinterpret_cast<Table *>(arg);
    table->lock.Acquire();
    for (;;) {
        while (table->turn != 1 && !stopping)
            table->turnChanged.Wait(&table->lock);
        if (stopping)
            break;
        table->turn = 0;
        table->turnChanged.Signal(&table->lock);
    }
    table->lock.Release();
    live--;
}

// PassTurn() gives the turn to the partner and waits for it back.
static void PassTurn(Table *table) {
    table->turn = 1;
    table->turnChanged.Signal(&table->lock);
    while (table->turn != 0)
        table->turnChanged.Wait(&table->lock);
}

void LockConditionPingPong(benchmark::State &state) {
    if (!Start(state, 20))
        return;
    Table table;
    table.lock.Acquire();
    Spawn(TakeTurns, reinterpret_cast<intptr_t>(&table));
    PassTurn(&table); // the partner's first dispatch, untimed
    int32_t from = stats->totalTicks;
    while (state.KeepRunningBatch(2))
        PassTurn(&table);
    CountTicks(state, from);
    stopping = true;
    table.turnChanged.Signal(&table.lock);
    table.lock.Release();
    StopPartners();
    // Wait returns with interrupts off; "main" runs with them on.
    interruptObj->SetLevel(IntOn);
}

// ------------------------------------------------------------ thread life

static void ReturnAtOnce(intptr_t) {}

void ThreadLife(benchmark::State &state) {
    if (!Start(state, 20))
        return;
    int32_t from = stats->totalTicks;
    for (auto _ : state) {
        // Forked, dispatched, returned, finished, and deleted by "main" when
        // it is switched back to.
        (new Thread("life"))->Fork(ReturnAtOnce, 0);
        currentThread->Yield();
    }
    CountTicks(state, from);
}

} // namespace bench
