// race_runs.cc -- a whole run of a program inside this process, built
// twice: on the plain kernel with the plain programs, and on the
// race-checking build (BOBBIN_RACES), so that the two programs' rows of
// the same names give what checking every access costs a run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/program.h"
#include "threads/run.h"

namespace {

// shared_total races: on the race-checking build its run ends at the race,
// as a run of the explorer's does. The others are clean.
const char *const programs[] = {
    "shared_total", "counter", "buffer", "readers_writers", "tally",  "handoff_condition",
    "philosophers", "dining",  "bank",   "pipeline",        "rwlock", "h2o"};

void WholeRun(benchmark::State &state) {
    const char *name = programs[state.range(0)];
    bobbin::VoidNoArgFunctionPtr setup = bobbin::FindProgram(name);
    if (setup == nullptr) {
        state.SkipWithError("the program is not linked in");
        return;
    }
    const std::vector<std::string> seed = {"-rs", "1"};
    for (auto _ : state) {
        bobbin::RunResult run = bobbin::RunProgram(seed, setup);
        bool racy = BOBBIN_RACES && std::string(name) == "shared_total";
        if (run.end != (racy ? bobbin::RunEnd::DataRace : bobbin::RunEnd::Halted)) {
            state.SkipWithError("the run did not end as it should");
            return;
        }
        benchmark::DoNotOptimize(run.out.data());
    }
    state.SetLabel(std::string(name) + (BOBBIN_RACES ? ", race-checked" : ", plain"));
}

BENCHMARK(WholeRun)->DenseRange(0, sizeof programs / sizeof *programs - 1);

// MenuRun: one of the menu's simulations, built the same way as the kernel
// beside it.
void MenuRun(benchmark::State &state) {
    const char choice = static_cast<char>('0' + state.range(0));
    const std::vector<std::string> seed = {"-rs", "1"};
    for (auto _ : state) {
        bobbin::RunResult run = bobbin::RunMachine(seed, bobbin::SimulationFor(choice)->entry);
        if (run.end != bobbin::RunEnd::Halted) {
            state.SkipWithError("the run did not halt");
            return;
        }
        benchmark::DoNotOptimize(run.out.data());
    }
    state.SetLabel(std::string("menu choice ") + choice +
                   (BOBBIN_RACES ? ", race-checked" : ", plain"));
}

BENCHMARK(MenuRun)->DenseRange(1, 4);

} // namespace

BENCHMARK_MAIN();
