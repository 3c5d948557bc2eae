// report.h -- a graded class written out: one JSON file a student and one
// HTML page for the class, neither holding anything that depends on time.
#pragma once

#include <string>
#include <vector>

#include "tools/grade/build.h"
#include "tools/grade/checks.h"
#include "tools/grade/submission.h"

namespace grade {

// Graded is one student's whole result.
struct Graded {
    Submission submission;
    Built built;
    std::vector<Verdict> verdicts;

    // Overall() is the student's in a word: "pass", "fail", "does not
    // compile", "error" (a tool failed, not the submission) or "empty".
    std::string Overall() const;
    // FirstFailure() is the first check that did not pass, or null.
    const grade::Verdict *FirstFailure() const;
};

// StudentJson() is a student's JSON file.
std::string StudentJson(const Graded &graded);

// ClassPage() is the class's page: a table of verdicts per check, each
// student's failures with their story, replay commands and timelines.
std::string ClassPage(const std::vector<Graded> &graded, const std::string &title);

} // namespace grade
