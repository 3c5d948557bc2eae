// trace_check.h -- an independent judge of one run's output: it knows the
// rules each simulation promises and nothing of how the kernel keeps them.
//
// Every judgement returns the empty string when the text keeps every rule,
// and otherwise names the first rule broken and the line where it broke.
#pragma once

#include <string>

#include "tests/harness.h"

namespace tracecheck {

// CheckRun() judges a whole run of menu choice `choice` (1 to 4) started
// with "-d p": the menu, the simulation's own text, the closing lines with
// consistent statistics, nothing on stderr and exit status 0.
std::string CheckRun(int choice, const harness::Outcome &run);

// CheckProducers() judges what the consumers printed: ten interleaved
// copies of "Hello World", 110 characters and nothing else.
std::string CheckProducers(const std::string &body);

// CheckElevator() judges the car's and the students' trace lines.
std::string CheckElevator(const std::string &body);

// CheckWater() judges the atoms' and the molecules' trace lines.
std::string CheckWater(const std::string &body);

// CheckBridge() judges the cars' trace lines against the bridge's rules.
std::string CheckBridge(const std::string &body);

} // namespace tracecheck
