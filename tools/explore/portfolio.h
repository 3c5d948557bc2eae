// portfolio.h -- the explorer's default search: every strategy in turn
// within one time budget, the shallow and cheap first, and what a pass
// covered, strategy by strategy; and a counterexample made short.
#pragma once

#include <string>
#include <vector>

#include "tools/explore/search.h"

namespace explore {

// Portfolio is what the portfolio ran and found.
struct Portfolio {
    std::vector<Report> parts; // each search made, in order; the last found, if any did
    std::vector<int> depths;   // pct: the depth of each part (0 for the others)
    bool found = false;
    bool everySchedule = false; // a bounded part ran every schedule of data seed 0
    double seconds = 0;
    long runs = 0;
};

// SearchPortfolio() runs, until a failure or the end of `seconds`: bounded
// with K <= 1, the 65,536 timer seeds, short slices of PCT at depths 1 to 3
// and of random runs, bounded with K = 2, 3, ..., then further slices of
// PCT and random runs. Every strategy of the first round gets a turn, if
// only of a few runs, even when the budget is spent before it. The same program gets the same
// order, seeds and run counts of its slices.
Portfolio SearchPortfolio(const Target &target, const Settings &settings, double seconds,
                          int workers, const Progress &progress);

// Coverage is what a pass covered, each count of runs that were made.
struct Coverage {
    int bound = -1;     // every schedule (data seed 0) with at most bound preemptions...
    long schedules = 0; // ...this many of them
    bool every = false; // and there are no more schedules than those
    long seeds = 0;     // timer seeds run, from -rs 0
    long pctRuns = 0;   // pct runs, at depths pctLow to pctHigh
    int pctLow = 0, pctHigh = 0;
    long randomRuns = 0;
};

// Covered() sums the parts of a portfolio, each strategy's own count.
Coverage Covered(const Portfolio &portfolio);

// FindSchedule() looks for a schedule that fails with failure, by slices
// of PCT and random runs within seconds: for a failure seen under the
// menu program's timer that no schedule of its own preemptions repeats
// (under "-rs" the idle machine waits for the timer, under a schedule it
// goes straight to the next wake-up). False if none was found.
bool FindSchedule(const Target &target, const Settings &settings, Failure failure, double seconds,
                  int workers, Found *found, long *runs);

// Shorter is a search for a failure with fewer preemptions.
struct Shorter {
    Schedule schedule;      // the fewest known that fail the same way
    bool shortened = false; // fewer than the schedule it was given
    int noneBelow = -1;     // no schedule of its data seed with at most this many fails at all
    long runs = 0;
};

// Shorten() searches every schedule of failing's data seed with fewer
// preemptions than it has, within seconds, for one failing as it does,
// and shrinks what it finds.
Shorter Shorten(const Target &target, const Settings &settings, const Schedule &failing,
                Failure failure, double seconds, int workers);

} // namespace explore
