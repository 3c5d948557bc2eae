// judge.cc -- a finished run's verdict.
#include "tools/explore/judge.h"

#include "tools/tracecheck/trace_check.h"

namespace explore {

namespace {

// WithoutEndingNewlines() is text without the newlines it ends with.
std::string WithoutEndingNewlines(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// EndChecksFailed() is every "End check failed: ..." line of a program's
// output, joined by "; ".
std::string EndChecksFailed(const std::string &out) {
    // The copy starts at the phrase itself, so anything before it on its line is dropped. A last
    // line with no newline leaves end at npos: substr() then takes the rest, and the next find()
    // from npos ends the loop.
    std::string failed;
    size_t at = 0;
    while ((at = out.find("End check failed: ", at)) != std::string::npos) {
        size_t end = out.find('\n', at);
        if (!failed.empty())
            failed += "; ";
        failed += out.substr(at, end - at);
        at = end;
    }
    return failed;
}

// FailureOf() is the failure of a run the program ended by its fault.
Failure FailureOf(bobbin::RunEnd end) {
    // Indexed by distance from RunEnd::Exited, so the entries must follow the order of RunEnd's
    // enumerators from there, and end must be one of these seven.
    constexpr Failure failures[] = {
        Failure::Exit,      Failure::Crash,       Failure::Exception, Failure::StackOverflow,
        Failure::TimeLimit, Failure::OutOfMemory, Failure::DataRace};
    return failures[static_cast<int>(end) - static_cast<int>(bobbin::RunEnd::Exited)];
}

} // namespace

std::string RuleVerdict(int choice, const bobbin::RunResult &run) {
    tracecheck::RunText text;
    text.out = run.out;
    text.err = run.err;
    // Only a halt counts as exited for the checker; RunEnd::Exited does not.
    text.exited = run.end == bobbin::RunEnd::Halted;
    text.status = run.status;
    return tracecheck::CheckRun(choice, text);
}

void JudgeOutcome(const Target &target, Outcome &outcome, int32_t tickBudget,
                  int32_t lastDispatched, const std::string &lastDispatchedName) {
    if (outcome.failure != Failure::None)
        return; // the halt found a deadlock
    const bobbin::RunResult &run = outcome.run;
    // Tested before run.end, so a lost first state outranks however the run ended.
    if (run.firstStateLost) {
        outcome.failure = Failure::FirstStateLost;
        outcome.message = WithoutEndingNewlines(bobbin::FirstStateLostMessage);
        return;
    }
    // Needs its own case before FailureOf(), whose table has no entry for Assertion.
    if (run.end == bobbin::RunEnd::AssertionFailed) {
        outcome.failure = Failure::Assertion;
        outcome.message = WithoutEndingNewlines(run.err);
        return;
    }
    if (bobbin::RunEndName(run.end) != nullptr) {
        outcome.failure = FailureOf(run.end);
        outcome.message = run.message;
        return;
    }
    if (run.end == bobbin::RunEnd::OutOfTicks) {
        outcome.failure = Failure::Livelock;
        // With a budget of 5000 and thread 3 named "main": still running past tick 5000, #3 "main"
        // on the processor.
        outcome.message = "still running past tick " + std::to_string(tickBudget) + ", #" +
                          std::to_string(lastDispatched) + " \"" + lastDispatchedName +
                          "\" on the processor";
        return;
    }
    if (target.choice != 0) {
        std::string verdict = RuleVerdict(target.choice, run);
        if (!verdict.empty()) {
            outcome.failure = Failure::Rule;
            outcome.message = verdict;
        }
        // A menu choice stops here even when it passes: its status counts only through the rules,
        // never as an end check.
        return;
    }
    // The status alone decides; the message stays empty when the output has no such line.
    if (run.status != 0) {
        outcome.failure = Failure::EndCheck;
        outcome.message = EndChecksFailed(run.out);
    }
}

} // namespace explore
