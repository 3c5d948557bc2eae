// misuse.cc -- explaining a program's misuse of the kernel.
#include "threads/misuse.h"

#include <cstdarg>
#include <cstdio>

#include "threads/thread.h"

namespace bobbin {

bool explainMisuse = false;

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

} // namespace bobbin
