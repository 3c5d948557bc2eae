// fresh.h -- runs made in a process that has made no run before.
//
// Every run of a search is made in a process that made many before it, and
// a run that leaves something behind could make the next fail, or pass,
// where a student's own process would not. So before the explorer reports
// a counterexample it runs it once more in a fresh process: a child forked
// from a process that was itself forked before any run, and that does
// nothing but fork such children.
#pragma once

#include <string>

#include "tools/explore/trial.h"

namespace explore {

// FreshVerdict is how a fresh run ended; ran is false when it could not be
// made at all, with error saying why.
struct FreshVerdict {
    bool ran = false;
    Failure failure = Failure::None;
    std::string message;
    std::string error;
    bool died = false; // the run ended its process before it answered...
    int status = 0;    // ...so (a wait status)
};

class FreshRuns {
  public:
    // Start() forks the process the fresh runs come from, keeping target and
    // settings for them; call it before this process has made any run.
    bool Start(const Target &target, const Settings &settings);
    ~FreshRuns();

    // RunSchedule() and RunSeed() run target once in a new child of that
    // process, under a schedule or under "-rs seed".
    FreshVerdict RunSchedule(const Schedule &schedule);
    FreshVerdict RunSeed(int seed);

  private:
    FreshVerdict Ask(const std::string &request);
    int pid = -1;
    int channel = -1; // a socket to it, both ways
};

// EndsTheSame() says whether two wait statuses tell the same end: the same
// signal, or the same exit status.
bool EndsTheSame(int status, int other);

// Agrees() says whether a fresh run failed as the run in this process did.
bool Agrees(const FreshVerdict &fresh, Failure failure, const std::string &message);

} // namespace explore
