// race_runs.cc -- a whole run of a program inside this process, built
// twice: on the plain kernel with the plain programs, and on the
// race-checking build (BOBBIN_RACES), so that the two programs' rows of
// the same names give what checking every access costs a run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "threads/program.h"
#include "threads/run.h"

namespace {

const char *const programs[] = {"counter", "buffer", "readers_writers", "tally",
                                "handoff_condition"};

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
        if (run.end != bobbin::RunEnd::Halted) {
            state.SkipWithError("the run did not halt");
            return;
        }
        benchmark::DoNotOptimize(run.out.data());
    }
    state.SetLabel(std::string(name) + (BOBBIN_RACES ? ", race-checked" : ", plain"));
}

BENCHMARK(WholeRun)->DenseRange(0, sizeof programs / sizeof *programs - 1);

} // namespace

BENCHMARK_MAIN();
