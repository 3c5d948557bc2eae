// utility.cc -- debug traces and assertions.
#include "threads/utility.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "machine/sysdep.h"
#include "threads/misuse.h"
#include "threads/observe.h"

namespace bobbin {

const char *enableFlags = "";
bool anyDebugFlag = FALSE;

void DebugInit(const char *flagList) {
    enableFlags = flagList != nullptr ? flagList : "";
    anyDebugFlag = enableFlags[0] != '\0';
}

bool DebugFlagListed(char flag) {
    // One pass for both questions: is flag listed, or is '+'?
    for (const char *c = enableFlags; *c != '\0'; c++) {
        if (*c == flag || *c == '+')
            return TRUE;
    }
    return FALSE;
}

bool DebugObserved() { return BOBBIN_OBSERVED && runContext.observeTraces; }

void DebugTrace(char flag, const char *format, ...) {
    // Most lines fit here; a longer one is formatted again into the heap.
    char line[256];
    va_list ap;
    va_start(ap, format);
    va_list again;
    va_copy(again, ap);
    int length = std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::string longer;
    const char *text = line;
    if (length >= static_cast<int>(sizeof line)) {
        longer.resize(static_cast<size_t>(length));
        std::vsnprintf(longer.data(), longer.size() + 1, format, again);
        text = longer.data();
    }
    va_end(again);
    // A format the C library cannot render gives no line at all.
    if (length < 0)
        return;

    if (DebugIsEnabled(flag)) {
        std::fwrite(text, 1, static_cast<size_t>(length), stdout);
        std::fflush(stdout);
    }
    if (flag == 'p' && BOBBIN_OBSERVED)
        NoteTrace(text);
}

void AssertionFailed(int line, const char *file, const char *condition) {
    std::fprintf(stderr, "Assertion failed: line %d, file \"%s\"\n", line, file);
    if (explainMisuse)
        ExplainFailedAssertion(condition);
    std::fflush(stderr);
    Abort();
}

} // namespace bobbin
