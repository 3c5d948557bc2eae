// render.h -- bobbin-explore's reports, drawn from what a request found
// (explored.h): the text a reader takes in, and the same as JSON.
#pragma once

#include <cstdio>
#include <string>

#include "tools/explore/explored.h"
#include "tools/explore/fresh.h"
#include "tools/explore/request.h"

namespace explore {

// Thousands() is a count as a reader takes it in: "13,850".
std::string Thousands(long count);

// StoryLineText() is a line of a run's story as told: "tick 40: #2
// \"consumer\" runs", "tick 70: * the timer preempted ...", "  #1 ... waits".
std::string StoryLineText(const StoryLine &line);

// PrintStory() tells a run of schedule step by step (told, run with its
// story): every step when whole, or else the preemptions and the last steps
// before the end; then the threads left, and the run's failure.
void PrintStory(FILE *to, const Schedule &schedule, const Outcome &told, bool whole);

// The text report, in the order it is printed: the header; then a failure
// (PrintFailure and PrintTimer, or PrintCrash), or a pass (PrintPass for
// the portfolio, PrintSinglePass for one strategy), or how far an
// interrupted search got (PrintInterrupted); then the coverage.
// PrintReplaced follows the header when workers were killed from outside.
void PrintHeader(FILE *text, const Request &request, const Target &target,
                 const Searches &searched);
void PrintFailure(FILE *text, const Counterexample &example, const Told &told);
void PrintTimer(FILE *text, const TimerCheck &timer);
// PrintTimerCan() follows PrintTimer in the any-order model: whether the
// machine's own timer can make the counterexample's schedule at all.
void PrintTimerCan(FILE *text, const TimerCheck &timer, const Schedule &schedule);
void PrintCrash(FILE *text, const Counterexample &example, const Told &told);
void PrintReplaced(FILE *text, const Searches &searched);
void PrintInterrupted(FILE *text, const Request &request, const Searches &searched);
void PrintPass(FILE *text, const Searches &searched, const Settings &settings);
void PrintSinglePass(FILE *text, const Request &request, const Report &report);
void PrintCoverage(FILE *text, const Request &request, const Searches &searched);

// PrintWorkerDied() says on standard error that workers kept dying, each
// killed from outside (or by a run a fresh process did not repeat): the
// search stopped with no verdict on the program.
void PrintWorkerDied(const Target &target, const Report &part);

// PrintFirstStateLost() says on standard error why no verdict can be given
// on a program whose runs change heap memory its static initialisation
// allocated.
void PrintFirstStateLost(const Target &target, const Found &first);

// PrintNotConfirmed() says on standard error that the counterexample does
// not fail in a fresh process as it does in this one (verdict).
void PrintNotConfirmed(const Counterexample &example, const FreshVerdict &verdict);

// PrintJson() is the whole report as JSON, on standard output.
void PrintJson(const Request &request, const Target &target, const Searches &searched,
               const Counterexample &example, const Told &told);

} // namespace explore
