// portfolio.cc -- the order and shares of the default search, its
// coverage, and the search for a shorter counterexample.
#include "tools/explore/portfolio.h"

#include <algorithm>
#include <chrono>

#include "tools/explore/interrupt.h"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

// The largest bound a bounded part is given: it stops at the budget long
// before, or runs out of schedules.
constexpr int Deepest = 64;

// A slice of random or PCT runs: a fixed number of runs, so that the same
// program gets the same runs, capped by a share of the budget for a slow
// one.
constexpr long PctSlice = 2000;
constexpr long RandomSlice = 4000;

struct Runner {
    Runner(const Target &target, const Settings &settings, double budget, int workers,
           const Progress &progress)
        : target(target), settings(settings), budget(budget), workers(workers), progress(progress) {
    }

    const Target &target;
    const Settings &settings;
    double budget;
    int workers;
    const Progress &progress;
    Clock::time_point start = Clock::now();
    Portfolio portfolio;

    double Left() const {
        return budget - std::chrono::duration<double>(Clock::now() - start).count();
    }

    // Take() keeps a part's report; true when the portfolio is to stop.
    bool Take(const Report &report, int depth) {
        portfolio.parts.push_back(report);
        portfolio.depths.push_back(depth);
        portfolio.runs += report.runs;
        portfolio.found = report.found;
        // Workers that kept dying end the search, as SIGINT or SIGTERM
        // does: no pass may be claimed after either.
        return report.found || report.stoppedBy == Stop::WorkerDied ||
               report.stoppedBy == Stop::Interrupted || (!firstRound && Left() <= 0.01);
    }

    // The first round gives every strategy a turn, however short, even
    // past the budget: a pass then says something of each.
    bool firstRound = true;

    // Bounded() runs every schedule with at most maxK preemptions, within
    // share seconds; *every says whether no more schedules exist.
    bool Bounded(int maxK, double share, bool *every) {
        Limits limits;
        limits.maxPreemptions = maxK;
        limits.seconds = std::max(0.01, std::min(share, Left()));
        Report report = SearchBounded(target, settings, limits, workers, progress);
        // Out of schedules before its bound and its limits: there are no more.
        *every = !report.found && report.stoppedBy == Stop::None && report.completedBound < maxK;
        portfolio.everySchedule = portfolio.everySchedule || *every;
        return Take(report, 0);
    }

    bool Random(bool pct, int depth, long runs, uint32_t seed, double share) {
        Limits limits;
        limits.runs = runs;
        limits.depth = std::max(1, depth);
        limits.seed = seed;
        // In the first round a slice gets a tenth of a second at least, even
        // past the budget: time enough for its workers to start and run.
        limits.seconds = std::max(firstRound ? 0.1 : 0.01, std::min(share, Left()));
        return Take(SearchRandom(target, settings, limits, workers, progress, pct), depth);
    }

    // Slices() is one round of PCT at each depth and of random runs, the
    // random first in every other round, so that a budget ending mid-round
    // does not always cut the same strategy short. Each round's slices are
    // longer than the last's.
    bool Slices(uint32_t round) {
        bool randomFirst = round % 2 == 0;
        if (randomFirst && Random(false, 0, RandomSlice * round, round, 0.05 * budget))
            return true;
        for (int depth = 1; depth <= 3; depth++)
            if (Random(true, depth, PctSlice * round, round, 0.05 * budget))
                return true;
        return !randomFirst && Random(false, 0, RandomSlice * round, round, 0.05 * budget);
    }

    void Run() {
        bool every = false;
        if (Bounded(1, 0.15 * budget, &every))
            return;
        if (Take(SearchSeeds(target, settings, workers, progress), 0))
            return;
        if (Slices(1))
            return;
        firstRound = false;
        // The deeper bounded search leaves a fifth of the budget to more slices.
        if (!every && Left() > 0.2 * budget && Bounded(Deepest, Left() - 0.2 * budget, &every))
            return;
        for (uint32_t round = 2; !Slices(round); round++) {
        }
    }
};

} // namespace

Portfolio SearchPortfolio(const Target &target, const Settings &settings, double seconds,
                          int workers, const Progress &progress) {
    Runner runner(target, settings, seconds, workers, progress);
    runner.Run();
    runner.portfolio.seconds = std::chrono::duration<double>(Clock::now() - runner.start).count();
    return runner.portfolio;
}

Coverage Covered(const Portfolio &portfolio) {
    const std::vector<Report> &parts = portfolio.parts;
    const std::vector<int> &depths = portfolio.depths;
    Coverage coverage;
    coverage.every = portfolio.everySchedule;
    for (size_t i = 0; i < parts.size(); i++) {
        const Report &part = parts[i];
        if (part.search == "bounded") {
            if (part.completedBound > coverage.bound) {
                coverage.bound = part.completedBound;
                coverage.schedules = part.schedulesWithinBound;
            }
        } else if (part.search == "seeds") {
            coverage.seeds = std::max(coverage.seeds, part.runs);
        } else if (part.search == "pct" && part.runs > 0) {
            // A slice that made no run (its time was spent before one
            // ended) covered no depth.
            int depth = i < depths.size() ? depths[i] : 0;
            coverage.pctLow = coverage.pctRuns == 0 ? depth : std::min(coverage.pctLow, depth);
            coverage.pctHigh = std::max(coverage.pctHigh, depth);
            coverage.pctRuns += part.runs;
        } else if (part.search == "random") {
            coverage.randomRuns += part.runs;
        }
    }
    return coverage;
}

bool FindSchedule(const Target &target, const Settings &settings, Failure failure, double seconds,
                  int workers, Found *found, long *runs) {
    Clock::time_point start = Clock::now();
    auto left = [&] {
        return seconds - std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto going = [&] { return left() > 0.01 && InterruptedBy() == 0; };
    for (uint32_t round = 1; going(); round++)
        for (int depth = 0; depth <= 3 && going(); depth++) {
            Limits limits;
            limits.runs = depth == 0 ? RandomSlice : PctSlice;
            limits.depth = std::max(1, depth);
            limits.seed = round;
            limits.seconds = left();
            Report report = SearchRandom(target, settings, limits, workers, nullptr, depth > 0);
            *runs += report.runs;
            if (report.found && report.first.failure == failure) {
                *found = report.first;
                return true;
            }
        }
    return false;
}

Shorter Shorten(const Target &target, const Settings &settings, const Schedule &failing,
                Failure failure, double seconds, int workers) {
    Shorter shorter;
    shorter.schedule = failing;
    if (failing.preemptions.empty())
        return shorter;
    Limits limits;
    limits.maxPreemptions = static_cast<int>(failing.preemptions.size()) - 1;
    limits.dataSeed = failing.seed;
    limits.seconds = std::max(0.01, seconds);
    Report report = SearchBounded(target, settings, limits, workers, nullptr);
    shorter.runs = report.runs;
    shorter.noneBelow = report.completedBound;
    if (report.found && report.first.failure == failure) {
        long runs = 0;
        shorter.schedule = Shrink(target, settings, report.first.schedule, failure, &runs);
        shorter.runs += runs;
        shorter.shortened = shorter.schedule.preemptions.size() < failing.preemptions.size();
    }
    return shorter;
}

} // namespace explore
