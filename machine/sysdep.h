// sysdep.h -- the thin layer of host services the kernel stands on.
#pragma once

#include <cstdint>

#include "machine/run_context.h"
#include "threads/utility.h"

namespace bobbin {

// CallOnUserAbort() installs nothing: a break from the keyboard gets the
// host's default handling, and func is neither kept nor called.
void CallOnUserAbort(VoidNoArgFunctionPtr func);

// Abort() ends the process at once, abnormally, with no clean-up.
[[noreturn]] void Abort();

// Exit() ends the process normally with exitCode. Output that cannot be
// written turns a normal end into a failure reported on standard error.
[[noreturn]] void Exit(int16_t exitCode);

// RandomInit() seeds the program's one pseudo-random sequence.
void RandomInit(uint16_t seed);

// Random() draws the sequence's next value: from 0 to the host's RAND_MAX.
int Random();

// SeedFromWord() reads a seed word the way the C library's atoi reads it
// (blanks, a sign, digits up to the first non-digit; none gives 0), but
// with no undefined behaviour on huge words: the value is clamped to a long,
// as the C library clamps it, and then kept to its low 16 bits.
uint16_t SeedFromWord(const char *word);

} // namespace bobbin
