// pool.h -- worker processes that run jobs and send back one line each.
//
// The kernel is one set of globals per process, so the explorer uses every
// core by forking workers, each of which runs its jobs inside itself one
// after another. A job and its answer are each one line of text; the pool
// keeps every worker a few jobs ahead and hands the answers back in the
// order of the jobs, so a search comes out the same however the work was
// shared.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace explore {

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

    // Run() has the workers do jobs and calls answer(index, line) for each
    // in the order of jobs; answer returns false to stop early (the jobs
    // already handed out are still awaited, their answers dropped).
    void Run(const std::vector<std::string> &jobs,
             const std::function<bool(size_t, const std::string &)> &answer);

    // Finish() ends the workers and returns each one's finish() answer.
    std::vector<std::string> Finish();

    int size() const { return inProcess ? 1 : static_cast<int>(workers.size()); }

  private:
    struct Worker {
        int pid;
        int toWorker;
        int fromWorker;
        std::string pending; // what has come back, not yet a whole line
    };
    std::vector<Worker> workers;
    std::function<std::string(const std::string &)> work; // for a pool of one
    std::function<std::string()> finish;
    bool inProcess = false;
    bool finished = false;
};

// EscapeLine() and UnescapeLine() carry any text on one line.
std::string EscapeLine(const std::string &text);
std::string UnescapeLine(const std::string &line);

} // namespace explore
