// misuse.h -- telling a program of one's own what it did wrong, and where.
//
// The kernel stops a misuse (a lock released by a thread that does not
// hold it, a condition used without its lock) with an assertion, whose
// message names only the kernel's own line. For a program of one's own the
// kernel first says what was wrong, who did it and at which line of the
// program; after any failed assertion it says which condition failed, in
// which thread, when, and where every thread stands. The menu program's
// messages stay as they are.
#pragma once

#include <cstdio>
#include <string>

namespace bobbin {

class Thread;

// explainMisuse is true while a program of one's own runs.
extern bool explainMisuse;

// Misuse() writes "Misuse at FILE:LINE: " and the formatted text on
// standard error, when explainMisuse is set; the caller's assertion follows.
// Callers test explainMisuse first: what they would name (the holder of a
// lock, say) may be gone in a menu program's misuse.
void Misuse(const char *file, int line, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

// Who() is how a misuse names a thread: #N "name", or "nobody" for null.
std::string Who(Thread *thread);

// ExplainFailedAssertion() follows a failed assertion's own line on
// standard error, when explainMisuse is set, with
//   ASSERT(condition) failed in #N "name" at tick T
// and the threads left as a halt lists them. An assertion that fails
// while this explains another is left unexplained.
void ExplainFailedAssertion(const char *condition);

// ReportThreadsLeft() writes to stream how a program's halt lists the
// threads left: "Threads left: N" and a line "  #N "name" WHERE" for each,
// oldest first, or "Every thread finished." when none is.
void ReportThreadsLeft(std::FILE *stream);

} // namespace bobbin
