// pool.h -- worker processes that run jobs and send back one line each.
//
// The kernel is one set of globals per process, so the explorer uses every
// core by forking workers, each of which runs its jobs inside itself one
// after another. A job and its answer are each one line of text; the pool
// keeps every worker a few jobs ahead and hands the answers back in the
// order of the jobs, so a search comes out the same however the work was
// shared. Jobs are made only as they are handed out, so a search of any
// length holds no more of them than the workers are ahead by.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace explore {

// WorkerDied is thrown by Run when a worker ends without answering: killed
// by the system for its memory, say.
struct WorkerDied : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Pool {
  public:
    // Pool() forks `workers` processes that answer each job with work(job),
    // which must be one line without its newline; finish() runs in each
    // worker before it ends and its answer is collected by Finish. With one
    // worker the jobs run in this process instead: no fork, no pipe.
    Pool(int workers, std::function<std::string(const std::string &)> work,
         std::function<std::string()> finish);
    ~Pool();

    Pool(const Pool &) = delete;
    Pool &operator=(const Pool &) = delete;

    // Run() has the workers do job(0) to job(count - 1), each made when it
    // is handed out, with at most `ahead` jobs given to a worker at a time,
    // and calls answer(index, line) for each in the order of the jobs;
    // answer returns false to stop early (the jobs already handed out are
    // still awaited, their answers dropped). While it waits, waiting() is
    // called every tenth of a second or so; it too returns false to stop.
    void Run(size_t count, const std::function<std::string(size_t)> &job,
             const std::function<bool(size_t, const std::string &)> &answer, size_t ahead = 16,
             const std::function<bool()> &waiting = nullptr);

    // Finish() ends the workers and returns each one's finish() answer (an
    // empty one for a worker that died).
    std::vector<std::string> Finish();

    int size() const { return inProcess ? 1 : static_cast<int>(workers.size()); }

    // CountRun() is called by the work, in its worker, after each run;
    // RunsDone() is the sum over every worker, for a progress line.
    void CountRun() { runsDone[slot].value.fetch_add(1, std::memory_order_relaxed); }
    long RunsDone() const;

  private:
    struct Worker {
        int pid;
        int toWorker;
        int fromWorker;
        std::string pending; // what has come back, not yet a whole line
        bool alive;
    };
    // Counter is one worker's count of runs, on a cache line of its own in
    // memory the workers share with this process.
    struct alignas(64) Counter {
        std::atomic<long> value;
    };
    void Reap(Worker &worker);
    [[noreturn]] void Died(Worker &worker);

    std::vector<Worker> workers;
    std::function<std::string(const std::string &)> work; // for a pool of one
    std::function<std::string()> finish;
    bool inProcess = false;
    bool finished = false;
    Counter *runsDone = nullptr;
    size_t counters = 0;
    size_t slot = 0; // in a worker, its counter
};

// EscapeLine() and UnescapeLine() carry any text on one line.
std::string EscapeLine(const std::string &text);
std::string UnescapeLine(const std::string &line);

} // namespace explore
