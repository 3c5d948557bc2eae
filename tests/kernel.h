// kernel.h -- runs a scenario on a freshly started kernel in a child process.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace harness {

// RunKernel() starts the kernel with the options args (as on the command
// line, without the program's name), runs body on the thread "main", then
// finishes "main"; the machine halts once nothing is left to run.
Outcome RunKernel(const std::vector<std::string> &args, const std::function<void()> &body);

// ExpectAssertion() checks that a run stopped on a failed assertion in file:
// the message alone on standard error, then an abort.
void ExpectAssertion(const Outcome &run, const char *file);

// Spawn() forks a kernel thread named name that runs body(arg).
void Spawn(const char *name, void (*body)(intptr_t), intptr_t arg = 0);

// Misuse is one case of a table of wrong calls, each of which must stop the
// kernel on an assertion; the label names the case, file the kernel's file
// that asserts (where the table says).
struct Misuse {
    const char *label;
    void (*body)();
    const char *file = nullptr;
};

inline void PrintTo(const Misuse &m, std::ostream *os) { *os << m.label; }

} // namespace harness
