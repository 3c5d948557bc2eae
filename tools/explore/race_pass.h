// race_pass.h -- the plain explorer's pass checked for data races.
//
// A schedule that breaks no end check can still hold two unordered
// accesses to one variable, which a multiprocessor would break. The plain
// explorer's programs are not built to see them; the race-checking
// explorer beside it (bobbin-explore-races) is. So when a search of the
// plain build passes, the same program is searched once more there, for a
// short while: every schedule with at most RacePassBound preemptions, up
// to RacePassRuns runs. A race it finds becomes the verdict, with the
// schedule that replays in the race-checking tools and a timeline page of
// the run that marks both accesses.
#pragma once

#include <string>

#include "tools/explore/request.h"

namespace explore {

constexpr int RacePassBound = 2;
constexpr long RacePassRuns = 1000;
constexpr double RacePassSeconds = 3;

// RacePass is what the race-checking explorer said of the program.
struct RacePass {
    bool ran = false;   // the tool is there and answered
    bool race = false;  // it found a data race, confirmed and told
    std::string report; // its text report, from the line of the first failure on
    std::string search; // its first line: which search, how many runs
    std::string json;   // its JSON report, under --json
    std::string page;   // the timeline page written of the race, or ""
    std::string tool;   // the race-checking explorer's file
};

// BesideMe() is the file name, in this executable's folder, of a tool.
std::string BesideMe(const std::string &tool);

// SearchForRaces() runs the race-checking explorer on the request's
// program, its schedule going where request.out (or PROGRAM.schedule)
// says; a page of the race's run goes beside it.
RacePass SearchForRaces(const Request &request, const std::string &program);

// PrintRaceFound() tells the race the pass found in place of the plain
// pass; its first line says which build found it.
void PrintRaceFound(FILE *text, const Request &request, const RacePass &pass);

} // namespace explore
