// rows.h -- what every benchmark program of the tree shares: how a row is
// registered, the notes printed around the table, and the one option of
// their own, --bobbin_iterations=N, which runs every row exactly N
// iterations (tools/callgrind.sh counts instructions that way).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace bench {

// fixedIterations: --bobbin_iterations, 0 when not given.
inline benchmark::IterationCount fixedIterations = 0;

// notes: lines printed before and after the table (a row skipped, and why).
inline std::vector<std::string> notes;

inline void PrintNotes() {
    for (const std::string &line : notes)
        std::printf("note: %s\n", line.c_str());
    std::fflush(stdout);
}

// Row() registers one row, timed in real time (a blocked OS thread counts),
// or by the row itself when manual.
inline benchmark::internal::Benchmark *Row(const std::string &name, void (*fn)(benchmark::State &),
                                           bool manual = false) {
    benchmark::internal::Benchmark *row = benchmark::RegisterBenchmark(name.c_str(), fn);
    if (manual)
        row->UseManualTime();
    else
        row->UseRealTime();
    if (fixedIterations > 0)
        row->Iterations(fixedIterations);
    return row;
}

// IterationsOption() takes --bobbin_iterations=N into fixedIterations;
// false for any other word, which Google Benchmark is to read.
inline bool IterationsOption(const char *word) {
    const char *flag = "--bobbin_iterations=";
    if (std::strncmp(word, flag, std::strlen(flag)) != 0)
        return false;
    fixedIterations = std::atoll(word + std::strlen(flag));
    return true;
}

} // namespace bench
