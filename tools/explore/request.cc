// request.cc -- bobbin-explore's command line.
#include "tools/explore/request.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace explore {

namespace {

// AtMost() is a bound no larger than a long holds: 32 bits on WebAssembly,
// where the larger numbers are refused.
constexpr long AtMost(long long bound) {
    // The cast is reached only for a bound below LONG_MAX, so it loses nothing. With a 32-bit
    // long, 4294967295 comes back as 2147483647; with a 64-bit one it stays as it is.
    return bound < LONG_MAX ? static_cast<long>(bound) : LONG_MAX;
}

} // namespace

// The defaults in this text are plain words, tied to nothing in the code: whoever changes a
// default or adds an option must change the text by hand too.
const CommandLine Command{
    "bobbin-explore",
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
    "  --no-timer-check  do not look for an -rs seed that gives the counterexample\n"};

// Reads the words once from left to right, so a later option overrides an earlier one: --pct
// --random searches at random. Only words and number ranges are checked here; whether the program
// exists is left to TargetFor().
Request ParseRequest(int argc, char **argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        // Takes the next word and moves i past it, so the loop does not read it again as an
        // option. The word is taken whatever it looks like, even with a leading dash. Refuse()
        // must not return, or the null at the end of argv would be handed out.
        auto value = [&](const char *what) -> const char * {
            if (i + 1 >= argc)
                Command.Refuse(word + " needs " + what);
            return argv[++i];
        };
        if (word == "-h" || word == "--help") {
            std::fputs(Command.usage, stdout);
            std::exit(0);
        } else if (word == "--list") {
            request.list = true;
        } else if (word == "--replay") {
            request.replay = value("a schedule file");
        } else if (word == "--bounded") {
            request.search = "bounded";
            request.limits.maxPreemptions =
                static_cast<int>(Command.Number(value("K"), 0, 64, "bound"));
        } else if (word == "--random" || word == "--pct" || word == "--seeds") {
            // Dropping the two dashes gives the very names the reports compare with: "--pct"
            // becomes "pct".
            request.search = word.substr(2);
        } else if (word == "--depth") {
            request.limits.depth = static_cast<int>(Command.Number(value("D"), 1, 64, "depth"));
        } else if (word == "--runs") {
            request.limits.runs =
                Command.Number(value("N"), 1, AtMost(1LL << 40), "number of runs");
        } else if (word == "--seconds") {
            request.limits.seconds = Command.Seconds(value("S"));
        } else if (word == "--memory") {
            request.limits.memoryMB =
                Command.Number(value("MB"), 16, AtMost(1LL << 30), "number of megabytes");
        } else if (word == "--states") {
            request.limits.countStates = true;
        } else if (word == "--seed") {
            // The upper bound is the largest value of 32 bits, so the cast to uint32_t keeps every
            // number let through.
            request.limits.seed =
                static_cast<uint32_t>(Command.Number(value("N"), 0, AtMost(4294967295LL), "seed"));
        } else if (word == "--data-seed") {
            request.limits.dataSeed =
                static_cast<int>(Command.Number(value("N"), 0, 65535, "data seed"));
        } else if (word == "--ticks") {
            request.settings.tickBudget =
                static_cast<int32_t>(Command.Number(value("N"), 1, INT32_MAX, "tick count"));
        } else if (word == "--run-seconds") {
            request.settings.runSeconds = Command.Seconds(value("S"));
        } else if (word == "--run-memory") {
            // Turns megabytes into bytes, and widens to size_t before the shift: 1024 becomes
            // 1,073,741,824.
            request.settings.heapBytes =
                static_cast<size_t>(Command.Number(value("MB"), 1, 1L << 30, "number of megabytes"))
                << 20;
        } else if (word == "--jobs") {
            // Starts at 1, which leaves 0 free to mean that no --jobs was given.
            request.jobs = static_cast<int>(Command.Number(value("N"), 1, 1024, "number of jobs"));
        } else if (word == "-d") {
            // Replaces the whole list, so of two -d options only the last counts.
            request.flags = {"-d", value("flags")};
        } else if (word == "--out") {
            request.out = value("a file");
        } else if (word == "--json") {
            request.json = true;
        } else if (word == "--no-timer-check") {
            request.timerCheck = false;
        } else if (!word.empty() && word[0] == '-') {
            // Stands after all the known options, so whatever still begins with a dash is refused,
            // a lone "-" included, and is never taken for a program's name.
            Command.Refuse("no option " + word);
        } else if (request.program.empty()) {
            request.program = word;
        } else {
            Command.Refuse("one program at a time, not \"" + request.program + "\" and \"" + word +
                           "\"");
        }
    }
    // Filled in after the loop, so the processors are counted only when the command line did not
    // settle the number.
    if (request.jobs == 0)
        request.jobs = ProcessorCount();
    return request;
}

// Turns a name from the command line into a target, or ends in Refuse() with the list of names
// that would do; a caller gets back only a target that was found.
Target TargetFor(const std::string &name, const std::vector<std::string> &flags) {
    Target target;
    if (!FindTarget(name, &target)) {
        std::string known;
        for (const std::string &each : TargetNames())
            known += " " + each;
        Command.Refuse("no program \"" + name + "\"; these are known:" + known);
    }
    // Set after the lookup, so the flags given here replace any that FindTarget() may have filled
    // in.
    target.flags = flags;
    return target;
}

} // namespace explore
