// submission.h -- a class folder's submissions: one folder a student.
#pragma once

#include <string>
#include <vector>

namespace grade {

// Kind is what a student handed in: a program of one's own (any .cc but
// the primitives' files), or their own primitives (lock.cc, condition.cc,
// alarm.cc).
enum class Kind { Program, Primitives, Empty };

struct Submission {
    std::string name;    // the folder's name: the student
    std::string program; // name as a program's name: [A-Za-z0-9_-]
    std::string id;      // name as a C identifier, for symbols
    std::string folder;  // its absolute path
    Kind kind = Kind::Empty;
    std::vector<std::string> sources; // file names inside folder, sorted
};

// PrimitiveFiles are the file names that make a Primitives submission.
extern const char *const PrimitiveFiles[3];

// FindSubmissions() lists classFolder's submissions in name order: every
// folder in it not starting with '.'; "" or why there are none.
std::string FindSubmissions(const std::string &classFolder, std::vector<Submission> *found);

// Identifier() is name made a C identifier ("s_" first, others '_').
std::string Identifier(const std::string &name);

const char *KindName(Kind kind);

} // namespace grade
