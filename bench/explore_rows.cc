// explore_rows.cc -- the explorer's schedules, in this process and as a
// program spawned per schedule, and its bounded search beside the peer's.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/runs.h"
#include "tools/explore/search.h"
#include "tools/explore/trial.h"

namespace bench {

// Times the schedule explorer in two ways: replaying single schedules, in this process or in a
// spawned program, and running whole bounded searches, with a peer tool's search of the same cases
// to set beside them. The row argument is an index into one of the two name tables, so reordering
// a table changes what an argument means. Both replay rows draw on FirstSchedules(), prepared
// before their timed loops. A row that cannot run or gets an unexpected result reports it through
// SkipWithError.
const std::vector<std::string> ExploreTargets = {"1",
                                                 "2",
                                                 "3",
                                                 "4",
                                                 "philosophers",
                                                 "philosophers_broken",
                                                 "readers_writers",
                                                 "readers_writers_broken",
                                                 "barber",
                                                 "barber_broken",
                                                 "buffer",
                                                 "buffer_broken",
                                                 "counter",
                                                 "counter_broken",
                                                 "philosophers3",
                                                 "philosophers3_broken",
                                                 "buffer2_broken"};

// SearchToBound and PeerSearch both index this table, so equal arguments name the same case in
// each. The "_broken" ending matters too: both rows read from it whether a failure is the expected
// result.
const std::vector<std::string> PeerCases = {"philosophers3_broken", "buffer2_broken",
                                            "philosophers3"};

#ifdef BOBBIN_RELACY_PEER
const bool HavePeer = true;
#else
const bool HavePeer = false;
#endif

// Most schedules a row cycles through: a menu choice has thousands of
// choice points, and the row wants the rate, not all of them.
constexpr size_t MostSchedules = 256;

// FirstSchedules() is the schedule without preemptions and, spread evenly
// over its choice points, up to MostSchedules - 1 of those with one.
static std::vector<explore::Schedule> FirstSchedules(const explore::Target &target) {
    // The choice points are known only by running the target, so one run without preemptions
    // records them first.
    explore::Outcome plain = explore::RunSchedule(target, explore::Schedule{0, {}}, {});
    // This entry is there even for a target with no choice points, so the result is never empty;
    // the callers' modulo and middle index rely on that.
    std::vector<explore::Schedule> schedules{explore::Schedule{0, {}}};
    size_t points = plain.choices.size();
    size_t wanted = std::min(points, MostSchedules - 1);
    // With 1000 points, wanted is 255 and the picks are points 0, 3, 7 and so on up to 996. With
    // 255 points or fewer the index is just i, and with none the loop, and so the division, never
    // runs.
    for (size_t i = 0; i < wanted; i++)
        schedules.push_back(explore::Schedule{0, {plain.choices[i * points / wanted]}});
    return schedules;
}

// On false the row is already marked skipped, and the caller has only to return.
static bool FindOrSkip(benchmark::State &state, const std::string &name, explore::Target *target) {
    if (explore::FindTarget(name, target))
        return true;
    state.SkipWithError(("no target " + name).c_str());
    return false;
}

void SchedulesInProcess(benchmark::State &state) {
    explore::Target target;
    if (!FindOrSkip(state, ExploreTargets[state.range(0)], &target))
        return;
    std::vector<explore::Schedule> schedules = FirstSchedules(target);
    size_t next = 0;
    for (auto _ : state) {
        explore::Outcome outcome = explore::RunSchedule(target, schedules[next], {});
        benchmark::DoNotOptimize(outcome.signature);
        // Wraps to the first schedule after the last, so any iteration count works.
        next = (next + 1) % schedules.size();
    }
    state.counters["schedules_cycled"] = static_cast<double>(schedules.size());
}

void SchedulesSpawned(benchmark::State &state) {
    const std::string &name = ExploreTargets[state.range(0)];
    explore::Target target;
    if (!FindOrSkip(state, name, &target))
        return;
    std::string path;
    std::vector<std::string> argv;
    std::string input;
    std::string file;
    // A menu choice is run by the main program, which gets the name on its standard input; the
    // other targets are programs of their own that read a schedule file.
    if (target.choice > 0) {
        path = BOBBIN_EXE;
        argv = {path, "-rs", "1"};
        input = name + "\n";
    } else {
        // A schedule from the middle of those the in-process row runs.
        std::vector<explore::Schedule> schedules = FirstSchedules(target);
        const char *dir = std::getenv("TMPDIR");
        // The process id keeps two benchmark processes running at once from sharing a file.
        file = std::string(dir && *dir ? dir : "/tmp") + "/bobbin-bench-" +
               std::to_string(getpid()) + "-" + name + ".schedule";
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before any child starts. Of 256 schedules this takes index 128; of
        // one, index 0.
        std::ofstream(file) << explore::ScheduleFileText(
            explore::ScheduleFile{name, {}, schedules[schedules.size() / 2]});
        path = std::string(BOBBIN_PROGRAMS_DIR) + "/" + name;
        argv = {path, "--schedule", file};
    }
    for (auto _ : state) {
        // A broken program may fail under its schedule; the row wants it run.
        int status = 0;
        if (!SpawnAndWait(path.c_str(), argv, input, &status) ||
            !(WIFEXITED(status) || WIFSIGNALED(status))) {
            // Leaves the loop rather than the function, so that the schedule file is still
            // removed.
            state.SkipWithError((path + " did not run").c_str());
            break;
        }
    }
    if (!file.empty())
        std::remove(file.c_str());
}

void SearchToBound(benchmark::State &state) {
    const std::string &name = PeerCases[state.range(0)];
    bool broken = name.find("_broken") != std::string::npos;
    explore::Target target;
    if (!FindOrSkip(state, name, &target))
        return;
    explore::Limits limits;
    limits.maxPreemptions = 2;
    explore::Report report;
    for (auto _ : state) {
        report = explore::SearchBounded(target, {}, limits, 1, nullptr);
        // A broken program must yield a failure; a correct one must yield none and complete the
        // bound. The 2 here has to match maxPreemptions above.
        if (broken ? !report.found : report.completedBound != 2 || report.found) {
            state.SkipWithError(broken ? "the search missed the flaw"
                                       : "the search did not complete two preemptions");
            return;
        }
    }
    // Each iteration overwrites the report, so the counters describe the last search.
    state.counters["schedules"] = static_cast<double>(report.schedules);
    state.counters["runs"] = static_cast<double>(report.runs); // with those run again
    state.counters["failed"] = report.found ? 1 : 0;
    state.counters["preemptions"] = static_cast<double>(report.first.schedule.preemptions.size());
    state.counters["seconds_to_failure"] = report.first.seconds;
}

void SearchOnWorkers(benchmark::State &state) {
    explore::Target target;
    if (!FindOrSkip(state, "philosophers", &target))
        return;
    // The target and limits are the same for every argument; only the worker count differs, which
    // makes the rows comparable.
    explore::Limits limits;
    limits.maxPreemptions = 3;
    limits.runs = ScalingRuns;
    int workers = static_cast<int>(state.range(0));
    explore::Report report;
    for (auto _ : state)
        report = explore::SearchBounded(target, {}, limits, workers, nullptr);
    state.counters["runs"] = static_cast<double>(report.runs);
}

void PeerSearch(benchmark::State &state) {
#ifdef BOBBIN_RELACY_PEER
    const std::string &name = PeerCases[state.range(0)];
    bool broken = name.find("_broken") != std::string::npos;
    long bound = static_cast<long>(state.range(1));
    unsigned long long schedules = 0;
    bool failed = false;
    // The peer runs the whole batch in its own process and times it there:
    // the row is the searches alone, not the peer's start.
    while (state.KeepRunningBatch(state.max_iterations)) {
        // The batch is all the iterations, so the body runs once and passes their number on. The
        // shell sees the name unquoted, so names in PeerCases must stay plain words.
        std::string command = std::string(BOBBIN_RELACY_PEER) + " " + name + " " +
                              std::to_string(bound) + " " +
                              std::to_string(static_cast<long long>(state.max_iterations));
        FILE *peer = popen(command.c_str(), "r");
        char result[32] = "";
        double seconds = 0;
        bool read = peer && std::fscanf(peer, "%31s %llu %lf", result, &schedules, &seconds) == 3;
        // Closed even when the read failed, so the child is always waited for.
        bool exited = peer && pclose(peer) == 0;
        failed = std::string(result) != "success";
        if (!read || !exited || failed != broken) {
            state.SkipWithError(
                ("the peer's search of " + name + " went wrong: " + result).c_str());
            return;
        }
        // Counts only if the row is registered for manual time; the library divides it by the
        // iterations, so it must cover the whole batch.
        state.SetIterationTime(seconds);
    }
    state.counters["schedules"] = static_cast<double>(schedules);
    state.counters["failed"] = failed ? 1 : 0;
#else
    state.SkipWithError("the peer was not built");
#endif
}

} // namespace bench
