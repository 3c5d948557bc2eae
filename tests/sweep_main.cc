// sweep_main.cc -- the long sweep: every seed of a range for one menu
// choice, each run judged by the trace checker (tools/sweep.sh drives it).
//
//   sweep CHOICE FIRST LAST
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/sweep.h"

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CHOICE FIRST LAST\n", argv[0]);
        return 2;
    }
    int choice = std::atoi(argv[1]), first = std::atoi(argv[2]), last = std::atoi(argv[3]);
    std::vector<int> seeds;
    for (int seed = first; seed <= last; seed++)
        seeds.push_back(seed);
    tracecheck::SweepReport report = tracecheck::Sweep(choice, seeds);
    for (const std::string &violation : report.violations)
        std::printf("choice %d %s\n", choice, violation.c_str());
    std::printf("choice %d seeds %d-%d: %d runs, %zu violations\n", choice, first, last,
                report.runs, report.violations.size());
    return report.violations.empty() ? 0 : 1;
}
