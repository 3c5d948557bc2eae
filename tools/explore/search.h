// search.h -- the explorer's searches for a schedule that breaks a program.
//
//   bounded  every schedule with at most K preemptions, for K = 0, 1, 2, ...
//            in turn, so the first failure found has the fewest preemptions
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

// Limits bound a search: runs, seconds (0: none) and the bound K.
struct Limits {
    long runs = 0;
    double seconds = 0;
    int maxPreemptions = 2; // bounded: the largest K
    int depth = 3;          // pct: the bug depth d it aims at
    uint32_t seed = 1;      // random and pct: the search's own seed
    int dataSeed = 0;       // bounded: the program's data seed
};

// Found is the first failing run of a search.
struct Found {
    Schedule schedule;
    Failure failure = Failure::None;
    std::string message;
    long runsBefore = 0; // runs made up to and including it
    double seconds = 0;  // from the search's start
};

// Report is what a search saw.
struct Report {
    std::string search;
    long runs = 0;
    long interleavings = 0;  // distinct dispatch sequences
    long states = 0;         // distinct kernel states at choice points
    int completedBound = -1; // bounded: every schedule up to this K was run
    long schedulesWithinBound = 0;
    bool found = false;
    Found first;
    std::map<std::string, long> preemptionsAtLine; // where the preemptions fell
    // seeds: how many seeds fail, the first few of them
    long failingSeeds = 0;
    std::vector<int> someFailingSeeds;
    double seconds = 0;
    bool stoppedByLimit = false; // ran out of runs or seconds before the end
};

// Progress is told now and then while a search runs: runs so far, distinct
// states, and for a bounded search the schedules left at the current K.
using Progress = std::function<void(const Report &report, long left)>;

Report SearchBounded(const Target &target, const Settings &settings, const Limits &limits,
                     int workers, const Progress &progress);
Report SearchRandom(const Target &target, const Settings &settings, const Limits &limits,
                    int workers, const Progress &progress, bool pct);
Report SearchSeeds(const Target &target, const Settings &settings, int workers,
                   const Progress &progress, uint64_t wantedSignature = 0,
                   int *seedWithSignature = nullptr);

// Shrink() makes a failing schedule 1-minimal: no single preemption can be
// dropped, and none moved to the choice point before it, while the run
// still fails the same way. Runs in this process.
Schedule Shrink(const Target &target, const Settings &settings, const Schedule &failing,
                Failure failure, long *runs);

} // namespace explore
