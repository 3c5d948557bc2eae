// race_pass_web.cc -- the race pass in the web module. A page has no
// race-checking build beside it to start, so the pass never runs and a
// program's verdict is its plain search's, as where the tool is missing.
#include "tools/explore/race_pass.h"

namespace explore {

RacePass SearchForRaces(const Request &, const std::string &) { return RacePass(); }

// Never called: a pass that did not run found no race to tell.
void PrintRaceFound(FILE *, const Request &, const RacePass &) {}

} // namespace explore
