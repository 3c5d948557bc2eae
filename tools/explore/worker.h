// worker.h -- what a worker of a search does with a job, and its answer;
// each has a line of text for the pipe to a worker process.
//
// A job names some runs:
//   S seed tick...                     one schedule, answered with its children
//   C seed tick...                     the same, only to count its choice points
//   D K cap first count seed tick...   depth first below the schedule, to K
//                                      preemptions, through its children
//                                      first to first + count - 1
//   R cap first count                  random runs first to first + count - 1
//   P cap first count depth steps      random-priority runs, the same way
//   E cap first count wanted           the menu program's timer, -rs first, ...
// ("seed tick..." of an any-order schedule: AppendScheduleWords.)
// A job makes at most cap runs (0: any number), and stops early at its
// first failure (but E) or at a limit of the search. Its answer sums up
// its runs, so that the parent does no work per run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/explore/hashset.h"
#include "tools/explore/search.h"
#include "tools/explore/trial.h"

namespace explore {

class Pool;

// Ended says why a job made fewer runs than it names.
enum class Ended : char { Whole = '-', Cap = 'C', Time = 'T', Memory = 'M' };

// Answer is one job's answer.
struct Answer {
    long runs = 0;      // runs made
    long schedules = 0; // schedules searched for the first time among them
    Ended ended = Ended::Whole;
    Failure failure = Failure::None; // the first failing run, if any
    long failedAt = 0;               // its place among the runs, from 1
    Schedule failing;
    std::string message;
    std::vector<int32_t> children; // S and C: the choice points after its last preemption
    // S of an any-order schedule: its children instead, each preemption
    // packed (bobbin::PackedPreemption)
    std::vector<int64_t> handoffChildren;
    std::map<std::string, long> preemptionsAtLine;
    // More of them, by the worker's own texts of the lines (which live as
    // long as its process): those of its runs, not yet in the map above.
    std::vector<std::pair<const std::string *, long>> preemptionsAtLineText;
    long failingSeeds = 0; // E: how many failed, the first few
    std::vector<int> someFailingSeeds;
    int seedWithSignature = -1; // E: the first whose run had the wanted signature
    // The distinct interleavings and states of its searched schedules: the
    // parent merges them job by job, so that the report counts those of
    // the runs it counts, and no more.
    DistinctCounter interleavings;
    DistinctCounter states;
};

// Job is one job: its kind, a letter as above, and its numbers (E's last,
// the wanted signature, holds its 64 bits).
struct Job {
    char kind = '?';
    std::vector<long> words;
};

// AppendScheduleWords() appends a schedule's numbers to a job's: "seed
// tick...", or for an any-order schedule -1 - seed and its preemptions
// packed (bobbin::PackedPreemption). ScheduleFrom() reads them back from
// words[first] on.
void AppendScheduleWords(const Schedule &schedule, std::vector<long> *words);
Schedule ScheduleFrom(const std::vector<long> &words, size_t first);
// ScheduleInto() is ScheduleFrom into *schedule, whose lists keep their room.
void ScheduleInto(const std::vector<long> &words, size_t first, Schedule *schedule);

// PublishedWords() is an any-order schedule's preemptions as the pool's
// words, two a preemption; PublishedSchedule() is the schedule of a run a
// worker published (Death: its kind and words), whose last preemption may
// be half written.
std::vector<int32_t> PublishedWords(const Schedule &schedule);
Schedule PublishedSchedule(char kind, const std::vector<int32_t> &words);

// ScheduleJob() is a job of kind whose numbers are head, then "seed
// tick...": the S, C and D jobs.
Job ScheduleJob(char kind, std::vector<long> head, const Schedule &schedule);

// ForEachPreemptionLine() calls visit(line, count) on both of answer's
// tallies of preemptions by source line; a line may come twice.
template <class Visit> void ForEachPreemptionLine(const Answer &answer, Visit visit) {
    for (const auto &[line, count] : answer.preemptionsAtLine)
        visit(line, count);
    for (const auto &[line, count] : answer.preemptionsAtLineText)
        visit(*line, count);
}

// The lines a job and an answer travel as between processes; only the
// pool's pipes use them. TextConversions() counts every call of the four
// in this process.
std::string EncodeAnswer(const Answer &answer);
Answer DecodeAnswer(const std::string &line);
std::string JobLine(const Job &job);
Job JobOf(const std::string &line);
long TextConversions();

// SomeFailingSeeds is how many failing seeds a report names.
constexpr size_t SomeFailingSeeds = 10;

// Worker is what a worker process keeps between jobs: the limits it checks
// before every run.
class Worker {
  public:
    // memoryShareMB is how much the worker may grow past what it held
    // before its first run (0: no limit).
    Worker(const Target &target, const Settings &settings, const Limits &limits,
           std::chrono::steady_clock::time_point start, long memoryShareMB);

    // Serve() has the worker count its runs in pool; heartbeat, when set, is
    // called every tenth of a second or so between runs (a search of one
    // worker, in the explorer's own process, keeps its progress line so).
    void Serve(Pool *pool, std::function<void()> heartbeat);

    // Do() makes the runs of job.
    Answer Do(const Job &job);

  private:
    // DoSchedule() is the S job of schedule.
    Answer DoSchedule(const Schedule &schedule);
    // Run() makes one run under schedule, told to the pool first, into
    // the worker's one outcome, which the next run overwrites.
    const Outcome &Run(const Schedule &schedule);
    bool MayRun(Answer &answer, long cap);
    bool Ran(const Outcome &outcome, const Schedule &schedule, bool searched, Answer &answer);
    bool Descend(Schedule &schedule, int bound, long cap, Answer &answer);
    void Below(std::vector<long> &words, Answer &answer);
    void Randomly(bool pct, std::vector<long> &words, Answer &answer);
    void Seeds(std::vector<long> &words, Answer &answer);

    const Target &target;
    Settings settings;
    Limits limits;
    std::chrono::steady_clock::time_point deadline; // when limits.seconds is set
    long memoryShareMB;                             // 0: none
    long baseMB = -1;
    // A look at the memory costs a system call: every few runs, and while
    // the peak stands still from one look to the next, ever fewer up to
    // the most; a look that finds it grown comes back to the fewest.
    static constexpr int FewestRunsBetweenLooks = 8, MostRunsBetweenLooks = 64;
    int runsBetweenLooks = FewestRunsBetweenLooks;
    int runsSinceLook = FewestRunsBetweenLooks - 1; // the first run looks, for the base
    long lastPeakMB = -1;
    std::chrono::steady_clock::time_point lastBeat;
    Pool *pool = nullptr;
    std::function<void()> heartbeat;
    // Every run's outcome, its lists' room kept from one run to the next,
    // and an S job's schedule, the same.
    Outcome kept;
    Schedule scheduleRoom;
};

// PeakResidentMB() is the most resident memory this process has held (a
// forked worker starts from about what its parent held then).
long PeakResidentMB();

// RunSeedOf() is the seed of random run index of the search with seed
// searchSeed: the runs are the same whichever worker makes them.
uint64_t RunSeedOf(uint32_t searchSeed, long index);

} // namespace explore
