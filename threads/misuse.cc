// misuse.cc -- explaining a program's misuse of the kernel.
#include "threads/misuse.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "threads/program.h"
#include "threads/thread.h"

namespace bobbin {

bool explainMisuse = false;

namespace {

// Set while an assertion is explained: the explanation walks the kernel's
// lists, and an assertion that fails there must not start another.
bool explaining = false;

// A run that stopped inside an explanation leaves the next one free to
// explain its own.
bool forgottenEveryRun = RebuildEveryRun([] { explaining = false; });

} // namespace

void Misuse(const char *file, int line, const char *format, ...) {
    if (!explainMisuse)
        return;
    std::fprintf(stderr, "Misuse at %s:%d: ", file, line);
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stderr, format, ap);
    va_end(ap);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string Who(Thread *thread) {
    if (thread == nullptr)
        return "nobody";
    return "#" + std::to_string(thread->getNumber()) + " \"" + thread->getName() + "\"";
}

void ExplainFailedAssertion(const char *condition) {
    if (!explainMisuse || explaining)
        return;
    explaining = true;
    std::fprintf(stderr, "ASSERT(%s) failed in %s at tick %" PRId32 "\n", condition,
                 Who(currentThread).c_str(), stats->totalTicks);
    ReportThreadsLeft(stderr);
    std::fflush(stderr);
    explaining = false;
}

void ReportThreadsLeft(std::FILE *stream) {
    // Written as it goes: a search's runs end here once each, most of them
    // with every thread finished.
    std::vector<Thread *> left = ThreadsLeft();
    if (left.empty()) {
        std::fputs("Every thread finished.\n", stream);
        return;
    }
    std::fprintf(stream, "Threads left: %zu\n", left.size());
    for (Thread *thread : left)
        std::fprintf(stream, "  %s %s\n", Who(thread).c_str(), DescribeWait(thread).c_str());
}

} // namespace bobbin
