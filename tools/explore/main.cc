// main.cc -- bobbin-explore: find the schedule that breaks a program, shrink
// it to a minimal one, tell it step by step and keep it in a file to
// replay.
//
//   bobbin-explore PROGRAM [SEARCH] [options]
//   bobbin-explore --replay FILE
//   bobbin-explore --list
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/explore/fresh.h"
#include "tools/explore/portfolio.h"
#include "tools/explore/search.h"
#include "tools/explore/timer_check.h"
#include "tools/timeline/json.h"

using namespace explore;

namespace {

const char *const Usage =
    "usage: bobbin-explore PROGRAM [--bounded K | --random | --pct | --seeds] [options]\n"
    "       bobbin-explore --replay FILE\n"
    "       bobbin-explore --list\n"
    "  PROGRAM       a menu choice, 1 to 4, or a program's name (--list shows them)\n"
    "  (no search)   all of them in turn within --seconds (default 10): bounded with\n"
    "                K <= 1, the timer seeds, PCT and random runs, bounded deeper\n"
    "  --bounded K   every schedule with at most K preemptions, K = 0, 1, ... in turn\n"
    "  --random      random preemptions, a new probability each run\n"
    "  --pct         random priorities with D - 1 changes (--depth D, default 3)\n"
    "  --seeds       the menu program's own timer: -rs 0 to 65535\n"
    "  --runs N      stop after N runs;  --seconds S  stop after S seconds\n"
    "                (the shorter counterexample's search shares the same budget)\n"
    "  --memory MB   stop when the explorer's processes grow past MB together (default 2048)\n"
    "  --states      also count the distinct kernel states at the choice points (slower)\n"
    "  --seed N      the random searches' own seed (printed; default 1)\n"
    "  --data-seed N the seed of the program's own random draws, for --bounded (default 0)\n"
    "  --ticks N     a run past tick N is a livelock (default 100000)\n"
    "  --jobs N      worker processes (default: one per processor)\n"
    "  --run-seconds S  a run past S seconds of real time fails (default 5)\n"
    "  --run-memory MB  a run holding more heap fails (default 1024)\n"
    "  -d FLAGS      the program's trace flags, as the menu program takes them\n"
    "  --out FILE    where the counterexample's schedule goes (default PROGRAM.schedule)\n"
    "  --json        the report as JSON on standard output\n"
    "  --no-timer-check  do not look for an -rs seed that gives the counterexample\n";

[[noreturn]] void Refuse(const std::string &complaint) {
    std::fprintf(stderr, "bobbin-explore: %s\n%s", complaint.c_str(), Usage);
    std::exit(2);
}

long Number(const char *word, long low, long high, const char *what) {
    char *end = nullptr;
    long value = std::strtol(word, &end, 10);
    if (end == word || *end != '\0' || value < low || value > high)
        Refuse(std::string("not a ") + what + ": \"" + word + "\"");
    return value;
}

double Seconds(const char *word) {
    char *end = nullptr;
    double value = std::strtod(word, &end);
    if (end == word || *end != '\0' || !(value > 0 && value <= 1e9))
        Refuse(std::string("not a number of seconds: \"") + word + "\"");
    return value;
}

struct Request {
    std::string program;
    std::string search = "portfolio";
    Limits limits;
    Settings settings;
    int jobs = 0;
    std::vector<std::string> flags;
    std::string out;
    std::string replay;
    bool json = false;
    bool timerCheck = true;
    bool list = false;
};

Request Parse(int argc, char **argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc)
                Refuse(word + " needs " + what);
            return argv[++i];
        };
        if (word == "-h" || word == "--help") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (word == "--list") {
            request.list = true;
        } else if (word == "--replay") {
            request.replay = value("a schedule file");
        } else if (word == "--bounded") {
            request.search = "bounded";
            request.limits.maxPreemptions = static_cast<int>(Number(value("K"), 0, 64, "bound"));
        } else if (word == "--random" || word == "--pct" || word == "--seeds") {
            request.search = word.substr(2);
        } else if (word == "--depth") {
            request.limits.depth = static_cast<int>(Number(value("D"), 1, 64, "depth"));
        } else if (word == "--runs") {
            request.limits.runs = Number(value("N"), 1, 1L << 40, "number of runs");
        } else if (word == "--seconds") {
            request.limits.seconds = Seconds(value("S"));
        } else if (word == "--memory") {
            request.limits.memoryMB = Number(value("MB"), 16, 1L << 30, "number of megabytes");
        } else if (word == "--states") {
            request.limits.countStates = true;
        } else if (word == "--seed") {
            request.limits.seed = static_cast<uint32_t>(Number(value("N"), 0, 4294967295L, "seed"));
        } else if (word == "--data-seed") {
            request.limits.dataSeed = static_cast<int>(Number(value("N"), 0, 65535, "data seed"));
        } else if (word == "--ticks") {
            request.settings.tickBudget =
                static_cast<int32_t>(Number(value("N"), 1, INT32_MAX, "tick count"));
        } else if (word == "--run-seconds") {
            request.settings.runSeconds = Seconds(value("S"));
        } else if (word == "--run-memory") {
            request.settings.heapBytes =
                static_cast<size_t>(Number(value("MB"), 1, 1L << 30, "number of megabytes")) << 20;
        } else if (word == "--jobs") {
            request.jobs = static_cast<int>(Number(value("N"), 1, 1024, "number of jobs"));
        } else if (word == "-d") {
            request.flags = {"-d", value("flags")};
        } else if (word == "--out") {
            request.out = value("a file");
        } else if (word == "--json") {
            request.json = true;
        } else if (word == "--no-timer-check") {
            request.timerCheck = false;
        } else if (!word.empty() && word[0] == '-') {
            Refuse("no option " + word);
        } else if (request.program.empty()) {
            request.program = word;
        } else {
            Refuse("one program at a time, not \"" + request.program + "\" and \"" + word + "\"");
        }
    }
    if (request.jobs == 0) {
        long processors = sysconf(_SC_NPROCESSORS_ONLN);
        request.jobs = processors > 0 ? static_cast<int>(processors) : 1;
    }
    return request;
}

Target TargetFor(const std::string &name, const std::vector<std::string> &flags) {
    Target target;
    if (!FindTarget(name, &target)) {
        std::string known;
        for (const std::string &each : TargetNames())
            known += " " + each;
        Refuse("no program \"" + name + "\"; these are known:" + known);
    }
    target.flags = flags;
    return target;
}

bool terminal = false;

void ShowProgress(const Report &report, long left) {
    if (!terminal)
        return;
    double rate =
        report.seconds > 0 ? static_cast<double>(report.runsFinished) / report.seconds : 0;
    std::fprintf(stdout, "\r\033[K%s: %ld runs (%.0f runs/s)", report.search.c_str(),
                 report.runsFinished, rate);
    if (report.search == "bounded" && report.bound >= 0) {
        std::fprintf(stdout, ", searching %d preemption%s", report.bound,
                     report.bound == 1 ? "" : "s");
        if (left >= 0)
            std::fprintf(stdout, ", %ld job%s left", left, left == 1 ? "" : "s");
    } else if (report.search == "seeds") {
        std::fprintf(stdout, " of 65536 seeds");
    }
    std::fflush(stdout);
}

void EndProgress() {
    if (terminal)
        std::fputs("\r\033[K", stdout);
}

// Tell() replays a schedule with its story and prints it: every step when
// whole, or else the preemptions and the last steps before the end.
Outcome Tell(const Target &target, const Schedule &schedule, Settings settings, FILE *to,
             bool whole) {
    settings.story = true;
    Outcome told = RunSchedule(target, schedule, settings);
    size_t preemptions = schedule.preemptions.size();
    std::fprintf(to, "schedule %s (%zu preemption%s)\n", ScheduleString(schedule).c_str(),
                 preemptions, preemptions == 1 ? "" : "s");
    size_t steps = 0;
    while (steps < told.story.size() && told.story[steps].compare(0, 2, "  ") != 0)
        steps++;
    constexpr size_t Last = 30;
    bool shortened = !whole && steps > 2 * Last;
    for (size_t i = 0; i < told.story.size(); i++) {
        const std::string &line = told.story[i];
        bool preemption = line.find(": * ") != std::string::npos;
        if (i < steps && shortened && i + Last < steps && !preemption) {
            if (i + Last + 1 == steps)
                std::fprintf(to, "... (--replay tells all %zu steps)\n", steps);
            continue;
        }
        if (i == steps)
            std::fprintf(to, "when the machine halted, the threads left:\n");
        std::fprintf(to, "%s\n", line.c_str());
    }
    if (told.failure != Failure::None)
        std::fprintf(to, "%s: %s\n", FailureName(told.failure), told.message.c_str());
    return told;
}

int Replay(const Request &request) {
    // The file alone says which program runs and with which options.
    if (!request.program.empty() || !request.flags.empty())
        Refuse("--replay takes its program and options from the schedule file");
    ScheduleFile file;
    std::string error;
    if (!bobbin::ReadScheduleFile(request.replay, &file, &error))
        Refuse(error);
    Target target = TargetFor(file.program, file.flags);
    Settings settings = request.settings;
    Outcome run = RunSchedule(target, file.schedule, settings);
    // The run's own output, byte for byte; the story on standard error.
    std::fwrite(run.run.out.data(), 1, run.run.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(run.run.err.data(), 1, run.run.err.size(), stderr);
    std::fprintf(stderr, "--- bobbin-explore: the run of %s\n", target.name.c_str());
    Tell(target, file.schedule, settings, stderr, true);
    return run.failure == Failure::None ? 0 : 1;
}

} // namespace

namespace {

// The portfolio's budget when --seconds gives none; the shorter
// counterexample's search gets what is left of it.
constexpr double DefaultBudget = 10;

// Thousands() is a count as a reader takes it in: "13,850".
std::string Thousands(long count) {
    std::string digits = std::to_string(count < 0 ? -count : count);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return count < 0 ? "-" + grouped : grouped;
}

// ------------------------------------------------------------ the search

// Searched is every search made for the request, in order: one, or the
// portfolio's parts.
struct Searched {
    Portfolio parts;
    bool found() const { return parts.found; }
    // Finder() is the part that found the failure: the last.
    const Report &Finder() const { return parts.parts.back(); }
    double budget = 0; // the seconds the whole request may take
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

Searched Search(const Request &request, const Target &target) {
    Searched searched;
    searched.budget = request.limits.seconds > 0 ? request.limits.seconds : DefaultBudget;
    Portfolio &parts = searched.parts;
    if (request.search == "portfolio") {
        parts =
            SearchPortfolio(target, request.settings, searched.budget, request.jobs, ShowProgress);
    } else {
        Report report;
        if (request.search == "bounded")
            report =
                SearchBounded(target, request.settings, request.limits, request.jobs, ShowProgress);
        else if (request.search == "seeds")
            report = SearchSeeds(target, request.settings, request.jobs, ShowProgress);
        else
            report = SearchRandom(target, request.settings, request.limits, request.jobs,
                                  ShowProgress, request.search == "pct");
        parts.parts = {report};
        parts.depths = {request.search == "pct" ? request.limits.depth : 0};
        parts.found = report.found;
        parts.seconds = report.seconds;
        parts.runs = report.runs;
    }
    EndProgress();
    return searched;
}

// PartName() names a search in the reports: "pct (depth 2, seed 1)".
std::string PartName(const Report &part, int depth, const Limits &limits, bool portfolio) {
    if (part.search == "pct")
        return "pct (depth " + std::to_string(depth) +
               (portfolio ? ")" : ", seed " + std::to_string(limits.seed) + ")");
    if (part.search == "random" && !portfolio)
        return "random (seed " + std::to_string(limits.seed) + ")";
    return part.search;
}

// ------------------------------------------------------------ the counterexample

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

// BudgetLeft() is what the search left of the request's budget, at least
// a second: the shorter counterexample is worth one.
double BudgetLeft(const Searched &searched) {
    auto now = std::chrono::steady_clock::now();
    double spent = std::chrono::duration<double>(now - searched.start).count();
    return std::max(1.0, searched.budget - spent);
}

// DataSeedZeroIfSame() is the example's schedule with data seed 0 when its
// ticks fail the same way there: a random search draws a data seed for
// every run, which a program that draws nothing does not need.
Schedule DataSeedZeroIfSame(const Target &target, const Settings &settings,
                            const Counterexample &example) {
    Schedule zero{0, example.schedule.preemptions};
    if (example.schedule.seed != 0 &&
        RunSchedule(target, zero, settings).failure == example.failure)
        return zero;
    return example.schedule;
}

// MakeShort() shrinks what the search found and looks for one with fewer
// preemptions within the budget left, unless the bounded search that
// found it already ran every schedule with fewer.
Counterexample MakeShort(const Request &request, const Target &target, const Searched &searched) {
    const Report &finder = searched.Finder();
    Counterexample example;
    example.failure = finder.first.failure;
    example.schedule = finder.first.schedule;
    if (finder.search == "seeds" &&
        !ScheduleOfSeed(target, request.settings, finder.first.schedule.seed, &example.schedule)) {
        Found found;
        if (!FindSchedule(target, request.settings, example.failure, BudgetLeft(searched),
                          request.jobs, &found, &example.findRuns)) {
            example.bySeed = true;
            example.rsSeed = finder.first.schedule.seed;
            example.message = RunSeed(target, example.rsSeed, request.settings).message;
            return example;
        }
        example.schedule = found.schedule;
    }
    example.schedule = DataSeedZeroIfSame(target, request.settings, example);
    example.schedule =
        Shrink(target, request.settings, example.schedule, example.failure, &example.shrinkRuns);
    int preemptions = static_cast<int>(example.schedule.preemptions.size());
    bool knownFewest = finder.search == "bounded" && finder.completedBound >= preemptions - 1 &&
                       example.schedule.seed == request.limits.dataSeed;
    if (preemptions > 0 && !knownFewest) {
        example.shortenTried = true;
        example.shorter = Shorten(target, request.settings, example.schedule, example.failure,
                                  BudgetLeft(searched), request.jobs);
        example.schedule = example.shorter.schedule;
    }
    example.message = RunSchedule(target, example.schedule, request.settings).message;
    return example;
}

// ConfirmFresh() runs the counterexample in a fresh process; false, with
// the tool's complaint on standard error, when it does not fail there as
// here.
bool ConfirmFresh(FreshRuns &fresh, const Counterexample &example) {
    FreshVerdict verdict =
        example.bySeed ? fresh.RunSeed(example.rsSeed) : fresh.RunSchedule(example.schedule);
    if (Agrees(verdict, example.failure, example.message))
        return true;
    std::string what = example.bySeed ? "-rs " + std::to_string(example.rsSeed)
                                      : "the schedule " + ScheduleString(example.schedule);
    std::fprintf(stderr,
                 "bobbin-explore: internal error: %s fails in this process but not in a fresh one "
                 "the same way, so it is not reported as the program's failure\n"
                 "  in this process: %s: %s\n",
                 what.c_str(), FailureName(example.failure), example.message.c_str());
    if (verdict.ran)
        std::fprintf(stderr, "  in a fresh one:  %s%s%s\n", FailureName(verdict.failure),
                     verdict.message.empty() ? "" : ": ", verdict.message.c_str());
    else
        std::fprintf(stderr, "  in a fresh one:  no run: %s\n", verdict.error.c_str());
    return false;
}

// ------------------------------------------------------------ the schedule file

// WriteWhole() writes text to path by way of a temporary file beside it,
// renamed over it once every write and the close have succeeded, so that a
// failure leaves what was there. What is not a regular file (a device, a
// pipe) is written in place. False with *error when any step fails.
bool WriteWhole(const std::string &path, const std::string &text, std::string *error) {
    struct stat about;
    bool inPlace = stat(path.c_str(), &about) == 0 && !S_ISREG(about.st_mode);
    std::string temporary = path + ".XXXXXX";
    int fd = inPlace ? open(path.c_str(), O_WRONLY | O_TRUNC) : mkstemp(&temporary[0]);
    auto fail = [&](const char *step) {
        *error =
            std::string("cannot write ") + path + " (" + step + ": " + std::strerror(errno) + ")";
        if (!inPlace)
            unlink(temporary.c_str());
        return false;
    };
    if (fd < 0)
        return fail(inPlace ? "open" : "create a temporary file beside it");
    if (!inPlace) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    for (size_t written = 0; written < text.size();) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            int saved = errno;
            close(fd);
            errno = saved;
            return fail("write");
        }
        written += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        return fail("close");
    if (!inPlace && rename(temporary.c_str(), path.c_str()) != 0)
        return fail("rename");
    return true;
}

// ------------------------------------------------------------ the report

// Outcome of the whole request, for the text and the JSON.
struct Told {
    bool confirmed = false;
    bool written = false;
    std::string schedulePath;
    bool timerChecked = false;
    TimerCheck timer;
};

void PrintHeader(FILE *text, const Request &request, const Target &target,
                 const Searched &searched) {
    const Portfolio &parts = searched.parts;
    bool portfolio = request.search == "portfolio";
    std::fprintf(text, "%s search of %s", portfolio ? "portfolio" : parts.parts[0].search.c_str(),
                 target.name.c_str());
    if (request.search == "random" || request.search == "pct")
        std::fprintf(text, " (seed %u)", request.limits.seed);
    std::fprintf(text, ": %s runs in %.2f s on %d workers\n", Thousands(parts.runs).c_str(),
                 parts.seconds, request.jobs);
    if (searched.found() && searched.Finder().first.failure != Failure::FirstStateLost) {
        const Report &finder = searched.Finder();
        std::string by = PartName(finder, parts.depths.back(), request.limits, portfolio);
        std::fprintf(text, "first failure (%s) found by %s after %s of its runs, %.2f s",
                     FailureName(finder.first.failure), by.c_str(),
                     Thousands(finder.first.runsBefore).c_str(), finder.first.seconds);
        if (finder.search == "seeds")
            std::fprintf(text, ": -rs %d (%s of the 65,536 seeds fail)\n",
                         finder.first.schedule.seed, Thousands(finder.failingSeeds).c_str());
        else
            std::fprintf(text, ": %s\n", ScheduleString(finder.first.schedule).c_str());
    }
}

// PrintPass() is the portfolio's pass: what it covered, strategy by
// strategy, and what it did not.
void PrintPass(FILE *text, const Searched &searched, const Settings &settings) {
    Coverage coverage = Covered(searched.parts);
    std::fprintf(text, "no failure found in %.1f s (a pass is not a proof):\n",
                 searched.parts.seconds);
    if (coverage.every)
        std::fprintf(text, "  every schedule there is (data seed 0): %s\n",
                     Thousands(coverage.schedules).c_str());
    else if (coverage.bound >= 0)
        std::fprintf(text, "  every schedule with at most %d preemption%s (data seed 0): %s\n",
                     coverage.bound, coverage.bound == 1 ? "" : "s",
                     Thousands(coverage.schedules).c_str());
    if (coverage.seeds > 0)
        std::fprintf(text, "  every timer seed (-rs 0 to %ld): %s\n", coverage.seeds - 1,
                     Thousands(coverage.seeds).c_str());
    if (coverage.pctRuns > 0)
        std::fprintf(text, "  PCT, depth %d to %d: %s runs\n", coverage.pctLow, coverage.pctHigh,
                     Thousands(coverage.pctRuns).c_str());
    if (coverage.randomRuns > 0)
        std::fprintf(text, "  random: %s runs\n", Thousands(coverage.randomRuns).c_str());
    std::string missing;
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
    if (request.search == "seeds") {
        std::fprintf(text, "the 65536 seeds give %s%ld distinct interleavings; none fails\n",
                     report.interleavingsExact ? "" : "about ", report.interleavings);
    } else if (request.search == "bounded" && report.completedBound >= 0 &&
               report.stoppedBy == Stop::None) {
        std::fprintf(text,
                     "no failure in any schedule with at most %d preemptions: %ld schedules\n",
                     report.completedBound, report.schedulesWithinBound);
    } else {
        std::fprintf(text, "no failure found: %s\n", explore::Searched(report).c_str());
    }
}

void PrintShortening(FILE *text, const Counterexample &example) {
    if (example.bySeed)
        return;
    size_t count = example.schedule.preemptions.size();
    if (example.shorter.shortened)
        std::fprintf(text,
                     "a bounded search found a shorter one (with its shrinking, %s runs): %zu "
                     "preemption%s\n",
                     Thousands(example.shorter.runs).c_str(), count, count == 1 ? "" : "s");
    int none = example.shortenTried ? example.shorter.noneBelow : static_cast<int>(count) - 1;
    if (count > 0 && none >= static_cast<int>(count) - 1)
        std::fprintf(text, "no schedule of data seed %d with fewer preemptions fails at all\n",
                     example.schedule.seed);
    else if (example.shortenTried)
        std::fprintf(text,
                     "the fewest preemptions known: %zu (every schedule with at most %d was run)\n",
                     count, none);
}

void PrintTimer(FILE *text, const TimerCheck &timer) {
    if (timer.sameDispatches >= 0) {
        std::fprintf(text,
                     "the menu program's timer gives this run with -rs %d: the same dispatches "
                     "at the same ticks\n",
                     timer.sameDispatches);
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
    if (timer.firstFailing >= 0)
        std::fprintf(text, ", the first with -rs %d", timer.firstFailing);
    std::fprintf(text, "\n");
}

void PrintCoverage(FILE *text, const Request &request, const Searched &searched) {
    std::map<std::string, long> atLine;
    for (const Report &part : searched.parts.parts)
        for (const auto &[line, count] : part.preemptionsAtLine)
            atLine[line] += count;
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
        for (const auto &[line, count] : atLine)
            std::fprintf(text, "  %8ld  %s\n", count, line.c_str());
    }
}

// ------------------------------------------------------------ JSON

void PrintJsonParts(const Searched &searched) {
    std::printf(", \"strategies\": [");
    const Portfolio &parts = searched.parts;
    for (size_t i = 0; i < parts.parts.size(); i++) {
        const Report &part = parts.parts[i];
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

void PrintJsonFound(const Searched &searched, const Counterexample &example, const Told &told) {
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
        return;
    }
    std::printf(", \"schedule\": %s, \"preemptions\": %zu, \"schedule_file\": %s, "
                "\"schedule_written\": %s",
                timeline::Quote(ScheduleString(example.schedule)).c_str(),
                example.schedule.preemptions.size(), timeline::Quote(told.schedulePath).c_str(),
                told.written ? "true" : "false");
    int none = example.shortenTried ? example.shorter.noneBelow
                                    : static_cast<int>(example.schedule.preemptions.size()) - 1;
    std::printf(", \"no_failure_with_at_most\": %d", none);
    if (told.timerChecked)
        std::printf(", \"rs_seed_same_dispatches\": %d, \"rs_seed_fails_same_way\": %d, "
                    "\"reproducing_rs_seed\": %d",
                    told.timer.sameDispatches, told.timer.sameFailure, told.timer.sameDispatches);
}

void PrintJson(const Request &request, const Target &target, const Searched &searched,
               const Counterexample &example, const Told &told) {
    const Portfolio &parts = searched.parts;
    std::printf("{\"program\": %s, \"search\": %s, \"runs\": %ld, \"seconds\": %.3f, "
                "\"workers\": %d",
                timeline::Quote(target.name).c_str(), timeline::Quote(request.search).c_str(),
                parts.runs, parts.seconds, request.jobs);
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
    std::printf(", \"found\": %s", told.confirmed ? "true" : "false");
    if (searched.found())
        PrintJsonFound(searched, example, told);
    std::printf(", \"preemptions_by_line\": {");
    std::map<std::string, long> atLine;
    for (const Report &part : parts.parts)
        for (const auto &[line, count] : part.preemptionsAtLine)
            atLine[line] += count;
    bool first = true;
    for (const auto &[line, count] : atLine) {
        std::printf("%s%s: %ld", first ? "" : ", ", timeline::Quote(line).c_str(), count);
        first = false;
    }
    std::printf("}}\n");
}

// ------------------------------------------------------------ the whole request

// Exit statuses: no failure found, a failure found and confirmed, a
// command line refused (Refuse), the tool's own fault.
constexpr int Passed = 0, Failed = 1, ToolFault = 3;

// TellFailure() reports a confirmed counterexample: its story, its file,
// the timer's seeds; false when its file could not be written.
bool TellFailure(FILE *text, const Request &request, const Target &target,
                 const Counterexample &example, Told *told) {
    if (example.bySeed) {
        std::fprintf(text,
                     "-rs %d: %s: %s\nno schedule of the explorer's was found that fails the "
                     "same way; run it again with -rs %d\n",
                     example.rsSeed, FailureName(example.failure), example.message.c_str(),
                     example.rsSeed);
        std::fprintf(text, "confirmed in a fresh process\n");
        return true;
    }
    if (example.findRuns > 0)
        std::fprintf(text, "a schedule failing the same way found in %s PCT and random runs\n",
                     Thousands(example.findRuns).c_str());
    std::fprintf(text, "shrunk in %ld runs to a 1-minimal schedule\n", example.shrinkRuns);
    PrintShortening(text, example);
    Tell(target, example.schedule, request.settings, text, false);
    std::fprintf(text, "confirmed in a fresh process\n");
    told->schedulePath = request.out.empty() ? target.name + ".schedule" : request.out;
    std::string error;
    told->written =
        WriteWhole(told->schedulePath,
                   ScheduleFileText({target.name, request.flags, example.schedule}), &error);
    if (told->written)
        std::fprintf(text, "schedule written to %s; replay: bobbin-explore --replay %s\n",
                     told->schedulePath.c_str(), told->schedulePath.c_str());
    else
        std::fprintf(stderr, "bobbin-explore: %s; the schedule is not kept\n", error.c_str());
    // A run that ran out of real time would take that long again under
    // every seed of the timer.
    if (request.timerCheck && example.failure != Failure::TimeLimit) {
        told->timer = CheckTimer(target, request.settings, request.jobs, example.schedule);
        told->timerChecked = true;
        PrintTimer(text, told->timer);
    }
    return told->written;
}

// TellWorkerDied() reports a run that ended the whole worker process it ran
// in (a crash, an exit or an abort of the program's own, outside the
// kernel's assertions): a failure of the program, though no schedule of it
// could be kept.
void TellWorkerDied(FILE *text, const Target &target, const Report &part) {
    std::fprintf(text,
                 "failure (crash): a run of %s in the %s search ended its worker process (%s); "
                 "the program crashes, exits or aborts under some schedule, but the explorer "
                 "keeps no schedule of a run that ends its process: run %s under the timer "
                 "seeds (-rs SEED) or in gdb to find it\n",
                 target.name.c_str(), part.search.c_str(), part.trouble.c_str(),
                 target.name.c_str());
}

// TellFirstStateLost() says why no verdict can be given on a program whose
// runs change heap memory its static initialisation allocated.
void TellFirstStateLost(const Target &target, const Found &first) {
    std::fprintf(stderr,
                 "bobbin-explore: no verdict on %s: its run under %s changed heap memory that "
                 "the program's static initialisation allocated (a container defined with its "
                 "elements, say), which the next run in this process cannot have back as it "
                 "was; build that memory in the program's setup (or its main) instead, or "
                 "judge single runs of its own executable with -rs SEED\n",
                 target.name.c_str(), ScheduleString(first.schedule).c_str());
}

int Explore(const Request &request) {
    Target target = TargetFor(request.program, request.flags);
    FreshRuns fresh;
    if (!fresh.Start(target, request.settings)) {
        std::fprintf(stderr, "bobbin-explore: cannot start the process for fresh runs: %s\n",
                     std::strerror(errno));
        return ToolFault;
    }
    Searched searched = Search(request, target);
    FILE *text = request.json ? stderr : stdout;
    PrintHeader(text, request, target, searched);
    Counterexample example;
    Told told;
    int status = Passed;
    const Report &last = searched.parts.parts.back();
    if (!searched.found() && last.stoppedBy == Stop::WorkerDied) {
        TellWorkerDied(text, target, last);
        status = Failed;
    } else if (searched.found() && searched.Finder().first.failure == Failure::FirstStateLost) {
        TellFirstStateLost(target, searched.Finder().first);
        status = ToolFault;
    } else if (searched.found()) {
        example = MakeShort(request, target, searched);
        told.confirmed = ConfirmFresh(fresh, example);
        if (!told.confirmed)
            status = ToolFault;
        else
            status = TellFailure(text, request, target, example, &told) ? Failed : ToolFault;
    } else if (request.search == "portfolio") {
        PrintPass(text, searched, request.settings);
    } else {
        PrintSinglePass(text, request, searched.parts.parts[0]);
    }
    PrintCoverage(text, request, searched);
    if (request.json)
        PrintJson(request, target, searched, example, told);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    Request request = Parse(argc, argv);
    terminal = isatty(STDOUT_FILENO) == 1 && !request.json;
    if (request.list) {
        for (const std::string &name : TargetNames())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (!request.replay.empty())
        return Replay(request);
    if (request.program.empty())
        Refuse("which program?");
    return Explore(request);
}
