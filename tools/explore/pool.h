// pool.h -- worker processes that run jobs and send back one line each.
//
// The kernel is one set of globals per process, so the explorer uses every
// core by forking workers, each of which runs its jobs inside itself one
// after another. A job and its answer are each one line of text; the pool
// keeps every worker a few jobs ahead and hands the answers back in the
// order of the jobs, so a search comes out the same however the work was
// shared. Jobs are made only as they are handed out, so a search of any
// length holds no more of them than the workers are ahead by.
//
// Before each run a worker publishes what it is about to run in memory it
// shares with the parent, so that when it dies the parent knows the run it
// died in: the pool has that run judged, and either answers the job with
// what the judge makes of it (the program's run killed its process) or
// forks a new worker in the dead one's place and hands it the same jobs
// again (the worker was killed from outside), so that the search ends as
// it would have without the loss.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace explore {

// WorkerDied is thrown by Run when workers keep dying: more than a few
// replaced in a short time, or one that cannot be replaced.
struct WorkerDied : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Death is what the pool saw of a worker that died before it answered.
struct Death {
    size_t job = 0;     // the job it died in
    int status = 0;     // as waitpid gave it
    bool known = false; // its last run was published whole
    char kind = 'S';    // that run: 'S' a schedule, 'A' an any-order one, 'E' a seed of the menu
                        // program's timer
    std::vector<int32_t> words; // the data seed or timer seed, then the preemptions' ticks
    long runsIntoJob = 0;       // the job's runs, the one it died in included
};

// A DeathJudge returns true, with the job's answer in *answer, when the
// run the worker died in ends its process wherever it is made; false when
// the worker was killed from outside, or that cannot be told.
using DeathJudge = std::function<bool(const Death &death, std::string *answer)>;

// HowItEnded() says in words how a process ended, from its wait status:
// "killed by signal 9 (SIGKILL)", "ended with status 3".
std::string HowItEnded(int status);

class Pool {
  public:
    // Pool() readies `workers` processes, forked at the first Run, that
    // answer each job with work(job), which must be one line without its
    // newline; finish() runs in each worker before it ends and its answer is
    // collected by Finish. With one worker the jobs run in this process
    // instead: no fork, no pipe.
    Pool(int workers, std::function<std::string(const std::string &)> work,
         std::function<std::string()> finish);
    ~Pool();

    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // JudgeDeathsBy() sets who judges a worker's death (by default none: a
    // dead worker is replaced, up to the limit of replacements).
    void JudgeDeathsBy(DeathJudge judge) { this->judge = std::move(judge); }

    // Run() has the workers do job(0) to job(count - 1), each made when it
    // is handed out, with at most `ahead` jobs given to a worker at a time,
    // and calls answer(index, line) for each in the order of the jobs;
    // answer returns false to stop early (the jobs already handed out are
    // still awaited, their answers dropped). While it waits, waiting() is
    // called every tenth of a second or so; it too returns false to stop.
    // An interrupt (interrupt.h) ends it at once, every worker killed.
    void Run(size_t count, const std::function<std::string(size_t)> &job,
             const std::function<bool(size_t, const std::string &)> &answer, size_t ahead = 16,
             const std::function<bool()> &waiting = nullptr);

    // Finish() ends the workers and returns each one's finish() answer (an
    // empty one for a worker that died).
    std::vector<std::string> Finish();

    int size() const { return inProcess ? 1 : static_cast<int>(workers.size()); }

    // Replaced() is how many workers were killed from outside and replaced.
    int Replaced() const { return replaced; }

    // CountRun() is called by the work, in its worker, after each run;
    // RunsDone() is the sum over every worker, for a progress line.
    void CountRun() { runsDone[slot].value.fetch_add(1, std::memory_order_relaxed); }
    long RunsDone() const;

    // WillRun() is called by the work, in its worker, before each run:
    // kind 'S' for a schedule, 'A' for an any-order one, 'E' for a timer
    // seed, with its words (seed, ticks; for 'A' each preemption's two
    // words). Preempting() adds a tick to it as a run decides on one.
    void WillRun(char kind, int32_t seed, const std::vector<int32_t> &ticks);
    void Preempting(int32_t tick);
    // PreemptingWords() adds two words at once: an any-order preemption,
    // packed (bobbin::PackedPreemption), its high half first.
    void PreemptingWords(int32_t high, int32_t low);

  private:
    struct Slot; // a worker's run, published in memory it shares with the parent
    struct Worker {
        int pid;
        int toWorker;
        int fromWorker;
        std::string pending; // what has come back, not yet a whole line
        bool alive;
        std::deque<std::pair<size_t, std::string>> given; // handed out, unanswered
    };
    struct Round;

    void Fork(size_t index);
    void Reap(Worker &worker);
    int Bury(Worker &worker);
    bool Lost(Round &round, size_t index);
    void Replace(Round &round, size_t index, int status);
    void KillAll();
    void Hand(Round &round, size_t index);
    void Read(Round &round, size_t index);
    Death DeathOf(size_t index, int status) const;

    std::vector<Worker> workers;
    std::function<std::string(const std::string &)> work;
    std::function<std::string()> finish;
    DeathJudge judge;
    bool inProcess = false;
    bool finished = false;
    int replaced = 0;
    std::deque<std::chrono::steady_clock::time_point> replacedAt; // the latest few
    long killAtRun = 0; // the test hook's run, in a worker's own count (0: none)
    Slot *slots = nullptr;
    std::atomic<bool> *hookFired = nullptr; // shared: the hook kills one worker only
    size_t counters = 0;
    size_t slot = 0; // in a worker, its own
    // Counter is one worker's count of runs, on a cache line of its own in
    // memory the workers share with this process.
    struct alignas(64) Counter {
        std::atomic<long> value;
    };
    Counter *runsDone = nullptr;
    size_t SharedBytes() const;
};

// EscapeLine() and UnescapeLine() carry any text on one line.
std::string EscapeLine(const std::string &text);
std::string UnescapeLine(const std::string &line);

} // namespace explore
