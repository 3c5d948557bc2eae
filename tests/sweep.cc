// sweep.cc -- many seeded runs of the program, each judged on its own.
#include "tests/sweep.h"

#include "tests/harness.h"
#include "tools/tracecheck/trace_check.h"

namespace tracecheck {

// Each seed gets its own run of the program, and a run that breaks a rule is recorded without
// ending the sweep, so runs always equals the number of seeds.
SweepReport Sweep(int choice, const std::vector<int> &seeds) {
    SweepReport report;
    std::string input = std::to_string(choice) + "\n";
    for (int seed : seeds) {
        harness::Outcome run = harness::RunProgram({"-rs", std::to_string(seed), "-d", "p"}, input);
        report.runs++;
        std::string verdict = CheckRun(choice, run.shown());
        if (!verdict.empty())
            report.violations.push_back("seed " + std::to_string(seed) + ": " + verdict);
    }
    return report;
}

std::vector<int> SpreadSeeds(int count, int offset) {
    std::vector<int> seeds;
    // Division rounds down, so count must not be zero, and above 65536 the stride is 0 and all
    // seeds coincide; 3 seeds from offset 0 give 0, 21845 and 43690.
    int stride = 65536 / count;
    for (int i = 0; i < count; i++)
        seeds.push_back(offset + i * stride);
    return seeds;
}

} // namespace tracecheck
