// main.cc -- bobbin-timeline: runs a program on the kernel and writes a
// picture of its threads over simulated time.
//
//   bobbin-timeline [-rs SEED] [-d FLAGS] CHOICE|PROGRAM -o FILE [-f html|json] [--ticks N]
//   bobbin-timeline --schedule FILE -o FILE [-f html|json] [--ticks N]
//
// A menu choice runs as the menu program runs it, with the same options; a
// program of one's own as its own executable would; a schedule file as the
// explorer replays it. The run happens inside this process, its standard
// output kept, so that what it printed is drawn where it was printed.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/number.h"
#include "threads/program.h"
#include "threads/race.h"
#include "threads/replay.h"
#include "threads/run.h"
#include "tools/explore/trial.h"
#include "tools/timeline/capture.h"
#include "tools/timeline/model.h"
#include "tools/timeline/output.h"
#include "tools/timeline/page.h"
#include "tools/timeline/recorder.h"
#include "tools/timeline/traceevents.h"

namespace {

const char *program = "bobbin-timeline";

void PrintUsage(FILE *to) {
    std::fprintf(to,
                 "usage: %s [-rs SEED] [-d FLAGS] CHOICE|PROGRAM -o FILE [-f html|json] "
                 "[--ticks N]\n"
                 "       %s --schedule FILE [--any-order] -o FILE [-f html|json] [--ticks N]\n"
                 "  CHOICE is the menu's: 1 Producers-Consumers, 2 The Elevator Simulation,\n"
                 "  3 Make Water, 4 The Bridge; PROGRAM is a program of one's own:",
                 program, program);
    for (const std::string &name : bobbin::ProgramNames())
        std::fprintf(to, " %s", name.c_str());
    std::fprintf(to,
                 "\n  --schedule draws the run of a schedule file that bobbin-explore wrote,\n"
                 "  of the model the file names; --any-order insists on that model's.\n"
                 "  The page (html, the default) or trace-event file (json) goes to FILE,\n"
                 "  written whole once the run is drawn. A run past tick N is a livelock\n"
                 "  (default %d), drawn up to there. --run-seconds S and --run-memory MB end\n"
                 "  a run past S seconds of real time (default 5) or holding more than MB of\n"
                 "  heap (default 1024).\n",
                 timeline::Limits().tickBudget);
}

// Usage() reports a wrong command line, says how to write one, and ends.
[[noreturn]] void Usage(const std::string &complaint) {
    std::fprintf(stderr, "%s: %s\n", program, complaint.c_str());
    PrintUsage(stderr);
    std::exit(2);
}

// Request is what the command line asked for.
struct Request {
    std::vector<std::string> kernelArgs; // the -d and -rs options
    const bobbin::Simulation *choice = nullptr;
    std::string programName; // a program of one's own, when no choice
    const char *schedule = nullptr;
    bool anyOrder = false; // the schedule must be of the any-order model
    const char *path = nullptr;
    bool json = false;
    std::string title;
    timeline::Limits limits;
};

// TickBudget() reads --ticks' value: a whole number of ticks, at least 1.
int32_t TickBudget(const std::string &value) {
    long ticks = 0;
    if (!bobbin::ReadNumber(value, 1, INT32_MAX, &ticks))
        Usage("--ticks needs a number of ticks from 1 to " + std::to_string(INT32_MAX) + ", not " +
              value);
    return static_cast<int32_t>(ticks);
}

// Limit() reads the value of --run-seconds or --run-memory.
void Limit(timeline::Limits &limits, const std::string &word, const char *value) {
    char *end = nullptr;
    double number = std::strtod(value, &end);
    if (end == value || *end != '\0' || !(number > 0 && number <= 1e9))
        Usage(word + " takes a positive number, not " + value);
    if (word == "--run-seconds")
        limits.runSeconds = number;
    else
        limits.heapBytes = static_cast<size_t>(number * (1 << 20));
}

// Parse() reads the command line; a wrong one ends the program in Usage.
Request Parse(int argc, char **argv) {
    Request request;
    std::string command = program;
    bool named = false;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        bool last = i + 1 == argc;
        if (word == "--help" || word == "-h") {
            PrintUsage(stdout);
            std::exit(0);
        } else if (word == "-d" || word == "-rs") {
            // As the menu program reads them: "-d" alone at the end means
            // every flag; "-rs" needs its seed.
            if (word == "-rs" && last)
                Usage("-rs needs a seed");
            request.kernelArgs.push_back(word);
            command += " " + word;
            if (!last) {
                request.kernelArgs.push_back(argv[++i]);
                command += std::string(" ") + argv[i];
            }
        } else if (word == "--any-order") {
            request.anyOrder = true;
        } else if (word == "--run-seconds" || word == "--run-memory") {
            if (last)
                Usage(word + " needs a value");
            Limit(request.limits, word, argv[++i]);
        } else if (word == "-o" || word == "-f" || word == "--schedule" || word == "--ticks") {
            if (last)
                Usage(word + " needs a value");
            std::string value = argv[++i];
            if (word == "-o")
                request.path = argv[i];
            else if (word == "--schedule")
                request.schedule = argv[i];
            else if (word == "--ticks")
                request.limits.tickBudget = TickBudget(value);
            else if (value == "html" || value == "json")
                request.json = value == "json";
            else
                Usage("the format is html or json, not " + value);
        } else if (!named && word.size() == 1 && bobbin::SimulationFor(word[0])) {
            request.choice = bobbin::SimulationFor(word[0]);
            named = true;
            command += " " + word;
        } else if (!named && bobbin::FindProgram(word) != nullptr) {
            request.programName = word;
            named = true;
            command += " " + word;
        } else {
            Usage("unexpected " + word);
        }
    }
    if (request.schedule != nullptr && (named || !request.kernelArgs.empty()))
        Usage("--schedule takes its program and options from the file");
    if (request.anyOrder && request.schedule == nullptr)
        Usage("--any-order draws a schedule file's run: the machine's own runs are of the plain "
              "model");
    if (!named && request.schedule == nullptr)
        Usage("no choice or program given");
    if (request.path == nullptr)
        Usage("no output file given (-o FILE)");
    request.title =
        (request.choice != nullptr ? std::string(request.choice->title) : request.programName) +
        ": " + command;
    return request;
}

// The run in progress: what was asked.
Request request;

// CannotWrite() reports that the output file could not be written, and ends.
[[noreturn]] void CannotWrite(int error) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, request.path,
                 std::strerror(error != 0 ? error : EIO));
    std::exit(EXIT_FAILURE);
}

// Write() puts the picture of the run into the output file, and says so,
// naming what failed in the run, if anything did.
void Write(const timeline::Timeline &picture) {
    std::string text = request.json ? timeline::TraceEvents(picture, request.title)
                                    : timeline::Page(picture, request.title);
    if (int error = timeline::WriteWhole(request.path, text))
        CannotWrite(error);
    std::fprintf(stderr, "%s: wrote %s, %s of %zu threads over %d ticks in %zu steps\n%s\n",
                 program, request.path, request.json ? "the trace-event file" : "the page",
                 picture.lanes.size(), picture.end, picture.steps.size(),
                 picture.ending.how.c_str());
    if (!picture.ending.failure.empty() && !picture.ending.message.empty())
        std::fprintf(stderr, "%s: %s\n", picture.ending.failure.c_str(),
                     picture.ending.message.c_str());
}

const bobbin::Simulation *chosen = nullptr;

// Chosen() is the menu program's run once the choice is read.
void Chosen() { chosen->entry(); }

// LoadSchedule() reads the schedule file and finds its program, or ends
// the tool in Usage, before anything else is touched.
void LoadSchedule(bobbin::ScheduleFile *file, explore::Target *target) {
    std::string error;
    if (!bobbin::ReadScheduleFile(request.schedule, file, &error))
        Usage(error);
    if (request.anyOrder && !file->schedule.anyOrder)
        Usage(std::string(request.schedule) +
              ": a schedule of the plain model, not of the any-order one (drop --any-order)");
    if (!explore::FindTarget(file->program, target))
        Usage(std::string(request.schedule) + ": no program " + file->program + " in " + program);
    target->flags = file->flags;
}

// Replay() runs the schedule file's run, and names in the picture what
// failed in it; the title says which schedule it was.
timeline::Timeline Replay(const bobbin::ScheduleFile &file, const explore::Target &target) {
    explore::Settings settings;
    settings.alsoObserve = timeline::Observe;
    settings.tickBudget = request.limits.tickBudget;
    settings.runSeconds = request.limits.runSeconds;
    settings.heapBytes = request.limits.heapBytes;
    timeline::StartRecording(request.limits);
    explore::Outcome outcome = explore::RunSchedule(target, file.schedule, settings);
    timeline::Timeline picture = timeline::Picture(outcome.run, request.limits);
    if (outcome.failure != explore::Failure::None) {
        picture.ending.failure = explore::FailureName(outcome.failure);
        picture.ending.message = outcome.message;
    }
    const bobbin::Simulation *simulation =
        target.choice != 0 ? bobbin::SimulationFor('0' + target.choice) : nullptr;
    request.title = (simulation != nullptr ? simulation->title : file.program) +
                    std::string(" under the schedule ") + bobbin::ScheduleString(file.schedule) +
                    " (" + request.schedule + ")";
    return picture;
}

// AddRace() draws, on the race-checking build, both accesses of the race
// that ended the run just made, if one did.
void AddRace(timeline::Timeline &picture) {
#if BOBBIN_RACES
    bobbin::RaceFound found;
    if (!bobbin::LastRace(&found))
        return;
    for (const bobbin::RaceAccess *access : {&found.before, &found.now})
        picture.races.push_back({access->tick, access->thread, access->write, access == &found.now,
                                 found.variable, access->where, access->locks});
#else
    (void)picture;
#endif
}

// Direct() runs the choice or program as it runs on its own.
timeline::Timeline Direct() {
    return timeline::Capture(
        [](const bobbin::RunOptions &options) {
            if (request.choice != nullptr) {
                chosen = request.choice;
                return bobbin::RunMachine(request.kernelArgs, Chosen, options);
            }
            return bobbin::RunProgram(request.kernelArgs, bobbin::FindProgram(request.programName),
                                      options);
        },
        request.limits);
}

} // namespace

int main(int argc, char **argv) {
    request = Parse(argc, argv);
    // Every input is read and checked first, and the output only looked at:
    // a schedule refused, or a run that fails, leaves the output file as it
    // was, and the file read may be the one written.
    bobbin::ScheduleFile file;
    explore::Target target;
    if (request.schedule != nullptr)
        LoadSchedule(&file, &target);
    if (int error = timeline::CheckOutput(request.path))
        CannotWrite(error);
    timeline::Timeline picture = request.schedule != nullptr ? Replay(file, target) : Direct();
    AddRace(picture);
    Write(picture);
    return 0;
}
