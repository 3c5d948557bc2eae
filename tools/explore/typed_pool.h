// typed_pool.h -- a pool whose jobs and answers are values, turned into
// text only on their way through the pipes to worker processes.
//
// Pool (pool.h) carries lines. TypedPool puts a work function of values on
// it: with worker processes, each job is written as a line by the wire's
// jobLine and read back by its jobOf in the worker, and each answer so too;
// with one worker, in this process, the work is called with the job itself
// and its answer handed on as it is: nothing is written or read.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/explore/pool.h"

namespace explore {

template <class Job, class Answer> class TypedPool {
  public:
    // Wire is how a job and an answer travel as lines.
    struct Wire {
        std::string (*jobLine)(const Job &);
        Job (*jobOf)(const std::string &);
        std::string (*answerLine)(const Answer &);
        Answer (*answerOf)(const std::string &);
    };
    // A Judge returns true, with the job's answer, when the run a worker
    // died in ends its process wherever it is made (see DeathJudge).
    using Judge = std::function<bool(const Death &death, Answer *answer)>;

    TypedPool(int workers, std::function<Answer(const Job &)> work,
              std::function<std::string()> finish, Wire wire)
        : work(std::move(work)), wire(wire),
          lines(
              workers,
              [this](const std::string &line) {
                  return this->wire.answerLine(this->work(this->wire.jobOf(line)));
              },
              std::move(finish)) {}

    TypedPool(const TypedPool &) = delete;
    TypedPool &operator=(const TypedPool &) = delete;

    // JudgeDeathsBy() sets who judges a worker's death; its answer reaches
    // Run's caller as the job's.
    void JudgeDeathsBy(Judge judge) {
        lines.JudgeDeathsBy([this, judge](const Death &death, std::string *line) {
            Answer answer;
            if (!judge(death, &answer))
                return false;
            *line = wire.answerLine(answer);
            return true;
        });
    }

    // Run() is Pool::Run with values: answer(index, answer) for each job
    // in the order of the jobs, false to stop early.
    void Run(size_t count, const std::function<Job(size_t)> &job,
             const std::function<bool(size_t, const Answer &)> &answer, size_t ahead = 16,
             const std::function<bool()> &waiting = nullptr) {
        if (lines.size() == 1) {
            for (size_t i = 0; i < count; i++)
                if (!answer(i, work(job(i))))
                    return;
            return;
        }
        lines.Run(
            count, [&](size_t index) { return wire.jobLine(job(index)); },
            [&](size_t index, const std::string &line) {
                return answer(index, wire.answerOf(line));
            },
            ahead, waiting);
    }

    std::vector<std::string> Finish() { return lines.Finish(); }
    int size() const { return lines.size(); }
    int Replaced() const { return lines.Replaced(); }
    long RunsDone() const { return lines.RunsDone(); }
    // Lines() is the pool of lines beneath, which the work tells of its runs.
    Pool *Lines() { return &lines; }

  private:
    std::function<Answer(const Job &)> work;
    Wire wire;
    Pool lines;
};

} // namespace explore
