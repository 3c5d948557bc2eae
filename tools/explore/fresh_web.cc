// fresh_web.cc -- the fresh runs on WebAssembly, where a module can fork no
// process: the run is made again in this module, after every run before
// it, so that it confirms what a rerun confirms and no more. A page that
// wants a truly fresh run loads another instance of the module.
#include "tools/explore/fresh.h"

namespace explore {

namespace {

Target kept;
Settings keptSettings;

FreshVerdict VerdictOf(const Outcome &outcome) {
    FreshVerdict verdict;
    verdict.ran = true;
    verdict.failure = outcome.failure;
    verdict.message = outcome.message;
    return verdict;
}

} // namespace

bool FreshRuns::Start(const Target &target, const Settings &settings) {
    // No process to ask, and no channel to it.
    pid = -1;
    channel = -1;
    kept = target;
    keptSettings = settings;
    return true;
}

FreshRuns::~FreshRuns() = default;

FreshVerdict FreshRuns::Ask(const std::string &) { return FreshVerdict(); }

FreshVerdict FreshRuns::RunSchedule(const Schedule &schedule) {
    return VerdictOf(explore::RunSchedule(kept, schedule, keptSettings));
}

FreshVerdict FreshRuns::RunSeed(int seed) {
    return VerdictOf(explore::RunSeed(kept, seed, keptSettings));
}

bool EndsTheSame(int status, int other) { return status == other; }

bool Agrees(const FreshVerdict &fresh, Failure failure, const std::string &message) {
    return fresh.ran && fresh.failure == failure && fresh.message == message;
}

} // namespace explore
