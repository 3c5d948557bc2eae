// sweep_test.cc -- every menu choice over 1,024 seeds spread across the
// seed range, each run judged by the trace checker. The seeds of a choice
// are split into slices so that a parallel test run spreads them.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/sweep.h"

namespace {

constexpr int SeedsPerChoice = 1024;
constexpr int Slices = 8;

class SeedSweep : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(SeedSweep, EveryRunKeepsTheRules) {
    auto [choice, slice] = GetParam();
    // A different offset per choice, so the choices see different seeds.
    std::vector<int> all = tracecheck::SpreadSeeds(SeedsPerChoice, 13 * choice);
    int perSlice = SeedsPerChoice / Slices;
    std::vector<int> seeds(all.begin() + slice * perSlice, all.begin() + (slice + 1) * perSlice);
    tracecheck::SweepReport report = tracecheck::Sweep(choice, seeds);
    EXPECT_EQ(report.runs, perSlice);
    std::string found;
    for (size_t i = 0; i < report.violations.size() && i < 5; i++)
        found += report.violations[i] + "\n";
    EXPECT_TRUE(report.violations.empty())
        << report.violations.size() << " of " << report.runs << " runs broke a rule:\n"
        << found;
}

INSTANTIATE_TEST_SUITE_P(Choices, SeedSweep,
                         ::testing::Combine(::testing::Range(1, 5), ::testing::Range(0, Slices)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>> &info) {
                             return "choice" + std::to_string(std::get<0>(info.param)) + "_slice" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
