// main.cc -- bobbin-sweep: every seed of every menu choice, each run judged
// by the trace checker, on every core.
//
//   bobbin-sweep [CHOICE...] [--seeds FIRST-LAST] [--jobs N]
//
// The runs are shared out in batches among the explorer's worker
// processes (the kernel is one set of globals per process), each of which
// makes its batches' runs one after another inside itself, on the kernel's
// in-process runs. A batch answers with its count of runs and every run
// that broke a rule; the parent keeps a progress line on a terminal and
// prints the violations, in the order of the runs, and the totals at the
// end. The exit status is 0 when no run broke a rule.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/run.h"
#include "tools/explore/arguments.h"
#include "tools/explore/judge.h"
#include "tools/explore/pool.h"

namespace {

const explore::CommandLine Command{
    "bobbin-sweep", "usage: bobbin-sweep [CHOICE...] [--seeds FIRST-LAST] [--jobs N]\n"
                    "  CHOICE: 1 to 4, the menu's choices (all four if none is given)\n"
                    "  FIRST-LAST: seeds from 0 to 65535 (all of them if not given)\n"
                    "  N: worker processes (one per processor if not given)\n"};

// Request is what the command line asked for.
struct Request {
    std::vector<int> choices;
    int first = 0, last = 65535;
    int jobs = 0;
};

int Number(const std::string &word, int low, int high, const char *what) {
    return static_cast<int>(Command.Number(word.c_str(), low, high, what));
}

// ReadSeeds() reads "FIRST-LAST" into the request.
void ReadSeeds(const std::string &range, Request &request) {
    size_t dash = range.find('-');
    if (dash == std::string::npos)
        Command.Refuse("seeds are given as FIRST-LAST, not \"" + range + "\"");
    request.first = Number(range.substr(0, dash), 0, 65535, "seed");
    request.last = Number(range.substr(dash + 1), 0, 65535, "seed");
    if (request.first > request.last)
        Command.Refuse("the first seed comes after the last");
}

Request Parse(int argc, char **argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            std::fputs(Command.usage, stdout);
            std::exit(0);
        } else if (word == "--jobs" && i + 1 < argc) {
            request.jobs = Number(argv[++i], 1, 1024, "number of jobs");
        } else if (word == "--seeds" && i + 1 < argc) {
            ReadSeeds(argv[++i], request);
        } else {
            request.choices.push_back(Number(word, 1, 4, "menu choice"));
        }
    }
    if (request.choices.empty())
        request.choices = {1, 2, 3, 4};
    if (request.jobs == 0)
        request.jobs = explore::ProcessorCount();
    return request;
}

// Run is one run to make: a choice under a seed.
struct Run {
    int choice;
    int seed;
};

// RunsOf() is every run the request asks for, seed by seed.
std::vector<Run> RunsOf(const Request &request) {
    std::vector<Run> runs;
    for (int seed = request.first; seed <= request.last; seed++)
        for (int choice : request.choices)
            runs.push_back({choice, seed});
    return runs;
}

// Violation() is the line a run that broke a rule is reported by: "choice
// 2 seed 17: what broke", on one line.
std::string Violation(const Run &run, std::string verdict) {
    std::replace(verdict.begin(), verdict.end(), '\n', ' ');
    return "choice " + std::to_string(run.choice) + " seed " + std::to_string(run.seed) + ": " +
           verdict;
}

// MakeBatch() is a worker's answer to the batch "FIRST COUNT" of runs: the
// count of runs made, then each violation, escaped, a tab before each.
std::string MakeBatch(const std::vector<Run> &runs, const std::string &batch) {
    size_t first = 0, count = 0;
    std::sscanf(batch.c_str(), "%zu %zu", &first, &count);
    std::string answer = std::to_string(count);
    for (size_t i = first; i < first + count; i++) {
        const Run &run = runs[i];
        bobbin::RunResult result =
            bobbin::RunMachine({"-rs", std::to_string(run.seed), "-d", "p"}, bobbin::Menu,
                               {std::to_string(run.choice) + "\n"});
        std::string verdict = explore::RuleVerdict(run.choice, result);
        if (!verdict.empty())
            answer += "\t" + explore::EscapeLine(Violation(run, verdict));
    }
    return answer;
}

// Tally is what the parent has heard of the batches so far.
struct Tally {
    long runs = 0;
    std::vector<std::string> violations;
    std::string trouble; // how a worker was lost, if one was
};

// Heard() adds a batch's answer to the tally.
void Heard(const std::string &answer, Tally &tally) {
    size_t tab = answer.find('\t');
    tally.runs += std::atol(answer.substr(0, tab).c_str());
    while (tab != std::string::npos) {
        size_t next = answer.find('\t', tab + 1);
        tally.violations.push_back(explore::UnescapeLine(answer.substr(tab + 1, next - tab - 1)));
        tab = next;
    }
}

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Sweep() makes every run on `workers` workers, in batches small enough to
// keep each of them busy to the end.
Tally Sweep(const std::vector<Run> &runs, size_t workers, Clock::time_point start) {
    size_t batch = std::clamp<size_t>(runs.size() / (workers * 8), 1, 64);
    size_t batches = (runs.size() + batch - 1) / batch;
    bool terminal = isatty(STDOUT_FILENO) == 1;
    Tally tally;
    auto progress = [&] {
        if (!terminal)
            return true;
        double seconds = SecondsSince(start);
        std::printf("\rsweep: %ld of %zu runs, %zu violations, %.0f runs/s ", tally.runs,
                    runs.size(), tally.violations.size(), seconds > 0 ? tally.runs / seconds : 0.0);
        std::fflush(stdout);
        return true;
    };
    try {
        explore::Pool pool(
            static_cast<int>(workers),
            [&runs](const std::string &job) { return MakeBatch(runs, job); },
            [] { return std::string(); });
        pool.Run(
            batches,
            [&](size_t i) {
                size_t first = i * batch;
                return std::to_string(first) + " " +
                       std::to_string(std::min(batch, runs.size() - first));
            },
            [&](size_t, const std::string &answer) {
                Heard(answer, tally);
                return progress();
            },
            4, progress);
    } catch (const explore::WorkerDied &died) {
        tally.trouble = died.what();
    } catch (const std::runtime_error &failed) { // no pipe, no fork: nothing was run
        std::fprintf(stderr, "%s\n", failed.what());
        std::exit(3);
    }
    if (terminal)
        std::printf("\r\033[K");
    return tally;
}

} // namespace

int main(int argc, char **argv) {
    Request request = Parse(argc, argv);
    std::vector<Run> runs = RunsOf(request);
    size_t workers = std::min(runs.size(), static_cast<size_t>(request.jobs));
    auto start = Clock::now();
    Tally tally = Sweep(runs, workers, start);
    if (!tally.trouble.empty())
        std::printf("bobbin-sweep: %s\n", tally.trouble.c_str());
    for (const std::string &violation : tally.violations)
        std::printf("%s\n", violation.c_str());
    std::printf("sweep: %ld runs, %zu violations, %.1f s on %zu workers\n", tally.runs,
                tally.violations.size(), SecondsSince(start), workers);
    bool complete = tally.runs == static_cast<long>(runs.size());
    if (!complete)
        std::printf("bobbin-sweep: %zu runs were asked for\n", runs.size());
    return tally.violations.empty() && complete && tally.trouble.empty() ? 0 : 1;
}
