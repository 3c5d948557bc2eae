// explore_fixtures.h -- small programs whose schedules the explorer's tests
// know by hand. Each is a setup; a test registers it under a name of its own.
#pragma once

namespace explore_fixtures {

// Planted() is a failure behind exactly two preemptions: B asserts that the
// phase it saw is still the phase after its work. It can see phase 1 only
// if A was preempted between setting 1 and 2, and the phase can move under
// B only if B is preempted in its work.
void Planted();

// Tiny() forks one thread with nothing to do: bound K gives K + 1 schedules.
void Tiny();

} // namespace explore_fixtures
