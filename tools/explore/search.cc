// search.cc -- bounded, random, random-priority and seed searches, and the
// shrinking of what they find.
//
// The parent hands out jobs (worker.h) and sums up their answers in the
// order of the jobs; the workers make the runs.
#include "tools/explore/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <memory>

#include "tools/explore/fresh.h"
#include "tools/explore/interrupt.h"
#include "tools/explore/typed_pool.h"
#include "tools/explore/worker.h"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A depth-first job starts from at least this many children of a kept
// schedule (each job runs its schedule once more, which is its overhead),
// and there are about ChunksWanted of them: plenty for every worker.
constexpr long FewestChildrenPerJob = 16;
constexpr long ChunksWanted = 2048;
// Random runs and seeds go out in jobs of this many.
constexpr long Batch = 256;
// How often the progress line is told.
constexpr double ProgressEvery = 0.25;

FreshRuns *witness = nullptr; // where a dead worker's last run is made again

// Interruption leaves a job made in this process when SIGINT or SIGTERM
// comes: between two runs, from the worker's heartbeat.
struct Interruption {};

// Processes() is how many processes share the memory: the workers and,
// when there are any, the parent.
int Processes(int workers) { return workers > 1 ? workers + 1 : 1; }

// Search holds what every search shares: the pool, the counts, the clock.
struct Search {
    Search(const Target &target, const Settings &settings, const Limits &limits, int workers,
           const char *name, const Progress &progress)
        : limits(limits), start(Clock::now()), progress(progress),
          shareMB(limits.memoryMB > 0 ? std::max(1L, limits.memoryMB / Processes(workers)) : 0),
          baseMB(limits.memoryMB > 0 ? PeakResidentMB() : 0),
          worker(target, settings, limits, start, shareMB),
          pool(
              workers, [this](const Job &job) { return worker.Do(job); },
              [] { return std::string(); }, {JobLine, JobOf, EncodeAnswer, DecodeAnswer}) {
        report.search = name;
        anyOrder = settings.anyOrder;
        worker.Serve(
            pool.Lines(), workers > 1 ? std::function<void()>() : [this] {
                Tell();
                if (InterruptedBy() != 0)
                    throw Interruption();
            });
        pool.JudgeDeathsBy(
            [this](const Death &death, Answer *answer) { return Judge(death, answer); });
    }

    // Judge() makes the run a worker died in again in a fresh process: one
    // that ends it the same way is the program's crash, the answer to the
    // job it died in.
    bool Judge(const Death &death, Answer *judged) {
        // A plain schedule published in an any-order search would lack its
        // handoffs.
        if (witness == nullptr || !death.known || death.words.empty() ||
            (anyOrder && death.kind != 'A'))
            return false;
        Schedule schedule = PublishedSchedule(death.kind, death.words);
        FreshVerdict fresh =
            death.kind == 'E' ? witness->RunSeed(schedule.seed) : witness->RunSchedule(schedule);
        if (!fresh.died || !EndsTheSame(fresh.status, death.status))
            return false;
        Answer answer;
        answer.runs = std::max(1L, death.runsIntoJob);
        answer.schedules = 1;
        answer.failure = Failure::Crash;
        answer.failedAt = answer.runs;
        answer.failing = schedule;
        answer.message = "the run's process was " + HowItEnded(death.status);
        if (death.kind == 'E') {
            answer.failingSeeds = 1;
            answer.someFailingSeeds = {schedule.seed};
        }
        deaths[death.job] = death.status;
        *judged = answer;
        return true;
    }

    long Cap() const { return limits.runs > 0 ? limits.runs - report.runs : 0; }

    // Tell() tells the progress, at most every ProgressEvery seconds, and
    // looks at the parent's memory as often.
    void Tell() {
        // Without a progress to tell or workers' memory to watch, nothing
        // to read the clock for.
        bool watchMemory = pool.size() > 1 && shareMB > 0;
        if (!progress && !watchMemory)
            return;
        double now = Since(start);
        if (now - lastTold < ProgressEvery)
            return;
        lastTold = now;
        if (watchMemory && PeakResidentMB() - baseMB > shareMB)
            StopBy(Stop::Memory);
        if (!progress)
            return;
        report.seconds = now;
        report.runsFinished = std::max(pool.RunsDone(), report.runs);
        MergeLines();
        progress(report, left);
    }

    void StopBy(Stop why) {
        if (report.stoppedBy == Stop::None)
            report.stoppedBy = why;
    }
    // A run that ends its process ends even a search that goes on past
    // failures: no further worker is to be lost to it.
    bool Stopped() const {
        return report.stoppedBy != Stop::None ||
               (report.found && (!keepGoing || report.first.processStatus != -1));
    }

    void FoundAt(const Answer &answer, long runsBefore) {
        report.found = true;
        report.first.schedule = answer.failing;
        report.first.failure = answer.failure;
        report.first.message = answer.message;
        report.first.runsBefore = runsBefore + answer.failedAt;
        report.first.seconds = Since(start);
        auto died = deaths.find(taking);
        if (answer.failure == Failure::Crash && died != deaths.end())
            report.first.processStatus = died->second;
    }

    // Take() sums up one answer; false when the search ends with it.
    bool Take(const Answer &answer) {
        long before = report.runs;
        report.runs += answer.runs;
        report.schedules += answer.schedules;
        for (const auto &[at, count] : answer.preemptionsAtLine)
            report.preemptionsAtLine[at] += count;
        for (const auto &[at, count] : answer.preemptionsAtLineText)
            TallyLine(at, count);
        interleavings.Merge(answer.interleavings);
        states.Merge(answer.states);
        if (answer.failure != Failure::None && !report.found && !keepGoing)
            FoundAt(answer, before);
        if (answer.ended == Ended::Time)
            StopBy(Stop::Time);
        else if (answer.ended == Ended::Memory)
            StopBy(Stop::Memory);
        else if (limits.runs > 0 && report.runs >= limits.runs)
            StopBy(Stop::Runs);
        return !Stopped();
    }

    // Each() has jobs 0 to count - 1, made by job(index, cap), run and
    // taken in order, after take(index, answer) has seen each; true when
    // every one was. A job that ran past the run limit (it was handed out
    // before the jobs ahead of it were answered) is run again, exactly to
    // the limit, so that a limited search ends the same on any number of
    // workers.
    bool Each(size_t count, const std::function<Job(size_t, long)> &job,
              const std::function<void(size_t, const Answer &)> &take, size_t ahead) {
        size_t taken = 0;
        long redo = -1;
        auto handle = [&](size_t index, const Answer &got) {
            if (limits.runs > 0 && got.runs > Cap()) {
                redo = static_cast<long>(index);
                return false;
            }
            taking = index;
            take(index, got);
            taken++;
            left = static_cast<long>(count - taken);
            bool more = Take(got);
            Tell();
            return more && !Stopped();
        };
        if (pool.size() == 1) { // in this process, interrupted between two runs
            try {
                for (size_t i = 0;
                     i < count && InterruptedBy() == 0 && handle(i, worker.Do(job(i, Cap())));)
                    i++;
            } catch (const Interruption &) {
            }
            Interrupted();
            left = -1;
            return taken == count && !Stopped();
        }
        auto answer = [&](size_t index, const Answer &got) { return handle(index, got); };
        try {
            pool.Run(
                count, [&](size_t index) { return job(index, Cap()); }, answer, ahead,
                [this] {
                    Tell();
                    return !Stopped();
                });
            if (redo >= 0) {
                size_t index = static_cast<size_t>(redo);
                pool.Run(
                    1, [&](size_t) { return job(index, Cap()); },
                    [&](size_t, const Answer &got) { return answer(index, got); }, 1);
            }
        } catch (const WorkerDied &died) {
            StopBy(Stop::WorkerDied);
            report.trouble = died.what();
        }
        Interrupted();
        left = -1;
        return taken == count && !Stopped();
    }

    void Interrupted() {
        if (InterruptedBy() != 0)
            StopBy(Stop::Interrupted);
    }

    // TallyLine() counts the preemptions at a line by the worker's own
    // text of it, which lives as long as this process: the answers of one
    // search name the same few, and a map of strings would compare them
    // at every answer. MergeLines() adds them to the report's map.
    void TallyLine(const std::string *line, long count) {
        for (auto &[at, sum] : lineTallies)
            if (at == line) {
                sum += count;
                return;
            }
        lineTallies.emplace_back(line, count);
    }
    void MergeLines() {
        for (const auto &[at, sum] : lineTallies)
            report.preemptionsAtLine[*at] += sum;
        lineTallies.clear();
    }

    Report Close() {
        MergeLines();
        pool.Finish();
        report.workersReplaced = pool.Replaced();
        // An estimate can come out a little above the truth, never above
        // the schedules run.
        report.interleavings = std::min(interleavings.Count(), report.schedules);
        report.interleavingsExact = interleavings.Exact();
        report.states = limits.countStates ? states.Count() : -1;
        report.seconds = Since(start);
        report.runsFinished = std::max(report.runsFinished, report.runs);
        return report;
    }

    Limits limits;
    Clock::time_point start;
    Progress progress;
    long shareMB;
    long baseMB; // what this process held before the search: the caller's
    Worker worker;
    TypedPool<Job, Answer> pool;
    Report report;
    DistinctCounter interleavings, states;
    bool keepGoing = false; // seeds: a failure does not end the search
    bool anyOrder = false;  // the searched model is the any-order one
    double lastTold = 0;
    long left = -1;
    std::vector<std::pair<const std::string *, long>> lineTallies; // TallyLine's
    std::map<size_t, int> deaths; // jobs answered for a run that killed its worker: how
    size_t taking = 0;            // the job whose answer is being taken
};

// ------------------------------------------------------------ bounded

// EmptySchedule() is the schedule without preemptions, of the model
// searched.
Schedule EmptySchedule(int seed, const Settings &settings) {
    Schedule schedule{seed, {}};
    schedule.anyOrder = settings.anyOrder;
    return schedule;
}

// Chunk is one depth-first job: children first to first + count - 1 of a
// kept schedule.
struct Chunk {
    size_t schedule;
    long first, count;
};

std::vector<Chunk> ChunksOf(const std::vector<long> &children) {
    long total = 0;
    for (long count : children)
        total += count;
    long size = std::max(FewestChildrenPerJob, (total + ChunksWanted - 1) / ChunksWanted);
    std::vector<Chunk> chunks;
    for (size_t i = 0; i < children.size(); i++)
        for (long first = 0; first < children[i]; first += size)
            chunks.push_back({i, first, std::min(size, children[i] - first)});
    return chunks;
}

// Level() runs each kept schedule once, as a job of its own, and builds
// the next level from their children while it stays within the limit;
// children[i] is how many schedule i has.
bool Level(Search &search, const std::vector<Schedule> &level, bool deeper,
           std::vector<Schedule> *next, std::vector<long> *children) {
    next->clear();
    children->assign(level.size(), 0);
    bool kept = true;
    return search.Each(
        level.size(), [&](size_t i, long) { return ScheduleJob('S', {}, level[i]); },
        [&](size_t i, const Answer &answer) {
            (*children)[i] = static_cast<long>(level[i].anyOrder ? answer.handoffChildren.size()
                                                                 : answer.children.size());
            if (!deeper || !kept)
                return;
            if (next->size() + static_cast<size_t>((*children)[i]) > search.limits.keptSchedules) {
                kept = false;
                next->clear();
                next->shrink_to_fit();
                return;
            }
            for (int64_t packed : answer.handoffChildren) {
                Schedule &child = next->emplace_back(level[i]);
                bobbin::UnpackPreemption(packed, &child);
            }
            for (int32_t tick : answer.children) {
                // Made to its size at once: a copy grown by one moves twice.
                Schedule &child = next->emplace_back();
                child.seed = level[i].seed;
                child.preemptions.reserve(level[i].preemptions.size() + 1);
                child.preemptions = level[i].preemptions;
                child.preemptions.push_back(tick);
            }
        },
        16);
}

bool Depth(Search &search, const std::vector<Schedule> &kept, const std::vector<Chunk> &chunks,
           int bound) {
    return search.Each(
        chunks.size(),
        [&](size_t i, long cap) {
            const Chunk &chunk = chunks[i];
            return ScheduleJob('D', {bound, cap, chunk.first, chunk.count}, kept[chunk.schedule]);
        },
        [](size_t, const Answer &) {}, 2);
}

// ------------------------------------------------------------ words

std::string Thousands(long number) {
    std::string digits = std::to_string(number < 0 ? -number : number), grouped;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            grouped += ',';
        grouped += digits[i];
    }
    return (number < 0 ? "-" : "") + grouped;
}

std::string Preemptions(int bound) {
    return std::to_string(bound) + (bound == 1 ? " preemption" : " preemptions");
}

const char *StopWords(Stop stop) {
    switch (stop) {
    case Stop::Runs:
        return "stopped by the run limit";
    case Stop::Time:
        return "stopped by the time limit";
    case Stop::Memory:
        return "stopped by the memory limit";
    case Stop::WorkerDied:
        return "stopped: workers kept dying";
    case Stop::Interrupted:
        return "interrupted";
    case Stop::None:
        break;
    }
    return "";
}

} // namespace

void WitnessDeathsIn(FreshRuns *fresh) { witness = fresh; }

std::string Searched(const Report &report) {
    std::string words;
    if (report.stoppedBy != Stop::None)
        words = std::string(StopWords(report.stoppedBy)) + " after " + Thousands(report.runs) +
                (report.runs == 1 ? " run" : " runs");
    if (report.search == "bounded") {
        if (!words.empty())
            words += "; ";
        if (report.completedBound < 0)
            return words + "not even the schedule without preemptions was run";
        return words + "every schedule with at most " + Preemptions(report.completedBound) +
               " was run (" + Thousands(report.schedulesWithinBound) + " schedules)";
    }
    if (!words.empty())
        return words;
    if (report.search == "seeds")
        return "all " + Thousands(report.runs) + " seeds were run";
    return Thousands(report.runs) + " random runs";
}

Report SearchBounded(const Target &target, const Settings &settings, const Limits &limits,
                     int workers, const Progress &progress) {
    Search search(target, settings, limits, workers, "bounded", progress);
    std::vector<Schedule> level{EmptySchedule(limits.dataSeed, settings)}, next;
    std::vector<long> children;
    std::vector<Chunk> chunks;
    bool levels = true; // the schedules of this bound are kept, each a job
    for (int bound = 0; bound <= limits.maxPreemptions; bound++) {
        search.report.bound = bound;
        long before = search.report.schedules;
        bool whole = levels ? Level(search, level, bound < limits.maxPreemptions, &next, &children)
                            : Depth(search, level, chunks, bound);
        if (!whole)
            break;
        search.report.completedBound = bound;
        search.report.schedulesWithinBound = search.report.schedules;
        if (search.report.schedules == before)
            break; // no schedule has this many preemptions
        if (levels && !next.empty()) {
            level.swap(next);
        } else if (levels) {
            levels = false;
            chunks = ChunksOf(children);
        }
    }
    return search.Close();
}

Report SearchRandom(const Target &target, const Settings &settings, const Limits &limits,
                    int workers, const Progress &progress, bool pct) {
    Search search(target, settings, limits, workers, pct ? "pct" : "random", progress);
    // The random-priority search spreads its priority changes over the
    // choice points of a run without preemptions.
    long steps = 1;
    if (pct)
        search.pool.Run(
            1,
            [&](size_t) { return ScheduleJob('C', {}, EmptySchedule(limits.dataSeed, settings)); },
            [&](size_t, const Answer &answer) {
                steps = std::max<long>(1, static_cast<long>(answer.children.size()));
                return true;
            });
    long runs = limits.runs > 0 ? limits.runs : limits.seconds > 0 ? 0 : 100000;
    size_t jobs = runs > 0 ? static_cast<size_t>((runs + Batch - 1) / Batch)
                           : std::numeric_limits<size_t>::max();
    search.Each(
        jobs,
        [&](size_t i, long cap) {
            long first = static_cast<long>(i) * Batch;
            long count = runs > 0 ? std::min(Batch, runs - first) : Batch;
            Job job{pct ? 'P' : 'R', {cap, first, count}};
            if (pct)
                job.words.insert(job.words.end(), {limits.depth, steps});
            return job;
        },
        [](size_t, const Answer &) {}, 2);
    return search.Close();
}

Report SearchSeeds(const Target &target, const Settings &settings, int workers,
                   const Progress &progress, uint64_t wantedSignature, int *seedWithSignature,
                   const Limits &limits) {
    Search search(target, settings, limits, workers, "seeds", progress);
    search.keepGoing = true;
    constexpr long Seeds = 65536;
    if (seedWithSignature != nullptr)
        *seedWithSignature = -1;
    long wanted = static_cast<long>(wantedSignature);
    search.Each(
        static_cast<size_t>(Seeds / Batch),
        [&](size_t i, long cap) {
            return Job{'E', {cap, static_cast<long>(i) * Batch, Batch, wanted}};
        },
        [&](size_t, const Answer &answer) {
            Report &report = search.report;
            report.failingSeeds += answer.failingSeeds;
            for (int seed : answer.someFailingSeeds)
                if (report.someFailingSeeds.size() < SomeFailingSeeds)
                    report.someFailingSeeds.push_back(seed);
            if (answer.failure != Failure::None && !report.found)
                search.FoundAt(answer, report.runs);
            if (seedWithSignature != nullptr && *seedWithSignature < 0)
                *seedWithSignature = answer.seedWithSignature;
        },
        2);
    return search.Close();
}

Schedule Shrink(const Target &target, const Settings &settings, const Schedule &failing,
                Failure failure, long *runs) {
    Schedule best = failing;
    auto fails = [&](const Schedule &schedule, Outcome *outcome) {
        (*runs)++;
        *outcome = RunSchedule(target, schedule, settings);
        return outcome->failure == failure;
    };
    for (bool changed = true; changed;) {
        changed = false;
        // Drop one preemption, the latest first.
        for (size_t i = best.preemptions.size(); i-- > 0;) {
            Schedule fewer = best;
            fewer.preemptions.erase(fewer.preemptions.begin() + static_cast<long>(i));
            if (fewer.anyOrder)
                fewer.handoffs.erase(fewer.handoffs.begin() + static_cast<long>(i));
            Outcome outcome;
            if (fails(fewer, &outcome)) {
                best = fewer;
                changed = true;
            }
        }
        // Move one preemption to the choice point before it: in the
        // any-order model the thread it hands to may not be ready there, so
        // its schedules are only made shorter.
        for (size_t i = 0; i < best.preemptions.size() && !best.anyOrder; i++) {
            Schedule before = best;
            before.preemptions.erase(before.preemptions.begin() + static_cast<long>(i),
                                     before.preemptions.end());
            Outcome prefix = RunSchedule(target, before, settings);
            (*runs)++;
            int32_t lower = i > 0 ? best.preemptions[i - 1] : 0;
            int32_t earlier = -1;
            for (int32_t tick : prefix.choices)
                if (tick > lower && tick < best.preemptions[i])
                    earlier = tick;
            if (earlier < 0)
                continue;
            Schedule moved = best;
            moved.preemptions[i] = earlier;
            Outcome outcome;
            if (fails(moved, &outcome)) {
                best = moved;
                changed = true;
            }
        }
    }
    return best;
}

} // namespace explore
