// build.h -- a submission built on its own against the built tree: its
// sources compiled as a program's are, then linked with the tools' cores
// into its own explorer, timeline and executable.
#pragma once

#include <string>

#include "tools/grade/recipe.h"
#include "tools/grade/submission.h"

namespace grade {

// Built is a submission's build: where its tools are, or what stopped it.
struct Built {
    bool ok = false;
    std::string failedStep; // "compile alice/prog.cc", "link bobbin-explore"
    std::string log;        // the compiler's or linker's messages, capped
    double seconds = 0;
    std::string explorer, timeline, executable; // paths, once built
};

// BuildSubmission() compiles submission's sources in folder/build and
// links folder/bobbin-explore, folder/bobbin-timeline and folder/NAME,
// each step under limits; folder is absolute. Source file names in messages are as seen from
// the class folder ("alice/prog.cc").
Built BuildSubmission(const Recipe &recipe, const Submission &submission,
                      const std::string &classFolder, const std::string &folder);

// BuildPrimitives() compiles the student's lock.cc, condition.cc and
// alarm.cc (those there are) as the kernel's own files of them, and links
// them, with the kernel's own for those not there, into folder's
// bobbin-explore and bobbin-timeline, each with every program of the tree.
Built BuildPrimitives(const Recipe &recipe, const Submission &submission,
                      const std::string &classFolder, const std::string &folder);

} // namespace grade
