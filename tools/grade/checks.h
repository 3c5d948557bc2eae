// checks.h -- the teacher's checks, read from a folder of their own, and
// each one's verdict on a built submission.
//
// A checks file has one check a line, tab-separated: its name, what it
// checks, then how: "run" (the submission's executable alone, without
// -rs, as its own process) or "explore ARGUMENTS..." (its explorer on its
// program with those arguments, which should bound the search by runs, not
// seconds, so that a verdict never depends on the machine's speed).
// Lines starting with '#' and empty lines are skipped.
#pragma once

#include <string>
#include <vector>

#include "tools/grade/build.h"
#include "tools/grade/sandbox.h"

namespace grade {

struct Check {
    std::string name, what;
    std::vector<std::string> how; // "run", or "explore" and its arguments
    std::string program;          // what the explorer runs: "" for the submission's own
    std::string group;            // of a primitives' check: "locks", "alarm", ...
    // What a correct submission gives: "pass" (no failure in the search) or
    // "refused" (the run fails with an assertion in the thread "intruder",
    // which the check makes misuse the kernel).
    std::string expect = "pass";
};

// LoadChecks() reads a checks file into *checks: "" or what is wrong, with
// the line's number.
std::string LoadChecks(const std::string &path, std::vector<Check> *checks);

// LoadPrimitiveChecks() reads the locks assignment's checks file: a check
// a line, tab-separated, its name, group, program, what a correct kernel
// gives ("pass" or "refused"), the explorer's arguments and what it checks.
std::string LoadPrimitiveChecks(const std::string &path, std::vector<Check> *checks);

// Verdict is one check's result on one submission. Nothing in it depends
// on time, but a limit of real time reached.
struct Verdict {
    std::string name, what;
    std::string outcome = "not run";        // "pass", "fail", "error" (of the tools), "not run"
    std::string failure;                    // the kind: "deadlock", "end check", "time limit", ...
    std::string message;                    // the failure's one line
    std::string detail;                     // its story, or the run's last output
    std::string searched;                   // what a pass covered
    std::string schedule;                   // the counterexample, "seed 0: 80"
    std::string scheduleFile, timelineFile; // relative to the results folder
    std::string replay, replayProgram, drawTimeline; // commands, from the results folder
};

// Grading is what a check is run with: where the submission's tools are,
// the results folder and the submission's folder inside it (relative), and
// the explorer's workers.
struct Grading {
    const Built &built;
    std::string results, folder, program;
    int workers = 2;
};

// RunCheck() gives check's verdict on a built submission.
Verdict RunCheck(const Check &check, const Grading &grading);

// The limits every check runs under.
Limits CheckLimits();

} // namespace grade
