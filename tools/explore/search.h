// search.h -- the explorer's searches for a schedule that breaks a program.
//
//   bounded  every schedule with at most K preemptions, for K = 0, 1, 2, ...
//            in turn, so the first failure found has the fewest preemptions;
//            depth first below a few thousand schedules it keeps, so that
//            its memory grows with K, not with the schedules
//   random   each choice point preempts with a probability drawn per run
//   pct      random priorities for the threads, a few points where the
//            running thread's priority drops; a choice point preempts when
//            the oldest ready thread has the higher priority
//   seeds    the menu program's own random timer, "-rs SEED", for all 65,536
//            seeds, grouped by the interleaving each produces
//
// Each spreads its runs over worker processes (pool.h) and reports in the
// order of its runs, so the same search gives the same answer every time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "threads/replay.h"
#include "tools/explore/trial.h"

namespace explore {

// Limits bound a search: runs, seconds and memory (0: none) and the bound K.
// The runs and seconds are checked before every run, in every worker, so a
// search ends within one run of either.
struct Limits {
    long runs = 0;
    double seconds = 0;
    // The memory a search may add to what its process held when it began,
    // shared evenly by the parent and its workers: one that grows past its
    // share (its peak resident memory, looked at every few runs) stops the
    // search.
    long memoryMB = 2048;
    int maxPreemptions = 2;   // bounded: the largest K
    int depth = 3;            // pct: the bug depth d it aims at
    uint32_t seed = 1;        // random and pct: the search's own seed
    int dataSeed = 0;         // bounded: the program's data seed
    bool countStates = false; // hash the kernel's state at every choice point and count them
    // bounded: how many schedules of one bound are kept, to be handed out a
    // job each; below the last level that fits, the search goes depth first.
    size_t keptSchedules = 4096;
};

// Found is the first failing run of a search.
struct Found {
    Schedule schedule;
    Failure failure = Failure::None;
    std::string message;
    long runsBefore = 0; // runs made up to and including it
    double seconds = 0;  // from the search's start
    // The run ended the process it was made in, in a worker and again in a
    // fresh process, so (a wait status); -1 when it ended no process.
    int processStatus = -1;
};

// Stop is what ended a search before its end: a limit, workers that kept
// dying, or SIGINT or SIGTERM.
enum class Stop { None, Runs, Time, Memory, WorkerDied, Interrupted };

// Report is what a search saw. A bounded search runs the schedules with at
// most K - 1 preemptions again on its way to those with K (it keeps none of
// them), so its runs are more than its schedules.
struct Report {
    std::string search;
    long runs = 0;      // every run made, in the order of the search
    long schedules = 0; // the distinct schedules among them
    // Distinct interleavings (Outcome::signature) among the schedules,
    // exact when interleavingsExact, else an estimate.
    long interleavings = 0;
    bool interleavingsExact = true;
    long states = -1;        // with Limits::countStates: distinct kernel states, about
    int completedBound = -1; // bounded: every schedule up to this K was run
    long schedulesWithinBound = 0;
    int bound = -1; // bounded: the K being searched
    bool found = false;
    Found first;
    std::map<std::string, long> preemptionsAtLine; // where the preemptions fell
    // seeds: how many seeds fail, the first few of them
    long failingSeeds = 0;
    std::vector<int> someFailingSeeds;
    double seconds = 0;
    Stop stoppedBy = Stop::None; // the first reason the search stopped before its end
    std::string trouble;         // what went wrong with a worker
    long runsFinished = 0;       // for a progress line: every run the workers have made
    int workersReplaced = 0;     // workers killed from outside, replaced, their jobs run again

    // StoppedByLimit() tells whether the search ran out of runs, seconds or
    // memory before its end.
    bool StoppedByLimit() const {
        return stoppedBy == Stop::Runs || stoppedBy == Stop::Time || stoppedBy == Stop::Memory;
    }
};

class FreshRuns;

// WitnessDeathsIn() has the searches run, in fresh, the run a worker died
// in, to tell a run that kills its process (the program's failure, a
// crash) from a worker killed from outside (replaced). Without it every
// dead worker is taken for one killed from outside.
void WitnessDeathsIn(FreshRuns *fresh);

// Searched() says in words what a search covered, for its report: "every
// schedule with at most 2 preemptions was run (1,204 schedules)", "stopped
// by the time limit after 81,030 runs; every schedule with at most 1
// preemption was run", ...
std::string Searched(const Report &report);

// Progress is told now and then while a search runs, with the report so
// far (runsFinished and seconds up to date), and for a bounded search the
// parts of the current bound's work still to do (else -1).
using Progress = std::function<void(const Report &report, long left)>;

Report SearchBounded(const Target &target, const Settings &settings, const Limits &limits,
                     int workers, const Progress &progress);
Report SearchRandom(const Target &target, const Settings &settings, const Limits &limits,
                    int workers, const Progress &progress, bool pct);
Report SearchSeeds(const Target &target, const Settings &settings, int workers,
                   const Progress &progress, uint64_t wantedSignature = 0,
                   int *seedWithSignature = nullptr, const Limits &limits = Limits());

// Shrink() makes a failing schedule 1-minimal: no single preemption can be
// dropped, and none moved to the choice point before it, while the run
// still fails the same way. Runs in this process.
Schedule Shrink(const Target &target, const Settings &settings, const Schedule &failing,
                Failure failure, long *runs);

} // namespace explore
