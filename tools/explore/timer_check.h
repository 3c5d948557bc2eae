// timer_check.h -- what the menu program's own timer, "-rs SEED", does
// with a counterexample: the same dispatches at the same ticks, or the same
// failure, each seen by running the seed.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/explore/search.h"

namespace explore {

// Dispatch is one thread given the processor: (tick, thread number).
using Dispatch = std::pair<int32_t, int32_t>;

// DispatchesOf() are the dispatches of one run, under a schedule or, when
// rsSeed is not negative, under "-rs rsSeed"; *outcome gets the run's.
std::vector<Dispatch> DispatchesOf(const Target &target, const Settings &settings,
                                   const Schedule &schedule, int rsSeed, Outcome *outcome);

// ScheduleOfSeed() is the schedule preempting where "-rs seed"'s timer
// preempted; true if that schedule's run fails as the seed's did.
bool ScheduleOfSeed(const Target &target, const Settings &settings, int seed, Schedule *schedule);

// TimerCheck is what was seen of the 65,536 seeds against a counterexample.
struct TimerCheck {
    int sameDispatches = -1; // a seed whose run has the same dispatches at the same ticks
    int sameOrderOnly = -1;  // else the first seed with the threads in the same order
    int sameFailure = -1;    // a seed whose run fails with the same failure and message
    long failingSeeds = 0;   // how many seeds fail in some way
    int firstFailing = -1;
};

// CheckTimer() runs the seeds' search, then in this process the seeds it
// points at, against the counterexample's run.
TimerCheck CheckTimer(const Target &target, const Settings &settings, int workers,
                      const Schedule &counterexample);

} // namespace explore
