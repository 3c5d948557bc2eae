// render.cc -- bobbin-explore's text and JSON reports.
#include "tools/explore/render.h"

#include <cerrno>
#include <csignal>
#include <map>

#include "tools/explore/interrupt.h"
#include "tools/timeline/json.h"

namespace explore {

// Turns the results of a finished search into reports, as text for a reader or as one JSON object.
// The text functions each print one section to the stream they are given, and the caller picks and
// orders them; verdicts that cannot be given and schedules that cannot be kept are told on
// standard error instead. PrintJson() writes to standard output in pieces, through helpers that
// each continue the object it has opened. The functions change none of the results they are given.
// A negative bound, seed or state count means there is none, and the branches here test for that
// before putting the number into words.
std::string Thousands(long count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); i++) {
        // A comma goes in wherever a multiple of three digits is left: in 13850 that is at i = 2,
        // with three to go, which gives 13,850. The test on i keeps a comma from leading a number
        // such as 850.
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    // The sign is added after the grouping, so it is never counted as a digit: -850 comes out as
    // -850, not -,850.
    return count < 0 ? "-" + grouped : grouped;
}

namespace {

// PrintWritten() says where the schedule went and how to replay it: with
// this explorer, the race-checking one for a run of that build.
void PrintWritten(FILE *text, const std::string &path) {
    std::fprintf(text, "schedule written to %s; replay: %s --replay %s\n", path.c_str(),
                 program_invocation_short_name, path.c_str());
}

// PartName() names a search in the reports: "pct (depth 2, seed 1)".
std::string PartName(const Report &part, int depth, const Limits &limits, bool portfolio) {
    // The depth is read only for PCT. In a portfolio the seed is left out, so a random part there
    // falls through to its bare name.
    if (part.search == "pct")
        return "pct (depth " + std::to_string(depth) +
               (portfolio ? ")" : ", seed " + std::to_string(limits.seed) + ")");
    if (part.search == "random" && !portfolio)
        return "random (seed " + std::to_string(limits.seed) + ")";
    return part.search;
}

} // namespace

std::string StoryLineText(const StoryLine &line) {
    switch (line.kind) {
    case StoryLine::Step:
        return "tick " + std::to_string(line.tick) + ": " + line.text;
    case StoryLine::Preemption:
        return "tick " + std::to_string(line.tick) + ": * " + line.text;
    // Left breaks out to the return below, which indents the line and gives no tick: these lines
    // tell of threads as the halt found them, not of something done at a tick.
    case StoryLine::Left:
        break;
    }
    return "  " + line.text;
}

// Works in two passes: the first finds where the steps end and the threads left begin, the second
// prints, leaving out early steps when the story is long.
void PrintStory(FILE *to, const Schedule &schedule, const Outcome &told, bool whole) {
    size_t preemptions = schedule.preemptions.size();
    std::fprintf(to, "schedule %s (%zu preemption%s)\n", ScheduleString(schedule).c_str(),
                 preemptions, preemptions == 1 ? "" : "s");
    size_t steps = 0;
    // Preemption lines count as steps here. With no Left line at all, steps ends as the size of
    // the story, and the heading for the threads left is never printed.
    while (steps < told.story.size() && told.story[steps].kind != StoryLine::Left)
        steps++;
    constexpr size_t Last = 30;
    // A story is cut only when it has more than 60 steps, so that a cut always spans more lines
    // than the 30 it keeps at the end.
    bool shortened = !whole && steps > 2 * Last;
    for (size_t i = 0; i < told.story.size(); i++) {
        bool preemption = told.story[i].kind == StoryLine::Preemption;
        // With 100 steps, indices 0 to 69 are passed over unless they are preemptions, and 70 to
        // 99 are all told. The test i < steps keeps the lines on the threads left out of the cut.
        if (i < steps && shortened && i + Last < steps && !preemption) {
            if (i + Last + 1 == steps)
                std::fprintf(to, "... (--replay tells all %zu steps)\n", steps);
            continue;
        }
        // True once, at the first line past the steps, so the heading stands just before the first
        // thread left.
        if (i == steps)
            std::fprintf(to, "when the machine halted, the threads left:\n");
        std::fprintf(to, "%s\n", StoryLineText(told.story[i]).c_str());
    }
    if (told.failure != Failure::None)
        std::fprintf(to, "%s: %s\n", FailureName(told.failure), told.message.c_str());
}

void PrintHeader(FILE *text, const Request &request, const Target &target,
                 const Searches &searched) {
    const Portfolio &parts = searched.parts;
    // A single strategy is read from parts[0] and named by it, so there must be at least one part
    // by the time the header is printed.
    bool portfolio = request.search == "portfolio";
    std::fprintf(text, "%s search of %s", portfolio ? "portfolio" : parts.parts[0].search.c_str(),
                 target.name.c_str());
    if (request.settings.anyOrder)
        std::fprintf(text, " in the any-order model");
    // Only a search that is random by itself shows its seed here. A portfolio shows none, though
    // it may have random parts.
    if (request.search == "random" || request.search == "pct")
        std::fprintf(text, " (seed %u)", request.limits.seed);
    std::fprintf(text, ": %s run%s in %.2f s on %d worker%s\n", Thousands(parts.runs).c_str(),
                 parts.runs == 1 ? "" : "s", parts.seconds, request.jobs,
                 request.jobs == 1 ? "" : "s");
    // A run that changed the program's first state gives no verdict, so it is not announced as a
    // failure here; PrintFirstStateLost() has the words for it.
    if (searched.found() && searched.Finder().first.failure != Failure::FirstStateLost) {
        const Report &finder = searched.Finder();
        // depths runs parallel to parts. The last depth is the one handed over, so for a PCT
        // finder the number is right only when the finder is the last part that ran.
        std::string by = PartName(finder, parts.depths.back(), request.limits, portfolio);
        std::fprintf(text, "first failure (%s) found by %s after %s of its runs, %.2f s",
                     FailureName(finder.first.failure), by.c_str(),
                     Thousands(finder.first.runsBefore).c_str(), finder.first.seconds);
        // A seeds search is told by its -rs number, not by a schedule string. When a process
        // status is set the search ended at a crash, so no count out of the 65,536 is claimed;
        // otherwise the count of failing seeds follows.
        if (finder.search == "seeds" && finder.first.processStatus != -1)
            std::fprintf(text, ": -rs %d (the seeds' search stops at a crash)\n",
                         finder.first.schedule.seed);
        else if (finder.search == "seeds")
            std::fprintf(text, ": -rs %d (%s of the 65,536 seeds fail)\n",
                         finder.first.schedule.seed, Thousands(finder.failingSeeds).c_str());
        else
            std::fprintf(text, ": %s\n", ScheduleString(finder.first.schedule).c_str());
    }
}

// PrintPass() is the portfolio's pass: what it covered, strategy by
// strategy, and what it did not.
void PrintPass(FILE *text, const Searches &searched, const Settings &settings) {
    // Covered() sums up the parts, and both halves of the report, what was covered and what was
    // not, are read from this one value so that they agree.
    Coverage coverage = Covered(searched.parts);
    std::fprintf(text, "no failure found in %.1f s (a pass is not a proof):\n",
                 searched.parts.seconds);
    // The strongest claim wins: every schedule there is, or else every one up to the bound. With a
    // bound below 0 not even the schedules without preemptions were finished, and neither line is
    // printed.
    if (coverage.every)
        std::fprintf(text, "  every schedule there is (data seed 0): %s\n",
                     Thousands(coverage.schedules).c_str());
    else if (coverage.bound >= 0)
        std::fprintf(text, "  every schedule with at most %d preemption%s (data seed 0): %s\n",
                     coverage.bound, coverage.bound == 1 ? "" : "s",
                     Thousands(coverage.schedules).c_str());
    // Seeds count from 0, so the last one is the count less one: 65,536 seeds read as -rs 0 to
    // 65535.
    if (coverage.seeds > 0)
        std::fprintf(text, "  every timer seed (-rs 0 to %ld): %s\n", coverage.seeds - 1,
                     Thousands(coverage.seeds).c_str());
    if (coverage.pctRuns > 0)
        std::fprintf(text, "  PCT, depth %d to %d: %s runs\n", coverage.pctLow, coverage.pctHigh,
                     Thousands(coverage.pctRuns).c_str());
    if (coverage.randomRuns > 0)
        std::fprintf(text, "  random: %s runs\n", Thousands(coverage.randomRuns).c_str());
    // Each optional piece ends in a comma and a space. That works because the last two pieces are
    // added every time, and the very last has no comma after it.
    std::string missing;
    // The counterpart of the claims above: a bound of 1 that did not cover everything adds
    // "schedules with more than 1 preemptions", while full coverage adds nothing.
    if (coverage.bound < 0)
        missing += "not even every schedule without preemptions, ";
    else if (!coverage.every)
        missing += "schedules with more than " + std::to_string(coverage.bound) + " preemptions, ";
    if (coverage.seeds == 0)
        missing += "the timer seeds, ";
    missing += "other data seeds (but for the random and PCT runs' own), ";
    missing += "runs longer than " + Thousands(settings.tickBudget) + " ticks (called livelocks)";
    std::fprintf(text, "not covered: %s\n", missing.c_str());
}

// PrintSinglePass() is one strategy's pass, as it always read.
void PrintSinglePass(FILE *text, const Request &request, const Report &report) {
    // The seeds' wording speaks of all 65536 seeds, so it fits only a search that ran them all;
    // nothing here checks that it did.
    if (request.search == "seeds") {
        std::fprintf(text, "the 65536 seeds give %s%ld distinct interleavings; none fails\n",
                     report.interleavingsExact ? "" : "about ", report.interleavings);
    } else if (request.search == "bounded" && report.completedBound >= 0 &&
               report.stoppedBy == Stop::None) {
        // This claim needs a completed bound and a search that nothing stopped. A bounded search
        // cut short by a limit goes to the general wording below, which says how far it got.
        std::fprintf(text,
                     "no failure in any schedule with at most %d preemptions: %ld schedules\n",
                     report.completedBound, report.schedulesWithinBound);
    } else {
        std::fprintf(text, "no failure found: %s\n", explore::Searched(report).c_str());
    }
}

namespace {

// PrintShortening() is what the shortening of a counterexample came to.
void PrintShortening(FILE *text, const Counterexample &example) {
    // A failure known only by its -rs seed has no schedule whose preemptions could be counted.
    if (example.bySeed)
        return;
    size_t count = example.schedule.preemptions.size();
    if (example.shorter.shortened)
        std::fprintf(text,
                     "a bounded search found a shorter one (with its shrinking, %s runs): %zu "
                     "preemption%s\n",
                     Thousands(example.shorter.runs).c_str(), count, count == 1 ? "" : "s");
    // Without an attempt at shortening, none is taken as one less than the count, as if every
    // smaller schedule were known to pass; whoever leaves shortenTried false vouches for that. The
    // cast comes before the subtraction so that a count of 0 gives -1, where size_t would wrap
    // round to a huge number.
    int none = example.shortenTried ? example.shorter.noneBelow : static_cast<int>(count) - 1;
    // With 3 preemptions and noneBelow 2, every smaller schedule has passed and the first message
    // holds. With noneBelow 1, those of 2 are still open, so only the fewest known is claimed. A
    // count of 0 is kept out, as nothing can have fewer.
    if (count > 0 && none >= static_cast<int>(count) - 1)
        std::fprintf(text, "no schedule of data seed %d with fewer preemptions fails at all\n",
                     example.schedule.seed);
    else if (example.shortenTried)
        std::fprintf(text,
                     "the fewest preemptions known: %zu (every schedule with at most %d was run)\n",
                     count, none);
}

} // namespace

void PrintTimerCan(FILE *text, const TimerCheck &timer, const Schedule &schedule) {
    // The timer comes only at ticks: the same dispatches at the same ticks
    // are the same run only when every preemption falls at a tick.
    bool atAccess = false;
    // One handoff at an access is enough to rule the timer out, however many others fall at ticks.
    for (const bobbin::Handoff &handoff : schedule.handoffs)
        atAccess = atAccess || handoff.access > 0;
    // Both halves are needed: a seed with the same dispatches does not count as the same run when
    // some preemption fell between ticks.
    if (timer.sameDispatches >= 0 && !atAccess) {
        std::fprintf(text, "the machine's own timer can make this schedule (seed %d)\n",
                     timer.sameDispatches);
        return;
    }
    std::fprintf(text,
                 "the machine's own timer cannot make this schedule: only a scheduler that may "
                 "%s can\n",
                 atAccess ? "pick any ready thread and preempt at a shared access"
                          : "pick any ready thread");
}

// Tries the matches from the strongest to the weakest and tells only the first that holds: the
// same dispatches, then the same failure, then the same order of threads, then none.
void PrintTimer(FILE *text, const TimerCheck &timer) {
    if (timer.sameDispatches >= 0) {
        std::fprintf(text,
                     "the menu program's timer gives this run with -rs %d: the same dispatches "
                     "at the same ticks\n",
                     timer.sameDispatches);
        // An exact match ends the report here, so the count of failing seeds below is printed only
        // when no seed gives this very run.
        return;
    }
    if (timer.sameFailure >= 0)
        std::fprintf(text, "-rs %d fails the same way, by another interleaving\n",
                     timer.sameFailure);
    else if (timer.sameOrderOnly >= 0)
        std::fprintf(text,
                     "-rs %d runs the threads in this order, but its dispatches fall at other "
                     "ticks\n",
                     timer.sameOrderOnly);
    else
        std::fprintf(text, "no -rs seed of the 65,536 runs the threads in this order\n");
    std::fprintf(text, "%s of the 65,536 seeds fail in some way",
                 Thousands(timer.failingSeeds).c_str());
    // When no seed fails there is no first one to name, and the line ends after the count. The
    // newline is printed apart for that reason.
    if (timer.firstFailing >= 0)
        std::fprintf(text, ", the first with -rs %d", timer.firstFailing);
    std::fprintf(text, "\n");
}

void PrintCoverage(FILE *text, const Request &request, const Searches &searched) {
    std::map<std::string, long> atLine = searched.PreemptionsByLine();
    // These counts belong to one strategy's report, so a portfolio goes without the line and gets
    // only the preemptions by source line.
    if (request.search != "portfolio") {
        const Report &only = searched.parts.parts[0];
        std::fprintf(text, "coverage: %s%ld distinct interleavings",
                     only.interleavingsExact ? "" : "about ", only.interleavings);
        if (only.states >= 0) // counted only when asked for
            std::fprintf(text, ", about %ld distinct states", only.states);
        std::fprintf(text, "\n");
    }
    if (!atLine.empty()) {
        std::fprintf(text, "preemptions by source line:\n");
        // The map hands the lines out in the order of their text, not of their counts, so the same
        // results print in the same order each time.
        for (const auto &[line, count] : atLine)
            std::fprintf(text, "  %8ld  %s\n", count, line.c_str());
    }
}

// ------------------------------------------------------------ JSON

namespace {

// Continues the object PrintJson() has open: it starts with a comma, opens and closes the array of
// strategies, then adds the coverage as an object of its own.
void PrintJsonParts(const Searches &searched) {
    std::printf(", \"strategies\": [");
    const Portfolio &parts = searched.parts;
    for (size_t i = 0; i < parts.parts.size(); i++) {
        const Report &part = parts.parts[i];
        // timeline::Quote() supplies the quotation marks, which is why the format has none around
        // its string values. The depth comes from depths at the same index, so the two vectors
        // must be equally long.
        std::printf("%s{\"search\": %s, \"runs\": %ld, \"seconds\": %.3f, \"interleavings\": %ld, "
                    "\"states\": %ld, \"completed_bound\": %d, \"schedules_within_bound\": %ld, "
                    "\"depth\": %d, \"found\": %s}",
                    i == 0 ? "" : ", ", timeline::Quote(part.search).c_str(), part.runs,
                    part.seconds, part.interleavings, part.states, part.completedBound,
                    part.schedulesWithinBound, parts.depths[i], part.found ? "true" : "false");
    }
    Coverage coverage = Covered(parts);
    std::printf("], \"coverage\": {\"every_schedule_up_to\": %d, \"schedules\": %ld, "
                "\"every_schedule\": %s, \"timer_seeds\": %ld, \"pct_runs\": %ld, "
                "\"random_runs\": %ld}",
                coverage.bound, coverage.schedules, coverage.every ? "true" : "false",
                coverage.seeds, coverage.pctRuns, coverage.randomRuns);
}

// Must be called only when searched.found() holds, since it asks for the finder at once. The keys
// it writes differ between a failure known by its seed and one with a schedule.
void PrintJsonFound(const Searches &searched, const Counterexample &example, const Told &told) {
    const Report &finder = searched.Finder();
    std::printf(", \"found_by\": %s, \"failure\": %s, \"message\": %s, \"runs_to_failure\": %ld, "
                "\"seconds_to_failure\": %.3f, \"confirmed_in_fresh_process\": %s",
                timeline::Quote(finder.search).c_str(),
                timeline::Quote(FailureName(example.failure)).c_str(),
                timeline::Quote(example.message).c_str(), finder.first.runsBefore,
                finder.first.seconds, told.confirmed ? "true" : "false");
    if (finder.search == "seeds")
        std::printf(", \"failing_seeds\": %ld", finder.failingSeeds);
    if (example.bySeed) {
        std::printf(", \"rs_seed\": %d", example.rsSeed);
        // A failure by seed ends here, without the schedule, shortening and timer keys, so a
        // reader of the JSON must not count on those being there.
        return;
    }
    std::printf(", \"schedule\": %s, \"preemptions\": %zu, \"schedule_file\": %s, "
                "\"schedule_written\": %s",
                timeline::Quote(ScheduleString(example.schedule)).c_str(),
                example.schedule.preemptions.size(), timeline::Quote(told.schedulePath).c_str(),
                told.written ? "true" : "false");
    // The same rule as in PrintShortening(): an untried shortening counts as one less than the
    // preemptions, so a schedule of 2 gives 1. A change to one place has to be made in the other.
    int none = example.shortenTried ? example.shorter.noneBelow
                                    : static_cast<int>(example.schedule.preemptions.size()) - 1;
    std::printf(", \"no_failure_with_at_most\": %d", none);
    // The timer keys are left out when the check did not run, which tells that case from a check
    // that found no seed and gives a negative number. The first and the last key carry the same
    // value.
    if (told.timerChecked)
        std::printf(", \"rs_seed_same_dispatches\": %d, \"rs_seed_fails_same_way\": %d, "
                    "\"reproducing_rs_seed\": %d",
                    told.timer.sameDispatches, told.timer.sameFailure, told.timer.sameDispatches);
}

} // namespace

// Each piece after the first begins with its own comma, so an optional one can be left out and the
// object stays well formed. A new key has to keep to that.
void PrintJson(const Request &request, const Target &target, const Searches &searched,
               const Counterexample &example, const Told &told) {
    const Portfolio &parts = searched.parts;
    std::printf("{\"program\": %s, \"search\": %s, \"runs\": %ld, \"seconds\": %.3f, "
                "\"workers\": %d",
                timeline::Quote(target.name).c_str(), timeline::Quote(request.search).c_str(),
                parts.runs, parts.seconds, request.jobs);
    if (request.settings.anyOrder) // a plain report's keys stay as they were
        std::printf(", \"model\": \"any-order\"");
    // The value is a bare false or a quoted signal name, so it changes its JSON type. Any signal
    // but SIGINT is reported as SIGTERM.
    std::printf(", \"workers_replaced\": %d, \"interrupted\": %s", searched.WorkersReplaced(),
                InterruptedBy() == 0        ? "false"
                : InterruptedBy() == SIGINT ? "\"SIGINT\""
                                            : "\"SIGTERM\"");
    if (request.search != "portfolio") {
        const Report &report = parts.parts[0];
        std::printf(", \"interleavings\": %ld, \"states\": %ld, \"completed_bound\": %d, "
                    "\"schedules_within_bound\": %ld, \"schedules\": %ld, "
                    "\"interleavings_exact\": %s, \"searched\": %s",
                    report.interleavings, report.states, report.completedBound,
                    report.schedulesWithinBound, report.schedules,
                    report.interleavingsExact ? "true" : "false",
                    timeline::Quote(explore::Searched(report)).c_str());
    }
    PrintJsonParts(searched);
    // This tells whether the failure was confirmed, not whether a search met one. An unconfirmed
    // failure gives false here and is still described by the keys that follow.
    std::printf(", \"found\": %s", told.confirmed ? "true" : "false");
    if (searched.found())
        PrintJsonFound(searched, example, told);
    std::printf(", \"preemptions_by_line\": {");
    std::map<std::string, long> atLine = searched.PreemptionsByLine();
    bool first = true;
    for (const auto &[line, count] : atLine) {
        std::printf("%s%s: %ld", first ? "" : ", ", timeline::Quote(line).c_str(), count);
        first = false;
    }
    // The first brace closes preemptions_by_line, the second the whole report.
    std::printf("}}\n");
}

// Says "confirmed in a fresh process" without looking at told.confirmed, so it must be called only
// for a failure that was confirmed.
void PrintFailure(FILE *text, const Counterexample &example, const Told &told) {
    if (example.bySeed) {
        std::fprintf(text,
                     "-rs %d: %s: %s\nno schedule of the explorer's was found that fails the "
                     "same way; run it again with -rs %d\n",
                     example.rsSeed, FailureName(example.failure), example.message.c_str(),
                     example.rsSeed);
        std::fprintf(text, "confirmed in a fresh process\n");
        return;
    }
    // Runs were spent on finding a schedule only when the failure was not first met as one; with
    // none spent the line would say nothing.
    if (example.findRuns > 0)
        std::fprintf(text, "a schedule failing the same way found in %s PCT and random runs\n",
                     Thousands(example.findRuns).c_str());
    std::fprintf(text, "shrunk in %ld runs to a 1-minimal schedule\n", example.shrinkRuns);
    PrintShortening(text, example);
    // Asks for the shortened story; its mark for the steps left out points the reader to --replay
    // for the rest.
    PrintStory(text, example.schedule, told.story, false);
    std::fprintf(text, "confirmed in a fresh process\n");
    if (told.written) {
        PrintWritten(text, told.schedulePath);
        return;
    }
    std::fflush(text); // the complaint comes after the story, wherever the two streams go
    std::fprintf(stderr, "bobbin-explore: %s; the schedule is not kept\n", told.writeError.c_str());
}

// PrintWorkerDied() reports a search stopped by workers that kept dying,
// each killed from outside (or by a run that a fresh process did not
// repeat): no verdict on the program.
void PrintWorkerDied(const Target &target, const Report &part) {
    std::fprintf(stderr, "bobbin-explore: no verdict on %s: the %s search stopped: %s\n",
                 target.name.c_str(), part.search.c_str(), part.trouble.c_str());
}

// Shorter than PrintFailure(): a crash gets no shrinking and no story, only its message and the
// way to run it again, by seed or by schedule file.
void PrintCrash(FILE *text, const Counterexample &example, const Told &told) {
    std::fprintf(text, "%s: %s, in a worker and again in a fresh process\n",
                 FailureName(Failure::Crash), example.message.c_str());
    if (example.bySeed) {
        std::fprintf(text, "run it again with -rs %d\n", example.rsSeed);
        return;
    }
    if (told.written) {
        PrintWritten(text, told.schedulePath);
        return;
    }
    std::fflush(text);
    std::fprintf(stderr, "bobbin-explore: %s; the schedule is not kept\n", told.writeError.c_str());
}

void PrintInterrupted(FILE *text, const Request &request, const Searches &searched) {
    // The last part is the one the signal cut short, so it is the one described. There must be at
    // least one.
    const Report &last = searched.parts.parts.back();
    if (request.search == "portfolio")
        std::fprintf(text, "interrupted after %s runs in all; its last part, %s, %s\n",
                     Thousands(searched.parts.runs).c_str(), last.search.c_str(),
                     explore::Searched(last).c_str());
    else
        std::fprintf(text, "%s\n", explore::Searched(last).c_str());
    // Standard error is not buffered as the report may be, so the report is flushed first to keep
    // the two in order when both go to one place.
    std::fflush(text);
    std::fprintf(stderr, "bobbin-explore: stopped by %s\n",
                 InterruptedBy() == SIGINT ? "SIGINT" : "SIGTERM");
}

void PrintReplaced(FILE *text, const Searches &searched) {
    int replaced = searched.WorkersReplaced();
    // Nothing is said when no worker was lost. The verb comes with the plural: 1 gives "1 worker
    // was lost", 2 gives "2 workers were lost".
    if (replaced > 0)
        std::fprintf(text,
                     "%d worker%s lost (killed from outside) and replaced; %s jobs run "
                     "again\n",
                     replaced, replaced == 1 ? " was" : "s were", replaced == 1 ? "its" : "their");
}

void PrintFirstStateLost(const Target &target, const Found &first) {
    std::fprintf(stderr,
                 "bobbin-explore: no verdict on %s: its run under %s changed heap memory that "
                 "the program's static initialisation allocated (a container defined with its "
                 "elements, say), which the next run in this process cannot have back as it "
                 "was; build that memory in the program's setup (or its main) instead, or "
                 "judge single runs of its own executable with -rs SEED\n",
                 target.name.c_str(), ScheduleString(first.schedule).c_str());
}

void PrintNotConfirmed(const Counterexample &example, const FreshVerdict &verdict) {
    // Names the run the way a reader can repeat it: by -rs for a failure known by seed, otherwise
    // by its schedule string.
    std::string what = example.bySeed ? "-rs " + std::to_string(example.rsSeed)
                                      : "the schedule " + ScheduleString(example.schedule);
    std::fprintf(stderr,
                 "bobbin-explore: internal error: %s fails in this process but not in a fresh one "
                 "the same way, so it is not reported as the program's failure\n"
                 "  in this process: %s: %s\n",
                 what.c_str(), FailureName(example.failure), example.message.c_str());
    // Keeps apart a fresh process that ran and ended differently, where its own failure and
    // message are shown, and one that gave no run, where only the error can be told.
    if (verdict.ran)
        std::fprintf(stderr, "  in a fresh one:  %s%s%s\n", FailureName(verdict.failure),
                     verdict.message.empty() ? "" : ": ", verdict.message.c_str());
    else
        std::fprintf(stderr, "  in a fresh one:  no run: %s\n", verdict.error.c_str());
}

} // namespace explore
