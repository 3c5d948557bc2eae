// sweep.h -- runs the program over many seeds of one menu choice and has
// every run judged by the trace checker.
#pragma once

#include <string>
#include <vector>

namespace tracecheck {

// SweepReport is what a sweep found: one entry per run that broke a rule.
struct SweepReport {
    int runs = 0;
    std::vector<std::string> violations; // "seed N: what broke"
};

// Sweep() runs "bobbin -rs SEED -d p" with menu choice `choice` for every
// seed in seeds and checks each run.
SweepReport Sweep(int choice, const std::vector<int> &seeds);

// SpreadSeeds() is `count` seeds spread evenly over 0 to 65535, starting
// at `offset` (below 65536 / count) and `65536 / count` apart.
std::vector<int> SpreadSeeds(int count, int offset);

} // namespace tracecheck
