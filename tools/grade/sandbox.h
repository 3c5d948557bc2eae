// sandbox.h -- one command of a submission's grading, run in a process
// group of its own under limits of time, memory and output, so that what
// the submission does wrong stays its own failure.
#pragma once

#include <string>
#include <vector>

namespace grade {

// Limits bound one command and every process it starts.
struct Limits {
    double seconds = 60;           // real time, then the whole group is killed
    long memoryMB = 2048;          // address space of each process
    long fileMB = 256;             // the largest file a process may write
    size_t outputBytes = 1 << 20;  // kept of standard output and of standard error, each
    bool killOnOutputLimit = true; // more output than that ends the command
};

// Ending is how a limited command ended.
enum class Ending { Exited, Signalled, TimeLimit, OutputLimit, NotStarted };

// Ran is what a limited command did.
struct Ran {
    Ending ending = Ending::NotStarted;
    int status = -1; // the exit status, or the signal's number
    std::string out, err;
    double seconds = 0;
    long maxResidentKB = 0;
    bool outputCut = false; // more was printed than was kept

    bool Succeeded() const { return ending == Ending::Exited && status == 0; }
    // Said() names the ending: "exit status 2", "killed by signal 11 (SIGSEGV)",
    // "still running after 60 s", "printed more than 1 MiB".
    std::string Said(const Limits &limits) const;
};

// RunLimited() runs argv[0] (a path) with argv in directory `directory`
// ("" for this one), its standard input empty. Output past the limit is
// dropped, and ends the command when the limits say so.
Ran RunLimited(const std::vector<std::string> &argv, const std::string &directory,
               const Limits &limits);

} // namespace grade
