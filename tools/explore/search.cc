// search.cc -- bounded, random, random-priority and seed searches, and the
// shrinking of what they find.
#include "tools/explore/search.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "tools/explore/hashset.h"
#include "tools/explore/pool.h"

namespace explore {

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ------------------------------------------------------------ jobs and answers
//
// A job is one line: "S seed tick..." runs a schedule, "R seed runIndex
// searchSeed" a random run, "P ..." a random-priority one, "E seed" the menu
// program's timer under "-rs seed". An answer is tab-separated: failure,
// signature, the ticks it names (a schedule's children, or the schedule a
// random run made), where its preemptions fell, its message.

struct Answer {
    Failure failure = Failure::None;
    uint64_t signature = 0;
    std::vector<int32_t> ticks;
    std::vector<std::string> preemptedAt;
    std::string message;
};

std::string Line(const ChoicePoint &point) {
    if (point.file != nullptr)
        return std::string(point.file) + ":" + std::to_string(point.line);
    return point.call != nullptr ? std::string("(") + point.call + ")" : "(own code)";
}

// Numbers() appends the numbers of a space-separated list to into.
template <class Number> void Numbers(const char *text, std::vector<Number> &into) {
    char *end;
    for (long long value; (value = std::strtoll(text, &end, 10)), end != text; text = end)
        into.push_back(static_cast<Number>(value));
}

std::string Encode(const Outcome &outcome, const std::vector<int32_t> &ticks) {
    char number[32];
    std::string line = std::to_string(static_cast<int>(outcome.failure)) + '\t';
    std::snprintf(number, sizeof number, "%llx",
                  static_cast<unsigned long long>(outcome.signature));
    line += number;
    line += '\t';
    for (size_t i = 0; i < ticks.size(); i++) {
        if (i > 0)
            line += ' ';
        line += std::to_string(ticks[i]);
    }
    line += '\t';
    for (size_t i = 0; i < outcome.preempted.size(); i++) {
        if (i > 0)
            line += ' ';
        line += Line(outcome.preempted[i]);
    }
    line += '\t';
    line += EscapeLine(outcome.message);
    return line;
}

std::vector<std::string> Fields(const std::string &line, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = line.find(separator, start)) != std::string::npos; start = end + 1)
        fields.push_back(line.substr(start, end - start));
    fields.push_back(line.substr(start));
    return fields;
}

Answer Decode(const std::string &line) {
    std::vector<std::string> fields = Fields(line, '\t');
    while (fields.size() < 5)
        fields.push_back("");
    Answer answer;
    answer.failure = static_cast<Failure>(std::atoi(fields[0].c_str()));
    answer.signature = std::strtoull(fields[1].c_str(), nullptr, 16);
    Numbers(fields[2].c_str(), answer.ticks);
    std::istringstream lines(fields[3]);
    for (std::string at; lines >> at;)
        answer.preemptedAt.push_back(at);
    answer.message = UnescapeLine(fields[4]);
    return answer;
}

std::string ScheduleJob(const Schedule &schedule) {
    std::string job = "S " + std::to_string(schedule.seed);
    for (int32_t tick : schedule.preemptions)
        job += " " + std::to_string(tick);
    return job;
}

// RandomDecider preempts at each choice point with one probability per run.
struct RandomDecider : Decider {
    explicit RandomDecider(uint64_t seed) : random(seed) {
        // Probabilities from one half down to 1/256: few preemptions as
        // often as many.
        chance = 1.0 / static_cast<double>(2u << (random() % 8));
    }
    bool Preempt(int32_t, int32_t, int32_t) override {
        return std::uniform_real_distribution<double>(0, 1)(random) < chance;
    }
    std::mt19937_64 random;
    double chance;
};

// PriorityDecider gives each thread a random priority when first seen and,
// at depth - 1 random choice points among the first `steps`, drops the
// running thread's priority below every other's. A choice point preempts
// when the oldest ready thread's priority is above the running one's.
struct PriorityDecider : Decider {
    PriorityDecider(uint64_t seed, int depth, long steps) : random(seed) {
        for (int i = 1; i < depth; i++)
            changes.insert(
                static_cast<long>(random() % static_cast<uint64_t>(std::max(1L, steps))));
    }
    double PriorityOf(int32_t thread) {
        auto at = priority.find(thread);
        if (at != priority.end())
            return at->second;
        double drawn = 1 + std::uniform_real_distribution<double>(0, 1)(random);
        priority[thread] = drawn;
        return drawn;
    }
    bool Preempt(int32_t, int32_t running, int32_t oldestReady) override {
        if (changes.count(step++) != 0)
            priority[running] = -static_cast<double>(step); // below every first priority
        if (oldestReady < 0)
            return false;
        return PriorityOf(oldestReady) > PriorityOf(running);
    }
    std::mt19937_64 random;
    std::set<long> changes;
    std::map<int32_t, double> priority;
    long step = 0;
};

// Worker is what a worker process keeps between jobs: the distinct states
// its runs reached.
struct Worker {
    const Target *target;
    const Settings *settings;
    HashSet states;

    std::string Work(const std::string &job) {
        std::istringstream words(job);
        char kind;
        words >> kind;
        Outcome outcome;
        std::vector<int32_t> ticks;
        if (kind == 'S') {
            Schedule schedule;
            std::vector<long> numbers;
            Numbers(job.c_str() + 1, numbers);
            schedule.seed = numbers.empty() ? 0 : static_cast<int>(numbers[0]);
            for (size_t i = 1; i < numbers.size(); i++)
                schedule.preemptions.push_back(static_cast<int32_t>(numbers[i]));
            outcome = RunSchedule(*target, schedule, *settings);
            int32_t last = schedule.preemptions.empty() ? 0 : schedule.preemptions.back();
            for (const ChoicePoint &point : outcome.choices)
                if (point.tick > last)
                    ticks.push_back(point.tick);
        } else if (kind == 'R' || kind == 'P') {
            uint64_t runSeed;
            int dataSeed, depth;
            long steps;
            words >> runSeed >> dataSeed >> depth >> steps;
            Schedule made;
            std::unique_ptr<Decider> decider;
            if (kind == 'R')
                decider = std::make_unique<RandomDecider>(runSeed);
            else
                decider = std::make_unique<PriorityDecider>(runSeed, depth, steps);
            outcome = RunDecided(*target, dataSeed, *decider, *settings, &made);
            ticks = made.preemptions;
        } else {
            int seed;
            words >> seed;
            outcome = RunSeed(*target, seed, *settings);
        }
        for (uint64_t state : outcome.stateHashes)
            states.Insert(state);
        return Encode(outcome, ticks);
    }

    std::string Finish() {
        std::ostringstream line;
        line << std::hex;
        states.Each([&](uint64_t state) { line << state << ' '; });
        return line.str();
    }
};

// Search holds what every search shares: the pool, the counts, the clock.
struct Search {
    Search(const Target &target, const Settings &settings, int workers, const char *name)
        : worker{&target, &settings, {}},
          pool(
              workers, [this](const std::string &job) { return worker.Work(job); },
              [this] { return worker.Finish(); }),
          start(Clock::now()) {
        report.search = name;
    }

    // Count() takes one answer into the report; true if it failed.
    bool Count(const Answer &answer) {
        report.runs++;
        signatures.Insert(answer.signature);
        for (const std::string &at : answer.preemptedAt)
            report.preemptionsAtLine[at]++;
        return answer.failure != Failure::None;
    }

    void FoundAt(const Schedule &schedule, const Answer &answer) {
        report.found = true;
        report.first.schedule = schedule;
        report.first.failure = answer.failure;
        report.first.message = answer.message;
        report.first.runsBefore = report.runs;
        report.first.seconds = Since(start);
    }

    bool OutOfLimits(const Limits &limits) {
        if ((limits.runs > 0 && report.runs >= limits.runs) ||
            (limits.seconds > 0 && Since(start) >= limits.seconds)) {
            report.stoppedByLimit = true;
            return true;
        }
        return false;
    }

    Report Close() {
        HashSet states;
        for (const std::string &line : pool.Finish()) {
            const char *at = line.c_str();
            char *end;
            for (uint64_t state; (state = std::strtoull(at, &end, 16)), end != at; at = end)
                states.Insert(state);
        }
        report.states = static_cast<long>(states.size());
        report.interleavings = static_cast<long>(signatures.size());
        report.seconds = Since(start);
        return report;
    }

    Worker worker;
    Pool pool;
    Clock::time_point start;
    Report report;
    HashSet signatures;
    Clock::time_point lastProgress;
};

} // namespace

Report SearchBounded(const Target &target, const Settings &settings, const Limits &limits,
                     int workers, const Progress &progress) {
    Search search(target, settings, workers, "bounded");
    std::vector<Schedule> level{Schedule{limits.dataSeed, {}}};
    for (int bound = 0; bound <= limits.maxPreemptions && !level.empty(); bound++) {
        std::vector<std::string> jobs;
        for (const Schedule &schedule : level)
            jobs.push_back(ScheduleJob(schedule));
        std::vector<Schedule> next;
        bool stopped = false;
        search.pool.Run(jobs, [&](size_t i, const std::string &line) {
            Answer answer = Decode(line);
            if (search.Count(answer)) {
                search.FoundAt(level[i], answer);
                return false;
            }
            if (bound < limits.maxPreemptions)
                for (int32_t tick : answer.ticks) {
                    Schedule child = level[i];
                    child.preemptions.push_back(tick);
                    next.push_back(child);
                }
            if (progress && (i % 256 == 0))
                progress(search.report, static_cast<long>(level.size() - i - 1));
            if (search.OutOfLimits(limits)) {
                stopped = true;
                return false;
            }
            return true;
        });
        if (search.report.found || stopped)
            break;
        search.report.completedBound = bound;
        search.report.schedulesWithinBound = search.report.runs;
        level = std::move(next);
    }
    return search.Close();
}

Report SearchRandom(const Target &target, const Settings &settings, const Limits &limits,
                    int workers, const Progress &progress, bool pct) {
    Search search(target, settings, workers, pct ? "pct" : "random");
    // The random-priority search spreads its priority changes over the
    // choice points of a run without preemptions.
    long steps = 1;
    if (pct)
        steps = std::max<long>(
            1, static_cast<long>(
                   RunSchedule(target, Schedule{limits.dataSeed, {}}, settings).choices.size()));
    std::mt19937_64 seeds(limits.seed);
    const long batch = 4096;
    for (long first = 0;; first += batch) {
        std::vector<std::string> jobs;
        std::vector<int> dataSeeds;
        for (long i = 0; i < batch; i++) {
            uint64_t runSeed = seeds();
            int dataSeed = static_cast<int>(runSeed >> 48); // the program's draws vary too
            dataSeeds.push_back(dataSeed);
            jobs.push_back(std::string(pct ? "P " : "R ") + std::to_string(runSeed) + " " +
                           std::to_string(dataSeed) + " " + std::to_string(limits.depth) + " " +
                           std::to_string(steps));
        }
        bool stop = false;
        search.pool.Run(jobs, [&](size_t i, const std::string &line) {
            Answer answer = Decode(line);
            if (search.Count(answer)) {
                search.FoundAt(Schedule{dataSeeds[i], answer.ticks}, answer);
                stop = true;
                return false;
            }
            if (progress && i % 256 == 0)
                progress(search.report, -1);
            if (search.OutOfLimits(limits)) {
                stop = true;
                return false;
            }
            return true;
        });
        if (stop || (limits.runs == 0 && limits.seconds == 0 && search.report.runs >= 100000))
            break;
    }
    return search.Close();
}

Report SearchSeeds(const Target &target, const Settings &settings, int workers,
                   const Progress &progress, uint64_t wantedSignature, int *seedWithSignature) {
    Search search(target, settings, workers, "seeds");
    std::vector<std::string> jobs;
    for (int seed = 0; seed < 65536; seed++)
        jobs.push_back("E " + std::to_string(seed));
    if (seedWithSignature != nullptr)
        *seedWithSignature = -1;
    search.pool.Run(jobs, [&](size_t i, const std::string &line) {
        Answer answer = Decode(line);
        int seed = static_cast<int>(i);
        if (search.Count(answer)) {
            search.report.failingSeeds++;
            if (search.report.someFailingSeeds.size() < 10)
                search.report.someFailingSeeds.push_back(seed);
            if (!search.report.found)
                search.FoundAt(Schedule{seed, {}}, answer);
        }
        if (seedWithSignature != nullptr && *seedWithSignature < 0 && wantedSignature != 0 &&
            answer.signature == wantedSignature)
            *seedWithSignature = seed;
        if (progress && i % 1024 == 0)
            progress(search.report, static_cast<long>(jobs.size() - i - 1));
        return true;
    });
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
            Outcome outcome;
            if (fails(fewer, &outcome)) {
                best = fewer;
                changed = true;
            }
        }
        // Move one preemption to the choice point before it.
        for (size_t i = 0; i < best.preemptions.size(); i++) {
            Schedule before = best;
            before.preemptions.erase(before.preemptions.begin() + static_cast<long>(i),
                                     before.preemptions.end());
            Outcome prefix = RunSchedule(target, before, settings);
            (*runs)++;
            int32_t lower = i > 0 ? best.preemptions[i - 1] : 0;
            int32_t earlier = -1;
            for (const ChoicePoint &point : prefix.choices)
                if (point.tick > lower && point.tick < best.preemptions[i])
                    earlier = point.tick;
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
