// faulty_cases.h -- the misbehaving programs of tests/faulty/ and how a
// run of each must end inside a tool's process.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "threads/run.h"
#include "threads/utility.h"

namespace faulty {

struct Case {
    const char *program;
    bobbin::RunEnd end;
    int status;          // the run's status: what the program's own process would end with
    const char *message; // the report's message
    const char *printed; // what the run printed before its fault
};

// The limits the tests run with, small enough to reach quickly.
constexpr double RunSeconds = 0.2;
constexpr size_t HeapMegabytes = 32;

inline const Case Cases[] = {
    {"quitter", bobbin::RunEnd::Exited, 3, "exit(3) called by #1 \"quitter\"", "counted 1\n"},
    {"bailer", bobbin::RunEnd::Exited, 4, "_exit(4) called by #1 \"bailer\"", "bailing\n"},
    {"aborter", bobbin::RunEnd::Crashed, 134, "abort() called (SIGABRT) in #2 \"buyer\"", ""},
    {"thrower", bobbin::RunEnd::Exception, 134,
     "an exception escaped #1 \"taker\": std::runtime_error: the queue is empty", ""},
    {"nowhere", bobbin::RunEnd::Crashed, 139,
     "a null pointer dereferenced (SIGSEGV) in #1 \"reader\"", ""},
    {"diver", bobbin::RunEnd::StackOverflow, 134, "Stack overflow in thread \"diver\"", ""},
    {"spinner", bobbin::RunEnd::TimeLimit, 152,
     "the run did not end within 0.2 seconds of real time; #1 \"spinner\" was on the processor",
     ""},
    {"talker", bobbin::RunEnd::TimeLimit, 152,
     "the run did not end within 0.2 seconds of real time; #1 \"talker\" was on the processor",
     "waiting\n"},
    {"juggler", bobbin::RunEnd::TimeLimit, 152,
     "the run did not end within 0.2 seconds of real time; #1 \"juggler\" was on the processor",
     ""},
    {"dozer", bobbin::RunEnd::TimeLimit, 152,
     "the run did not end within 0.2 seconds of real time; #1 \"dozer\" was on the processor", ""},
    {"hoarder", bobbin::RunEnd::OutOfMemory, 134,
     "#1 \"hoarder\" took the run's heap past its limit of 32 MB", ""},
};

// TakenBySanitizers() tells whether, in a build with the sanitizers, they
// catch the fault first and end the process themselves: the null member
// access is undefined behaviour they stop at, and their allocator does not
// go through the kernel's operator new.
inline bool TakenBySanitizers(const Case &c) {
    return BOBBIN_ASAN &&
           (std::strcmp(c.program, "nowhere") == 0 || c.end == bobbin::RunEnd::OutOfMemory);
}

inline std::string NameOf(const testing::TestParamInfo<Case> &info) { return info.param.program; }

} // namespace faulty
