// explore_fixtures.h -- small programs whose schedules the explorer's tests
// know by hand. Each is a setup; a test registers it under a name of its own.
#pragma once

#include "tools/explore/trial.h"

namespace explore_fixtures {

// Find() is the target linked in under name, failing the test when none is.
explore::Target Find(const char *name);

// Workers is how many a test's search shares its work out to.
constexpr int Workers = 3;

// Planted() is a failure behind exactly two preemptions: B asserts that the
// phase it saw is still the phase after its work. It can see phase 1 only
// if A was preempted between setting 1 and 2, and the phase can move under
// B only if B is preempted in its work.
void Planted();

// Tiny() forks one thread with nothing to do: bound K gives K + 1 schedules.
void Tiny();

} // namespace explore_fixtures
