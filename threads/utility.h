// utility.h -- the kernel's shared types, debug traces and assertions.
#pragma once

#include <cstdint>

// BOBBIN_ASAN is 1 in a build with AddressSanitizer, 0 otherwise: such a
// build must see the kernel's memory as it really is used.
#if defined(__SANITIZE_ADDRESS__)
#define BOBBIN_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BOBBIN_ASAN 1
#endif
#endif
#ifndef BOBBIN_ASAN
#define BOBBIN_ASAN 0
#endif

namespace bobbin {

// FALSE, TRUE: the kernel's yes/no values, spelled as the kernel spells them.
constexpr bool FALSE = false;
constexpr bool TRUE = true;

// VoidFunctionPtr is the body of a forked thread, an interrupt handler and the
// function Mapcar applies. Its argument carries a number or a pointer (the
// timer passes itself, Mapcar passes list items), so it is as wide as a
// pointer.
using VoidFunctionPtr = void (*)(intptr_t arg);
using VoidNoArgFunctionPtr = void (*)();

// DebugInit() keeps flagList (not a copy) as the set of enabled trace flags;
// "+" enables all of them.
void DebugInit(const char *flagList);

// enableFlags is the flag string DebugInit kept, never null: empty before
// it, and for a null flagList. Only DebugInit, DebugIsEnabled and
// DebugFlagListed read it.
extern const char *enableFlags;

// anyDebugFlag is TRUE when the flag string was not empty at DebugInit: the
// one test that every trace of a silent kernel makes (a byte, where the
// string costs a pointer and a byte). It is exact for every string the
// kernel is given, a command-line word or a constant that nothing writes
// to: only an empty string filled in later would be missed, while one that
// was not empty is read as it stands, even once emptied.
extern bool anyDebugFlag;

// DebugFlagListed() tells whether flag or '+' occurs in enableFlags; flag
// is not NUL.
bool DebugFlagListed(char flag);

// DebugIsEnabled() tells whether traces under flag are printed. It is
// inline because every trace asks it: with no flags, the usual case, the
// answer is one test. The flag string itself is read anew on every call
// that gets past that test.
inline bool DebugIsEnabled(char flag) {
    return __builtin_expect(anyDebugFlag, 0) && flag != '\0' && DebugFlagListed(flag);
}

// DebugObserved() tells whether an observer is installed, to which DEBUG
// also hands the simulations' lines (flag p).
bool DebugObserved();

// DebugTrace() formats one trace line once, then prints it on standard
// output and flushes that (so traces keep their order with everything else
// the kernel prints) when flag is enabled, and hands it to the observer when
// flag is p and one is installed.
void DebugTrace(char flag, const char *format, ...) __attribute__((format(printf, 2, 3)));

// AssertionFailed() reports a failed ASSERT on standard error and aborts.
// condition is the ASSERT's text, which only a program of one's own is told
// (see misuse.h): the menu program's message names the line and file alone.
[[noreturn]] void AssertionFailed(int line, const char *file, const char *condition);

} // namespace bobbin

// DEBUG(flag, format, ...) prints a trace when flag is enabled; the
// simulations' lines (flag p) also go to an installed observer, printed or
// not. The arguments are evaluated once when anyone listens and not at all
// otherwise, so a silent kernel formats nothing.
#define DEBUG(flag, ...)                                                                           \
    do {                                                                                           \
        if (__builtin_expect(::bobbin::DebugIsEnabled(flag) ||                                     \
                                 ((flag) == 'p' && ::bobbin::DebugObserved()),                     \
                             0))                                                                   \
            ::bobbin::DebugTrace(flag, __VA_ARGS__);                                               \
    } while (0)

// ASSERT(condition) stops the program when condition is false, naming the
// source line and file (and, to a program of one's own, the condition as
// written); there is no recovery.
#define ASSERT(condition)                                                                          \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::bobbin::AssertionFailed(__LINE__, __FILE__, #condition);                             \
    } while (0)
