// simulation_test.cc -- the simulations beyond what a run of the menu
// program reaches: the elevator driven through all its stops, and the water
// monitor releasing every atom it uses.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "tests/kernel.h"
#include "threads/elevator.h"
#include "threads/system.h"
#include "threads/water.h"
#include "tools/tracecheck/trace_check.h"

using namespace bobbin;
using harness::PrintedBeforeEnding;
using harness::RunKernel;
using harness::Spawn;

namespace {

// Count() is how many lines of text hold part.
int Count(const std::string &text, const std::string &part) {
    int count = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        count += line.find(part) != std::string::npos;
    return count;
}

// A run of the menu program halts the first time every thread sleeps or
// waits, long before the car's last stop. Here "main" keeps running while
// the simulation does, so the clock moves and the timer keeps waking the
// sleepers; it stops at a tick long past the car's last stop (these seeds
// need fewer than 15,000 ticks).
TEST(Elevator, MakesAllFiftyStopsByTheRules) {
    for (const char *seed : {"1", "7", "4321"}) {
        harness::Outcome run = RunKernel({"-rs", seed, "-d", "p"}, [] {
            StartElevatorSimulation();
            while (stats->totalTicks < 200000)
                currentThread->Yield();
        });
        std::string traced = PrintedBeforeEnding(run);
        EXPECT_EQ(tracecheck::CheckElevator(traced), "") << "seed " << seed;
        EXPECT_EQ(Count(traced, "Elevator arriving at floor "), 50) << "seed " << seed;
        EXPECT_EQ(Count(traced, "Elevator departing floor "), 50) << "seed " << seed;
        // Riders get on and off: the students' rules were put to the test.
        EXPECT_GT(Count(traced, " getting off elevator."), 0) << "seed " << seed;
    }
}

// Atoms arrive in the order given, one thread each; every atom that takes
// part in a molecule must be released and finish.
struct Arrivals {
    const char *label;
    const char *atoms;  // 'H' or 'O', in order of arrival
    const char *traced; // the atoms', the molecules' and the finishing lines
};

void PrintTo(const Arrivals &a, std::ostream *os) { *os << a.label; }

Reaction *reaction;
const char *const Names[] = {"atom 1", "atom 2", "atom 3", "atom 4"};

void Hydrogen(intptr_t) { reaction->hReady(); }
void Oxygen(intptr_t) { reaction->oReady(); }

// Kept() keeps the lines that matter here from a run traced with "-d tp".
std::string Kept(const std::string &text) {
    std::string kept;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line == "Hydrogen" || line == "Oxygen" || line == "Water was made" ||
            line.rfind("Finishing thread \"atom", 0) == 0)
            kept += line + "\n";
    return kept;
}

class WaterMonitor : public ::testing::TestWithParam<Arrivals> {};

TEST_P(WaterMonitor, ReleasesExactlyTheAtomsItUses) {
    harness::Outcome run = RunKernel({"-d", "tp"}, [] {
        reaction = new Reaction();
        const char *atoms = GetParam().atoms;
        for (int i = 0; atoms[i] != '\0'; i++)
            Spawn(Names[i], atoms[i] == 'H' ? Hydrogen : Oxygen);
    });
    EXPECT_EQ(Kept(PrintedBeforeEnding(run)), GetParam().traced);
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WaterMonitor,
    ::testing::Values(Arrivals{"hydrogen_first", "HHO",
                               "Hydrogen\nHydrogen\nOxygen\nWater was made\n"
                               "Finishing thread \"atom 3\"\n"
                               "Finishing thread \"atom 1\"\n"
                               "Finishing thread \"atom 2\"\n"},
                      // The first hydrogen wakes the oxygen too early: it
                      // waits again, and the second's wake-up is lost.
                      Arrivals{"oxygen_first", "OHH",
                               "Oxygen\nHydrogen\nHydrogen\nWater was made\n"
                               "Finishing thread \"atom 1\"\n"
                               "Finishing thread \"atom 2\"\n"
                               "Finishing thread \"atom 3\"\n"},
                      Arrivals{"one_hydrogen_too_many", "HHHO",
                               "Hydrogen\nHydrogen\nHydrogen\nOxygen\nWater was made\n"
                               "Finishing thread \"atom 4\"\n"
                               "Finishing thread \"atom 1\"\n"
                               "Finishing thread \"atom 2\"\n"},
                      Arrivals{"no_water_without_two", "HOH",
                               "Hydrogen\nOxygen\nHydrogen\nWater was made\n"
                               "Finishing thread \"atom 2\"\n"
                               "Finishing thread \"atom 1\"\n"
                               "Finishing thread \"atom 3\"\n"}),
    [](const ::testing::TestParamInfo<Arrivals> &info) { return info.param.label; });

} // namespace
