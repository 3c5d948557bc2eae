// timeline_model_test.cc -- the timeline's recorder and model, without a
// page: a real run recorded in this process and built into lanes, each
// printed piece and traced line on the lane of the thread that wrote it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/kernel.h"
#include "threads/observe.h"
#include "threads/program.h"
#include "tools/timeline/capture.h"
#include "tools/timeline/model.h"
#include "tools/timeline/recorder.h"

namespace {

// Drawn() records one run of the raffle and builds its picture.
timeline::Timeline Drawn(const std::vector<std::string> &args) {
    timeline::Forget();
    bobbin::RunOptions options;
    options.observer = timeline::Observe;
    options.trackKernelCalls = true;
    bobbin::RunResult result = bobbin::RunProgram(args, bobbin::FindProgram("raffle"), options);
    timeline::Run &run = timeline::Recorded();
    run.out = result.out;
    return timeline::Build(run, result.err);
}

// Writer() is the thread that writes a line of the raffle: seller N is
// thread N + 2, the caller thread 1; -1 for a line no thread of it writes.
int Writer(const std::string &line) {
    if (line.rfind("Seller ", 0) == 0)
        return line[7] - '0' + 2;
    if (line.rfind("The caller ", 0) == 0)
        return 1;
    return -1;
}

// The sellers print as they hear the winner, and trace as they put their
// tickets in; the caller prints just before it wakes a seller. Under the
// random timer the turns are cut at any tick.
TEST(TimelineModel, PutsWhatEachThreadWroteOnItsOwnLane) {
    const std::vector<std::vector<std::string>> runs = {
        {"-d", "p"}, {"-rs", "3", "-d", "p"}, {"-rs", "11"}, {"-rs", "40", "-d", "p"}};
    for (const std::vector<std::string> &args : runs) {
        std::string named = args.size() > 1 ? args[0] + " " + args[1] : args[0];
        timeline::Timeline picture = Drawn(args);
        int printedLines = 0;
        for (const timeline::Printed &piece : picture.printed) {
            std::istringstream lines(piece.text);
            for (std::string line; std::getline(lines, line);) {
                if (Writer(line) < 0)
                    continue;
                EXPECT_EQ(piece.thread, Writer(line)) << named << ": " << line;
                printedLines++;
            }
        }
        EXPECT_EQ(printedLines, 4) << named; // the caller calls, each seller hears
        for (const timeline::Mark &mark : picture.marks)
            EXPECT_EQ(mark.thread, Writer(mark.text)) << named << ": " << mark.text;
        EXPECT_EQ(picture.marks.size(), 4u) << named; // three tickets in, one drawn

        // The last seller in wakes every thread waiting for the draw at once.
        int broadcasts = 0;
        for (const timeline::Step &step : picture.steps) {
            EXPECT_EQ(step.text.find(" signals "), std::string::npos) << named << ": " << step.text;
            broadcasts += step.text.find(" broadcasts to ") != std::string::npos;
        }
        EXPECT_GE(broadcasts, 1) << named;
    }
}

// ---------------------------------------------------------------- limits

// A thread that works for good: the clock runs, the run never ends.
void Spinner() {
    harness::Spawn("spinner", [](intptr_t) {
        for (;;)
            bobbin::Work(10);
    });
}

timeline::Timeline Captured(bobbin::VoidNoArgFunctionPtr setup, const timeline::Limits &limits) {
    return timeline::Capture(
        [setup](const bobbin::RunOptions &options) {
            return bobbin::RunProgram({}, setup, options);
        },
        limits);
}

TEST(TimelineLimits, ARunPastItsTickBudgetIsALivelockDrawnToThere) {
    timeline::Timeline picture = Captured(Spinner, timeline::Limits{2000, 1000000});
    EXPECT_EQ(picture.ending.failure, "livelock");
    EXPECT_EQ(picture.ending.message,
              "still running past tick 2000, #1 \"spinner\" on the processor");
    EXPECT_GT(picture.end, 2000);
    EXPECT_LE(picture.end, 2010);
    ASSERT_EQ(picture.lanes.size(), 2u);
    EXPECT_EQ(picture.lanes[1].spans.back().state, timeline::State::Running);
    EXPECT_FALSE(timeline::Recorded().cut);
}

// The cap stops the recording, not the run: the picture says how far it
// goes and how the run ended after it.
TEST(TimelineLimits, TheRecordCapKeepsNoMoreAndTheEndingSaysSo) {
    struct Case {
        bobbin::VoidNoArgFunctionPtr setup;
        const char *failure;
        const char *after;
    };
    const Case cases[] = {
        {Spinner, "livelock", "The run went on, past its budget of 5000 ticks."},
        {bobbin::FindProgram("raffle"), "", "The run went on, and the machine halted at tick "},
    };
    for (const Case &c : cases) {
        timeline::Timeline picture = Captured(c.setup, timeline::Limits{5000, 40});
        const timeline::Run &run = timeline::Recorded();
        EXPECT_TRUE(run.cut);
        EXPECT_GE(run.records.size(), 40u);
        EXPECT_LE(run.records.size(), 50u); // a few lock changes past it at most
        EXPECT_EQ(picture.ending.failure, c.failure);
        EXPECT_EQ(picture.ending.how.rfind(
                      "The recording stopped at tick " + std::to_string(run.cutAt) + ", with ", 0),
                  0u)
            << picture.ending.how;
        EXPECT_NE(picture.ending.how.find(c.after), std::string::npos) << picture.ending.how;
        EXPECT_LE(picture.end, run.cutAt);
    }
}

} // namespace
