// timer_check.cc -- the seeds' search, and the seeds it points at run again
// with their dispatches recorded.
#include "tools/explore/timer_check.h"

namespace explore {

namespace {

// Both point at a caller's local vector, and only for the length of one Recorded() run; null means
// that kind of event is not kept.
std::vector<Dispatch> *recording = nullptr;
std::vector<int32_t> *preempting = nullptr;

void Record(const bobbin::Event &event) {
    if (recording != nullptr && event.kind == bobbin::EventKind::ThreadDispatched)
        recording->push_back({event.tick, event.thread});
    // Consecutive preemptions at one tick are kept once: ticks 5, 5, 9 leave 5, 9.
    if (preempting != nullptr && event.kind == bobbin::EventKind::Preemption &&
        (preempting->empty() || preempting->back() != event.tick))
        preempting->push_back(event.tick);
}

// Recorded() makes one run with Record watching it.
Outcome Recorded(const Target &target, Settings settings, const Schedule &schedule, int rsSeed) {
    settings.alsoObserve = Record;
    Outcome outcome =
        rsSeed >= 0 ? RunSeed(target, rsSeed, settings) : RunSchedule(target, schedule, settings);
    // The vectors die with the callers' frames, so neither pointer may outlive the run.
    recording = nullptr;
    preempting = nullptr;
    return outcome;
}

bool SameFailure(const Outcome &a, const Outcome &b) {
    return a.failure == b.failure && a.message == b.message;
}

} // namespace

// A negative rsSeed runs the schedule; from 0 up, the seed is run and the schedule ignored.
std::vector<Dispatch> DispatchesOf(const Target &target, const Settings &settings,
                                   const Schedule &schedule, int rsSeed, Outcome *outcome) {
    std::vector<Dispatch> dispatches;
    recording = &dispatches;
    *outcome = Recorded(target, settings, schedule, rsSeed);
    return dispatches;
}

// Runs the seed while collecting its preemption ticks, then replays them as a plain schedule. True
// only if the seed fails and the replay fails with the same kind and message; *schedule is
// overwritten either way.
bool ScheduleOfSeed(const Target &target, const Settings &settings, int seed, Schedule *schedule) {
    std::vector<int32_t> ticks;
    preempting = &ticks;
    Outcome seeded = Recorded(target, settings, Schedule{}, seed);
    // The program's own draws share the generator with "-rs"'s timer; the
    // seed is the data seed that starts it the same way.
    *schedule = Schedule{seed, ticks};
    Outcome scheduled = RunSchedule(target, *schedule, settings);
    return seeded.failure != Failure::None && SameFailure(seeded, scheduled);
}

TimerCheck CheckTimer(const Target &target, const Settings &settings, int workers,
                      const Schedule &counterexample) {
    TimerCheck check;
    Outcome wanted;
    std::vector<Dispatch> dispatches = DispatchesOf(target, settings, counterexample, -1, &wanted);
    int sameOrder = -1;
    // sameOrder comes from the earliest batch with a seed of the wanted signature, or stays -1.
    Report seeds = SearchSeeds(target, settings, workers, nullptr, wanted.signature, &sameOrder);
    check.failingSeeds = seeds.failingSeeds;
    if (!seeds.someFailingSeeds.empty())
        check.firstFailing = seeds.someFailingSeeds.front();
    if (sameOrder >= 0) {
        Outcome seeded;
        if (DispatchesOf(target, settings, Schedule{}, sameOrder, &seeded) == dispatches)
            check.sameDispatches = sameOrder;
        else
            check.sameOrderOnly = sameOrder;
    }
    // A seed that matches in order only does not end the check: the failing seeds are still tried.
    if (check.sameDispatches >= 0 || wanted.failure == Failure::None)
        return check;
    // The search keeps just the first few failing seeds, so finding no match here does not rule
    // one out among the rest.
    for (int seed : seeds.someFailingSeeds) {
        Outcome seeded = Recorded(target, settings, Schedule{}, seed);
        if (SameFailure(seeded, wanted)) {
            check.sameFailure = seed;
            break;
        }
    }
    return check;
}

} // namespace explore
