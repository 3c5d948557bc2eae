// main.cc -- bobbin-explore: find the schedule that breaks a program, shrink
// it to a minimal one, tell it step by step and keep it in a file to
// replay.
//
//   bobbin-explore PROGRAM [SEARCH] [options]
//   bobbin-explore --replay FILE
//   bobbin-explore --list
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/explore/explored.h"
#include "tools/explore/fresh.h"
#include "tools/explore/interrupt.h"
#include "tools/explore/render.h"
#include "tools/explore/request.h"
#include "tools/timeline/output.h"

#ifdef __EMSCRIPTEN__
#include "web/progress.h"
#endif

using namespace explore;

namespace {

// WriteWhole() writes a schedule file whole or not at all; false, with
// *error saying which step failed and why, when it cannot.
bool WriteWhole(const std::string &path, const std::string &text, std::string *error) {
    const char *step = "";
    int failed = timeline::WriteWhole(path, text, &step);
    if (failed != 0)
        *error = "cannot write " + path + " (" + step + ": " + std::strerror(failed) + ")";
    return failed == 0;
}

bool terminal = false;

void ShowProgress(const Report &report, long left) {
#ifdef __EMSCRIPTEN__
    ReportProgress(report.search.c_str(), report.runsFinished, report.seconds, report.bound, left);
#endif
    if (!terminal)
        return;
    double rate =
        report.seconds > 0 ? static_cast<double>(report.runsFinished) / report.seconds : 0;
    std::fprintf(stdout, "\r\033[K%s: %ld runs (%.0f runs/s)", report.search.c_str(),
                 report.runsFinished, rate);
    if (report.search == "bounded" && report.bound >= 0) {
        std::fprintf(stdout, ", searching %d preemption%s", report.bound,
                     report.bound == 1 ? "" : "s");
        if (left >= 0)
            std::fprintf(stdout, ", %ld job%s left", left, left == 1 ? "" : "s");
    } else if (report.search == "seeds") {
        std::fprintf(stdout, " of 65536 seeds");
    }
    std::fflush(stdout);
}

void EndProgress() {
    if (terminal)
        std::fputs("\r\033[K", stdout);
}

// Tell() runs schedule again with its story told.
Outcome Tell(const Target &target, const Schedule &schedule, Settings settings) {
    settings.story = true;
    return RunSchedule(target, schedule, settings);
}

int Replay(const Request &request) {
    // The file alone says which program runs and with which options.
    if (!request.program.empty() || !request.flags.empty())
        Command.Refuse("--replay takes its program and options from the schedule file");
    ScheduleFile file;
    std::string error;
    if (!bobbin::ReadScheduleFile(request.replay, &file, &error))
        Command.Refuse(error);
    Target target = TargetFor(file.program, file.flags);
    Settings settings = request.settings;
    Outcome run = RunSchedule(target, file.schedule, settings);
    // The run's own output, byte for byte; the story on standard error.
    std::fwrite(run.run.out.data(), 1, run.run.out.size(), stdout);
    std::fflush(stdout);
    std::fwrite(run.run.err.data(), 1, run.run.err.size(), stderr);
    std::fprintf(stderr, "--- bobbin-explore: the run of %s\n", target.name.c_str());
    PrintStory(stderr, file.schedule, Tell(target, file.schedule, settings), true);
    return run.failure == Failure::None ? 0 : 1;
}

// The portfolio's budget when --seconds gives none; the shorter
// counterexample's search gets what is left of it.
constexpr double DefaultBudget = 10;

Searches Search(const Request &request, const Target &target) {
    Searches searched;
    searched.budget = request.limits.seconds > 0 ? request.limits.seconds : DefaultBudget;
    Portfolio &parts = searched.parts;
    if (request.search == "portfolio") {
        parts =
            SearchPortfolio(target, request.settings, searched.budget, request.jobs, ShowProgress);
    } else {
        Report report;
        if (request.search == "bounded")
            report =
                SearchBounded(target, request.settings, request.limits, request.jobs, ShowProgress);
        else if (request.search == "seeds")
            report = SearchSeeds(target, request.settings, request.jobs, ShowProgress);
        else
            report = SearchRandom(target, request.settings, request.limits, request.jobs,
                                  ShowProgress, request.search == "pct");
        parts.parts = {report};
        parts.depths = {request.search == "pct" ? request.limits.depth : 0};
        parts.found = report.found;
        parts.seconds = report.seconds;
        parts.runs = report.runs;
    }
    EndProgress();
    return searched;
}

// BudgetLeft() is what the search left of the request's budget, at least
// a second: the shorter counterexample is worth one.
double BudgetLeft(const Searches &searched) {
    auto now = std::chrono::steady_clock::now();
    double spent = std::chrono::duration<double>(now - searched.start).count();
    return std::max(1.0, searched.budget - spent);
}

// DataSeedZeroIfSame() is the example's schedule with data seed 0 when its
// ticks fail the same way there: a random search draws a data seed for
// every run, which a program that draws nothing does not need.
Schedule DataSeedZeroIfSame(const Target &target, const Settings &settings,
                            const Counterexample &example) {
    Schedule zero{0, example.schedule.preemptions};
    if (example.schedule.seed != 0 &&
        RunSchedule(target, zero, settings).failure == example.failure)
        return zero;
    return example.schedule;
}

// MakeShort() shrinks what the search found and looks for one with fewer
// preemptions within the budget left, unless the bounded search that
// found it already ran every schedule with fewer.
Counterexample MakeShort(const Request &request, const Target &target, const Searches &searched) {
    const Report &finder = searched.Finder();
    Counterexample example;
    example.failure = finder.first.failure;
    example.schedule = finder.first.schedule;
    if (finder.search == "seeds" &&
        !ScheduleOfSeed(target, request.settings, finder.first.schedule.seed, &example.schedule)) {
        Found found;
        if (!FindSchedule(target, request.settings, example.failure, BudgetLeft(searched),
                          request.jobs, &found, &example.findRuns)) {
            example.bySeed = true;
            example.rsSeed = finder.first.schedule.seed;
            example.message = RunSeed(target, example.rsSeed, request.settings).message;
            return example;
        }
        example.schedule = found.schedule;
    }
    example.schedule = DataSeedZeroIfSame(target, request.settings, example);
    example.schedule =
        Shrink(target, request.settings, example.schedule, example.failure, &example.shrinkRuns);
    int preemptions = static_cast<int>(example.schedule.preemptions.size());
    bool knownFewest = finder.search == "bounded" && finder.completedBound >= preemptions - 1 &&
                       example.schedule.seed == request.limits.dataSeed;
    if (preemptions > 0 && !knownFewest) {
        example.shortenTried = true;
        example.shorter = Shorten(target, request.settings, example.schedule, example.failure,
                                  BudgetLeft(searched), request.jobs);
        example.schedule = example.shorter.schedule;
    }
    example.message = RunSchedule(target, example.schedule, request.settings).message;
    return example;
}

// ConfirmFresh() runs the counterexample in a fresh process; false, with
// the tool's complaint on standard error, when it does not fail there as
// here.
bool ConfirmFresh(FreshRuns &fresh, const Counterexample &example) {
    FreshVerdict verdict =
        example.bySeed ? fresh.RunSeed(example.rsSeed) : fresh.RunSchedule(example.schedule);
    if (Agrees(verdict, example.failure, example.message))
        return true;
    PrintNotConfirmed(example, verdict);
    return false;
}

// Exit statuses: no failure found, a failure found and confirmed, a
// command line refused (Command.Refuse), the tool's own fault.
constexpr int Passed = 0, Failed = 1, ToolFault = 3;

// ReportFailure() tells a confirmed counterexample and keeps it: its
// story, its schedule file, then the timer's seeds; Failed, or ToolFault
// when its file could not be written.
int ReportFailure(FILE *text, const Request &request, const Target &target,
                  const Counterexample &example, Told *told) {
    if (!example.bySeed) {
        told->story = Tell(target, example.schedule, request.settings);
        told->schedulePath = request.out.empty() ? target.name + ".schedule" : request.out;
        told->written = WriteWhole(told->schedulePath,
                                   ScheduleFileText({target.name, request.flags, example.schedule}),
                                   &told->writeError);
    }
    PrintFailure(text, example, *told);
    if (example.bySeed)
        return Failed;
    // A run that ran out of real time would take that long again under
    // every seed of the timer.
    if (request.timerCheck && InterruptedBy() == 0 && example.failure != Failure::TimeLimit) {
        told->timer = CheckTimer(target, request.settings, request.jobs, example.schedule);
        told->timerChecked = InterruptedBy() == 0; // else its seeds were not all run
        if (told->timerChecked)
            PrintTimer(text, told->timer);
    }
    return told->written ? Failed : ToolFault;
}

// ReportCrash() tells and keeps a run that ended its process, in a worker
// and again in a fresh one. It is neither shrunk nor told step by step
// here: each run of it would end this process. Failed, or ToolFault when
// its schedule file could not be written.
int ReportCrash(FILE *text, const Request &request, const Target &target, const Report &finder,
                Counterexample *example, Told *told) {
    example->failure = Failure::Crash;
    example->schedule = finder.first.schedule;
    example->message = finder.first.message;
    example->bySeed = finder.search == "seeds";
    example->rsSeed = example->bySeed ? finder.first.schedule.seed : -1;
    // Not shrunk: only a bounded search knows no fewer preemptions fail.
    example->shortenTried = true;
    example->shorter.noneBelow = finder.search == "bounded" ? finder.completedBound : -1;
    told->confirmed = true;
    if (!example->bySeed) {
        told->schedulePath = request.out.empty() ? target.name + ".schedule" : request.out;
        told->written = WriteWhole(
            told->schedulePath, ScheduleFileText({target.name, request.flags, example->schedule}),
            &told->writeError);
    }
    PrintCrash(text, *example, *told);
    return example->bySeed || told->written ? Failed : ToolFault;
}

int Explore(const Request &request) {
    Target target = TargetFor(request.program, request.flags);
    FreshRuns fresh;
    if (!fresh.Start(target, request.settings)) {
        std::fprintf(stderr, "bobbin-explore: cannot start the process for fresh runs: %s\n",
                     std::strerror(errno));
        return ToolFault;
    }
    WitnessDeathsIn(&fresh);
    CatchInterrupts();
    Searches searched = Search(request, target);
    FILE *text = request.json ? stderr : stdout;
    PrintHeader(text, request, target, searched);
    PrintReplaced(text, searched);
    Counterexample example;
    Told told;
    int status = Passed;
    const Report &last = searched.parts.parts.back();
    if (InterruptedBy() != 0) {
        PrintInterrupted(text, request, searched);
    } else if (!searched.found() && last.stoppedBy == Stop::WorkerDied) {
        PrintWorkerDied(target, last);
        status = ToolFault;
    } else if (searched.found() && searched.Finder().first.failure == Failure::FirstStateLost) {
        PrintFirstStateLost(target, searched.Finder().first);
        status = ToolFault;
    } else if (searched.found() && searched.Finder().first.processStatus != -1) {
        status = ReportCrash(text, request, target, searched.Finder(), &example, &told);
    } else if (searched.found()) {
        example = MakeShort(request, target, searched);
        told.confirmed = InterruptedBy() == 0 && ConfirmFresh(fresh, example);
        if (InterruptedBy() != 0)
            PrintInterrupted(text, request, searched);
        else if (!told.confirmed)
            status = ToolFault;
        else
            status = ReportFailure(text, request, target, example, &told);
    } else if (request.search == "portfolio") {
        PrintPass(text, searched, request.settings);
    } else {
        PrintSinglePass(text, request, searched.parts.parts[0]);
    }
    PrintCoverage(text, request, searched);
    if (request.json)
        PrintJson(request, target, searched, example, told);
    WitnessDeathsIn(nullptr);
    return InterruptedBy() != 0 ? ExitStatusOfInterrupt() : status;
}

} // namespace

int main(int argc, char **argv) {
    Request request = ParseRequest(argc, argv);
    terminal = isatty(STDOUT_FILENO) == 1 && !request.json;
    if (request.list) {
        for (const std::string &name : TargetNames())
            std::printf("%s\n", name.c_str());
        return 0;
    }
    if (!request.replay.empty())
        return Replay(request);
    if (request.program.empty())
        Command.Refuse("which program?");
    return Explore(request);
}
