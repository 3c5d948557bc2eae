// kernel.h -- runs a scenario on a freshly started kernel in a child process.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/harness.h"

namespace harness {

// RunKernel() starts the kernel with the options args (as on the command
// line, without the program's name), runs body on the thread "main", then
// finishes "main"; the machine halts once nothing is left to run.
Outcome RunKernel(const std::vector<std::string> &args, const std::function<void()> &body);

} // namespace harness
