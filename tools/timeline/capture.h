// capture.h -- one run recorded within limits. Past its tick budget a run
// is a livelock and stops; past the cap on records the recorder keeps
// nothing more, so that no run, however busy, makes a picture larger than
// the cap allows. The picture says which limit a run met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "threads/run.h"
#include "tools/timeline/model.h"

namespace timeline {

struct Limits {
    int32_t tickBudget = 100000;        // the explorer's: a run past it is a livelock
    size_t recordCap = 250000;          // a few hundred bytes of page each, at most
    double runSeconds = 5;              // a run past this much real time ends ("time limit")
    size_t heapBytes = size_t{1} << 30; // a run holding more heap ends ("out of memory")
};

// Runner makes the run, with the options it is given (the tick budget).
using Runner = std::function<bobbin::RunResult(const bobbin::RunOptions &)>;

// Capture() records the run that run makes under limits and draws it.
Timeline Capture(const Runner &run, const Limits &limits);

// StartRecording() readies the recorder for a run under limits;
// Picture() draws what it kept of the run that ended as result says.
// Capture() is the two around a run; a host that installs the observer
// itself (a schedule's replay) calls them around its own.
void StartRecording(const Limits &limits);
Timeline Picture(const bobbin::RunResult &result, const Limits &limits);

} // namespace timeline
