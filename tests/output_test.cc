// output_test.cc -- output that cannot be written never ends as a success:
// a full device is reported on stderr with a non-zero status, and a reader
// that has gone away ends the program as it ends other Unix tools.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace {

const char *const DiskFull = "bobbin: error writing standard output: No space left on device\n";

struct FullRun {
    const char *label;
    std::vector<std::string> args;
    const char *input;
};

void PrintTo(const FullRun &run, std::ostream *os) { *os << run.label; }

class OutputToFullDevice : public ::testing::TestWithParam<FullRun> {};

// Every way output leaves: the menu's flush, each trace's flush, the
// consumers' unflushed characters and the closing lines.
TEST_P(OutputToFullDevice, IsReportedAndFails) {
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    harness::Outcome run = harness::RunProgram(GetParam().args, GetParam().input, {full, false});
    close(full);
    EXPECT_TRUE(run.exitedWith(1)) << run.describe();
    EXPECT_EQ(run.err, DiskFull);
}

INSTANTIATE_TEST_SUITE_P(Runs, OutputToFullDevice,
                         ::testing::Values(FullRun{"invalid_choice", {}, "5\n"},
                                           FullRun{"consumers", {"-rs", "7"}, "1\n"},
                                           FullRun{"traced_bridge", {"-rs", "7", "-d", "p"}, "4\n"},
                                           FullRun{"every_trace", {"-rs", "7", "-d", "+"}, "2\n"}),
                         [](const ::testing::TestParamInfo<FullRun> &info) {
                             return info.param.label;
                         });

// ClosedPipe() is the writing end of a pipe whose reader has gone.
int ClosedPipe() {
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    close(ends[0]);
    return ends[1];
}

TEST(OutputToClosedPipe, EndsQuietlyBySigpipe) {
    int pipeEnd = ClosedPipe();
    ASSERT_GE(pipeEnd, 0);
    harness::Outcome run = harness::RunProgram({"-rs", "7", "-d", "p"}, "4\n", {pipeEnd, false});
    close(pipeEnd);
    EXPECT_TRUE(run.killedBy(SIGPIPE)) << run.describe();
    EXPECT_EQ(run.err, "");
}

TEST(OutputToClosedPipe, WithSigpipeIgnoredIsReportedAndFails) {
    int pipeEnd = ClosedPipe();
    ASSERT_GE(pipeEnd, 0);
    harness::Outcome run = harness::RunProgram({"-rs", "7", "-d", "p"}, "4\n", {pipeEnd, true});
    close(pipeEnd);
    EXPECT_TRUE(run.exitedWith(1)) << run.describe();
    EXPECT_EQ(run.err, "bobbin: error writing standard output: Broken pipe\n");
}

} // namespace
