// utility.cc -- debug traces and assertions.
#include "threads/utility.h"

#include <cstdarg>
#include <cstdio>

#include "machine/sysdep.h"

namespace bobbin {

const char *enableFlags = "";

void DebugInit(const char *flagList) { enableFlags = flagList != nullptr ? flagList : ""; }

bool DebugFlagListed(char flag) {
    // One pass for both questions: is flag listed, or is '+'?
    for (const char *c = enableFlags; *c != '\0'; c++) {
        if (*c == flag || *c == '+')
            return TRUE;
    }
    return FALSE;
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
