// main.cc -- bobbin-explore: find the schedule that breaks a program, shrink
// it to a minimal one, tell it step by step and keep it in a file to
// replay.
//
//   bobbin-explore PROGRAM [SEARCH] [options]
//   bobbin-explore --replay FILE
//   bobbin-explore --list
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tools/explore/search.h"
#include "tools/timeline/json.h"

using namespace explore;

namespace {

const char *const Usage =
    "usage: bobbin-explore PROGRAM [--bounded K | --random | --pct | --seeds] [options]\n"
    "       bobbin-explore --replay FILE\n"
    "       bobbin-explore --list\n"
    "  PROGRAM       a menu choice, 1 to 4, or a program's name (--list shows them)\n"
    "  --bounded K   every schedule with at most K preemptions, K = 0, 1, ... in turn\n"
    "                (the default, with K = 2)\n"
    "  --random      random preemptions, a new probability each run\n"
    "  --pct         random priorities with D - 1 changes (--depth D, default 3)\n"
    "  --seeds       the menu program's own timer: -rs 0 to 65535\n"
    "  --runs N      stop after N runs;  --seconds S  stop after S seconds\n"
    "  --memory MB   stop when the explorer's processes grow past MB together (default 2048)\n"
    "  --states      also count the distinct kernel states at the choice points (slower)\n"
    "  --seed N      the random searches' own seed (printed; default 1)\n"
    "  --data-seed N the seed of the program's own random draws, for --bounded (default 0)\n"
    "  --ticks N     a run past tick N is a livelock (default 100000)\n"
    "  --jobs N      worker processes (default: one per processor)\n"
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

struct Request {
    std::string program;
    std::string search = "bounded";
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
            request.limits.seconds =
                static_cast<double>(Number(value("S"), 1, 1L << 30, "number of seconds"));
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
    Target target = TargetFor(request.program, request.flags);

    Report report;
    if (request.search == "bounded")
        report =
            SearchBounded(target, request.settings, request.limits, request.jobs, ShowProgress);
    else if (request.search == "seeds")
        report = SearchSeeds(target, request.settings, request.jobs, ShowProgress);
    else
        report = SearchRandom(target, request.settings, request.limits, request.jobs, ShowProgress,
                              request.search == "pct");
    EndProgress();

    FILE *text = request.json ? stderr : stdout;
    std::fprintf(text, "%s search of %s", report.search.c_str(), target.name.c_str());
    if (request.search == "random" || request.search == "pct")
        std::fprintf(text, " (seed %u)", request.limits.seed);
    std::fprintf(text, ": %ld runs in %.2f s on %d workers\n", report.runs, report.seconds,
                 request.jobs);

    Schedule minimal;
    long shrinkRuns = 0;
    int reproducingSeed = -1;
    Outcome told;
    std::string schedulePath;
    if (request.search == "seeds") {
        std::fprintf(text, "the 65536 seeds give %s%ld distinct interleavings; %ld fail",
                     report.interleavingsExact ? "" : "about ", report.interleavings,
                     report.failingSeeds);
        if (report.found) {
            std::fprintf(text, ":");
            for (int seed : report.someFailingSeeds)
                std::fprintf(text, " %d", seed);
            if (report.failingSeeds > static_cast<long>(report.someFailingSeeds.size()))
                std::fprintf(text, " ...");
            std::fprintf(text, "\nthe first, -rs %d: %s: %s\n", report.first.schedule.seed,
                         FailureName(report.first.failure), report.first.message.c_str());
        } else {
            std::fprintf(text, "\n");
        }
    } else if (report.found) {
        std::fprintf(text, "first failure (%s) after %ld runs, %.2f s: %s\n",
                     FailureName(report.first.failure), report.first.runsBefore,
                     report.first.seconds, ScheduleString(report.first.schedule).c_str());
        minimal = Shrink(target, request.settings, report.first.schedule, report.first.failure,
                         &shrinkRuns);
        std::fprintf(text, "shrunk in %ld runs to a 1-minimal schedule:\n", shrinkRuns);
        told = Tell(target, minimal, request.settings, text, false);
        schedulePath = request.out.empty() ? target.name + ".schedule" : request.out;
        ScheduleFile file{target.name, request.flags, minimal};
        std::ofstream out(schedulePath);
        out << ScheduleFileText(file);
        if (!out)
            std::fprintf(stderr, "bobbin-explore: cannot write %s\n", schedulePath.c_str());
        else
            std::fprintf(text, "schedule written to %s; replay: bobbin-explore --replay %s\n",
                         schedulePath.c_str(), schedulePath.c_str());
        if (request.timerCheck) {
            Report seeds = SearchSeeds(target, request.settings, request.jobs, nullptr,
                                       told.signature, &reproducingSeed);
            if (reproducingSeed >= 0)
                std::fprintf(text, "the menu program's timer gives this interleaving with -rs %d\n",
                             reproducingSeed);
            else
                std::fprintf(
                    text,
                    "no -rs seed of the 65536 gives this interleaving; %ld of them fail "
                    "in some way%s\n",
                    seeds.failingSeeds,
                    seeds.someFailingSeeds.empty()
                        ? ""
                        : (", the first with -rs " + std::to_string(seeds.someFailingSeeds.front()))
                              .c_str());
        }
    } else if (request.search == "bounded" && report.completedBound >= 0 &&
               report.stoppedBy == Stop::None) {
        std::fprintf(text,
                     "no failure in any schedule with at most %d preemptions: %ld schedules\n",
                     report.completedBound, report.schedulesWithinBound);
    } else {
        std::fprintf(text, "no failure found: %s\n", Searched(report).c_str());
    }
    if (!report.trouble.empty())
        std::fprintf(text, "%s\n", report.trouble.c_str());
    std::fprintf(text, "coverage: %s%ld distinct interleavings",
                 report.interleavingsExact ? "" : "about ", report.interleavings);
    if (report.states >= 0) // counted only when asked for
        std::fprintf(text, ", about %ld distinct states", report.states);
    std::fprintf(text, "\n");
    if (!report.preemptionsAtLine.empty()) {
        std::fprintf(text, "preemptions by source line:\n");
        for (const auto &[line, count] : report.preemptionsAtLine)
            std::fprintf(text, "  %8ld  %s\n", count, line.c_str());
    }

    if (request.json) {
        std::printf("{\"program\": %s, \"search\": %s, \"runs\": %ld, \"seconds\": %.3f, "
                    "\"workers\": %d, \"interleavings\": %ld, \"states\": %ld, "
                    "\"completed_bound\": %d, \"schedules_within_bound\": %ld, \"found\": %s",
                    timeline::Quote(target.name).c_str(), timeline::Quote(report.search).c_str(),
                    report.runs, report.seconds, request.jobs, report.interleavings, report.states,
                    report.completedBound, report.schedulesWithinBound,
                    report.found ? "true" : "false");
        std::printf(", \"schedules\": %ld, \"interleavings_exact\": %s, \"searched\": %s",
                    report.schedules, report.interleavingsExact ? "true" : "false",
                    timeline::Quote(Searched(report)).c_str());
        if (report.found) {
            std::printf(", \"failure\": %s, \"message\": %s, \"runs_to_failure\": %ld, "
                        "\"seconds_to_failure\": %.3f",
                        timeline::Quote(FailureName(report.first.failure)).c_str(),
                        timeline::Quote(report.first.message).c_str(), report.first.runsBefore,
                        report.first.seconds);
            if (request.search == "seeds") {
                std::printf(", \"failing_seeds\": %ld", report.failingSeeds);
            } else {
                std::printf(", \"schedule\": %s, \"preemptions\": %zu, \"schedule_file\": %s",
                            timeline::Quote(ScheduleString(minimal)).c_str(),
                            minimal.preemptions.size(), timeline::Quote(schedulePath).c_str());
                if (request.timerCheck)
                    std::printf(", \"reproducing_rs_seed\": %d", reproducingSeed);
            }
        }
        std::printf(", \"preemptions_by_line\": {");
        bool first = true;
        for (const auto &[line, count] : report.preemptionsAtLine) {
            std::printf("%s%s: %ld", first ? "" : ", ", timeline::Quote(line).c_str(), count);
            first = false;
        }
        std::printf("}}\n");
    }
    return report.found ? 1 : 0;
}
