// utility.cc -- debug traces and assertions.
#include "threads/utility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "machine/sysdep.h"

namespace bobbin {

// The flag string as the command line gave it; null until DebugInit.
static const char *enableFlags = nullptr;

void DebugInit(const char *flagList) { enableFlags = flagList; }

bool DebugIsEnabled(char flag) {
    if (enableFlags == nullptr || enableFlags[0] == '\0' || flag == '\0')
        return FALSE;
    return std::strchr(enableFlags, flag) != nullptr ||
           std::strchr(enableFlags, '+') != nullptr;
}

void DebugPrint(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vfprintf(stdout, format, ap);
    va_end(ap);
    std::fflush(stdout);
}

void AssertionFailed(int line, const char *file) {
    std::fprintf(stderr, "Assertion failed: line %d, file \"%s\"\n", line, file);
    std::fflush(stderr);
    Abort();
}

} // namespace bobbin
