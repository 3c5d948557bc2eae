// explored.h -- what one request of bobbin-explore found, as values: the
// searches made, the counterexample made of their failure, and what became
// of it. The text and JSON reports (render.h) are drawn from these alone.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "tools/explore/portfolio.h"
#include "tools/explore/search.h"
#include "tools/explore/timer_check.h"

namespace explore {

// Searches holds every search made for the request, in order: one, or the
// portfolio's parts.
struct Searches {
    Portfolio parts;
    bool found() const { return parts.found; }
    // Finder() is the part that found the failure: the last.
    const Report &Finder() const { return parts.parts.back(); }
    // PreemptionsByLine() is where the preemptions of every search fell,
    // summed by source line.
    std::map<std::string, long> PreemptionsByLine() const {
        std::map<std::string, long> atLine;
        for (const Report &part : parts.parts)
            for (const auto &[line, count] : part.preemptionsAtLine)
                atLine[line] += count;
        return atLine;
    }
    // WorkersReplaced() is how many workers were killed from outside and
    // replaced over every search: their jobs were run again.
    int WorkersReplaced() const {
        int replaced = 0;
        for (const Report &part : parts.parts)
            replaced += part.workersReplaced;
        return replaced;
    }
    double budget = 0; // the seconds the whole request may take
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// Counterexample is the failure to report: a schedule, or an "-rs" seed
// when no schedule fails as that seed's run does.
struct Counterexample {
    bool bySeed = false;
    int rsSeed = -1;
    Schedule schedule;
    Failure failure = Failure::None;
    std::string message; // of its run in this process
    long findRuns = 0;   // runs to find a schedule failing as an -rs seed did
    long shrinkRuns = 0;
    Shorter shorter;
    bool shortenTried = false;
};

// Told is what became of a confirmed counterexample: its story, its
// schedule file, the timer's seeds.
struct Told {
    bool confirmed = false;
    bool written = false;
    std::string schedulePath;
    bool timerChecked = false;
    TimerCheck timer;
    std::string writeError; // why the schedule file was not written
    Outcome story;          // the counterexample's run, told step by step
};

} // namespace explore
