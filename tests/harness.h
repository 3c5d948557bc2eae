// harness.h -- runs a kernel scenario or the program in a child process.
//
// The kernel is one global instance per process and ends the process when
// the machine halts, so every scenario gets a process of its own: the child
// runs it with standard input, output and error redirected to files, and the
// parent collects all three and the way the child ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/tracecheck/trace_check.h"

namespace harness {

struct Outcome {
    int waitStatus = 0; // as waitpid reports it
    std::string out;
    std::string err;

    bool exitedWith(int code) const;
    bool killedBy(int signal) const;
    // describe() says how the child ended, for failure messages.
    std::string describe() const;
    // shown() is what the child showed, as the trace checker reads a run.
    tracecheck::RunText shown() const;
};

// PrintedBeforeEnding() checks that a run ended as every normal run ends:
// exit status 0 and the closing lines at the very end of its output, with
// tick counts that add up. It returns what the run printed before those
// lines (all of its output when they are missing).
std::string PrintedBeforeEnding(const Outcome &run);

// RunScenario() runs body in a child process with input as its standard
// input. A body that returns ends the child with status 0 after flushing.
Outcome RunScenario(const std::function<void()> &body, const std::string &input = "");

// SpawnOptions changes how RunProgram starts the program: stdoutFd, when
// set, is the caller's descriptor (a pipe, /dev/full) for its standard
// output, and the outcome's out stays empty; ignoreSigpipe has it inherit
// an ignored SIGPIPE instead of the default action.
struct SpawnOptions {
    int stdoutFd = -1;
    bool ignoreSigpipe = false;
};

// RunProgram() runs the built program with args (not counting its name).
Outcome RunProgram(const std::vector<std::string> &args, const std::string &input = "",
                   const SpawnOptions &options = {});

// RunCommand() runs command[0], looked up in PATH, with command as its words.
Outcome RunCommand(const std::vector<std::string> &command, const std::string &input = "",
                   const SpawnOptions &options = {});

// RunTargetCommand() runs command[0], a program built for the target, as
// RunCommand does: through the emulator in a cross build.
Outcome RunTargetCommand(const std::vector<std::string> &command, const std::string &input = "",
                         const SpawnOptions &options = {});

// Argv builds a NUL-terminated argument vector that lives as long as it does.
class Argv {
  public:
    explicit Argv(std::vector<std::string> words);
    int argc() const { return static_cast<int>(words.size()); }
    char **argv() { return pointers.data(); }

  private:
    std::vector<std::string> words;
    std::vector<char *> pointers;
};

// The menu and the closing lines, as the trace checker knows them.
using tracecheck::Ending;
using tracecheck::FindEnding;
using tracecheck::Menu;
using tracecheck::RunEnding;

} // namespace harness
