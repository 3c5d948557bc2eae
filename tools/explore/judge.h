// judge.h -- how a finished run is judged: a menu choice by the trace
// checker's rules for it, a program of one's own by its assertions and end
// checks; either by a run that never ended.
#pragma once

#include <cstdint>
#include <string>

#include "threads/run.h"
#include "tools/explore/trial.h"

namespace explore {

// RuleVerdict() is the trace checker's verdict on a run of menu choice
// `choice`: empty when the run kept every rule.
std::string RuleVerdict(int choice, const bobbin::RunResult &run);

// JudgeOutcome() names in outcome what failed in its finished run, if
// anything did, and a deadlock the halt found already stands. A run out of
// ticks is told by the thread last dispatched, lastDispatched and its name.
void JudgeOutcome(const Target &target, Outcome &outcome, int32_t tickBudget,
                  int32_t lastDispatched, const std::string &lastDispatchedName);

} // namespace explore
