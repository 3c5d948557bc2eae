// capture.cc -- a run recorded, and its picture told which limit it met.
#include "tools/timeline/capture.h"

#include "threads/observe.h"
#include "threads/thread.h"
#include "tools/timeline/recorder.h"

namespace timeline {

namespace {

// OnProcessor() names the thread the last record saw on the processor.
std::string OnProcessor(const Run &run) {
    // Without a record, or with nobody on the processor, the empty string lets the livelock
    // message end right after the tick number.
    if (run.records.empty() || run.records.back().running < 0)
        return "";
    int32_t running = run.records.back().running;
    // A number past the recorded threads still gets printed, only with an empty name: 7 of 5
    // threads gives `, #7 "" on the processor`.
    std::string name = static_cast<size_t>(running) < run.threads.size()
                           ? run.threads[static_cast<size_t>(running)].name
                           : "";
    return ", #" + std::to_string(running) + " \"" + name + "\" on the processor";
}

// TellCut() says where the recording stopped and how the run ended after.
void TellCut(const Run &run, const bobbin::RunResult &result, const Limits &limits,
             Ending &ending) {
    // Each case supplies only the tail of the sentence built below. A halt also clears the failure
    // and message, since a run that went on to halt has not failed; the other ends keep what
    // Picture() put there.
    std::string after;
    switch (result.end) {
    case bobbin::RunEnd::Halted:
        ending.failure = "";
        ending.message = "";
        after = "and the machine halted at tick " + std::to_string(result.ticks);
        break;
    case bobbin::RunEnd::AssertionFailed:
        after = "where an assertion failed, at tick " + std::to_string(result.ticks);
        break;
    case bobbin::RunEnd::OutOfTicks:
        after = "past its budget of " + std::to_string(limits.tickBudget) + " ticks";
        break;
    default: // the program ended its run by its fault
        after = std::string("where it ended by ") + bobbin::RunEndName(result.end) + " (" +
                result.message + "), at tick " + std::to_string(result.ticks);
        break;
    }
    ending.how = "The recording stopped at tick " + std::to_string(run.cutAt) + ", with " +
                 std::to_string(run.records.size()) + " records (its cap is " +
                 std::to_string(limits.recordCap) + "): the picture ends there. The run went on, " +
                 after + ".";
}

} // namespace

void StartRecording(const Limits &limits) {
    // The recording is shared, so the last run's records must go before the next run adds its own.
    Forget();
    LimitRecords(limits.recordCap);
}

Timeline Picture(const bobbin::RunResult &result, const Limits &limits) {
    Run &run = Recorded();
    // Build() cuts the output into pieces by the byte counts in the records, so the text has to be
    // in place before it is called.
    run.out = result.out;
    NameEntries(run);
    Timeline picture = Build(run, result.err);
    // Build() judges by the records and the error text alone; result knows the true end, so it
    // overrides the failure and message here.
    if (result.end == bobbin::RunEnd::OutOfTicks) {
        picture.ending.failure = "livelock";
        picture.ending.message =
            "still running past tick " + std::to_string(limits.tickBudget) + OnProcessor(run);
    }
    // A null name means the end is not a fault of this kind, and the ending stays as it stands.
    if (const char *fault = bobbin::RunEndName(result.end)) {
        // The program ended its run by its own fault.
        picture.ending.failure = fault;
        picture.ending.message = result.message;
        picture.ending.how = "The run ended at tick " + std::to_string(picture.end) + " by " +
                             fault + ": " + result.message + ".";
    }
    // This comes last because TellCut() replaces the explanation written by Build() or by the
    // fault branch above.
    if (run.cut)
        TellCut(run, result, limits, picture.ending);
    return picture;
}

Timeline Capture(const Runner &run, const Limits &limits) {
    // The recorder must be ready before run() starts, as Observe is called while the run goes on.
    StartRecording(limits);
    bobbin::RunOptions options;
    options.observer = Observe;
    options.trackKernelCalls = true;
    options.tickBudget = limits.tickBudget;
    options.runSeconds = limits.runSeconds;
    options.heapBytes = limits.heapBytes;
    bobbin::RunResult result = run(options);
    return Picture(result, limits);
}

} // namespace timeline
