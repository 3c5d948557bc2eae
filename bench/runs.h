// runs.h -- the rows of the benchmark of whole runs: a run of the machine
// in this process, in a forked child and as a spawned program; schedules
// of the explorer in this process and as a program spawned per schedule;
// the explorer's bounded search beside a model-checking peer's on the same
// three small programs. The table, its summary and its ratios are in
// runs_main.cc.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace bench {

// ---- rerun_rows.cc: a whole run of a menu choice with seed 1
// RerunInProcess: the run of the menu choice state.range(0) with "-rs 1",
// input "N\n", by RunMachine in this process.
void RerunInProcess(benchmark::State &state);
// RerunForked: the same run in a child forked for it, fork to wait.
void RerunForked(benchmark::State &state);
// RerunSpawned: `bobbin -rs 1` spawned with the choice on its input.
void RerunSpawned(benchmark::State &state);
// ExitSpawnedBobbin: `bobbin` spawned with an invalid choice: start-up, the
// menu, the halt and the exit.
void ExitSpawnedBobbin(benchmark::State &state);
// ExitSpawnedEmptyStatic: an empty statically linked C program, spawned
// the same way: the floor of starting a process.
void ExitSpawnedEmptyStatic(benchmark::State &state);

// SpawnAndWait() starts path with argv, input on its standard input and
// its output thrown away, waits for it and stores its wait status; false
// when it could not be started or waited for.
bool SpawnAndWait(const char *path, const std::vector<std::string> &argv, const std::string &input,
                  int *status);

// ---- explore_rows.cc: the explorer's schedules and searches
// ExploreTargets: the names the schedule rows run (menu choices "1" to "4"
// and programs), in the order of state.range(0).
extern const std::vector<std::string> ExploreTargets;
// SchedulesInProcess: RunSchedule of target state.range(0) on each
// schedule with at most one preemption in turn (those a bounded search
// runs first), in this process.
void SchedulesInProcess(benchmark::State &state);
// SchedulesSpawned: one of those schedules replayed by the program spawned
// for it (`programs/NAME --schedule FILE`); for a menu choice, `bobbin -rs
// 1` spawned with the choice on its input.
void SchedulesSpawned(benchmark::State &state);
// PeerCases: the three programs written for the explorer and for the peer.
extern const std::vector<std::string> PeerCases;
// SearchToBound: the explorer's bounded search of PeerCases[state.range(0)]
// to two preemptions, one worker, to its first failure or its end.
// Counters: schedules (distinct), runs (with the schedules it runs again on
// its way deeper), preemptions (the failing schedule's),
// seconds_to_failure (the search's own clock), failed (1 or 0).
void SearchToBound(benchmark::State &state);
// PeerSearch: the peer's context-bound search of PeerCases[state.range(0)]
// with bound state.range(1), by its program bobbin_relacy_peer; the same
// counters but preemptions. Skipped with a note when the peer is absent.
void PeerSearch(benchmark::State &state);
extern const bool HavePeer;
// SearchOnWorkers: the explorer's bounded search of philosophers to three
// preemptions, ScalingRuns runs, on state.range(0) workers; wall time.
constexpr long ScalingRuns = 300000;
void SearchOnWorkers(benchmark::State &state);

} // namespace bench
