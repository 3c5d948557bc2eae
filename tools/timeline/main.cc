// main.cc -- bobbin-timeline: runs a program on the kernel and writes a
// picture of its threads over simulated time.
//
//   bobbin-timeline [-rs SEED] [-d FLAGS] CHOICE|PROGRAM -o FILE [-f html|json]
//   bobbin-timeline --schedule FILE -o FILE [-f html|json]
//
// A menu choice runs as the menu program runs it, with the same options; a
// program of one's own as its own executable would; a schedule file as the
// explorer replays it. The run happens inside this process, its standard
// output kept, so that what it printed is drawn where it was printed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/program.h"
#include "threads/replay.h"
#include "threads/run.h"
#include "tools/explore/trial.h"
#include "tools/timeline/model.h"
#include "tools/timeline/page.h"
#include "tools/timeline/recorder.h"
#include "tools/timeline/traceevents.h"

namespace {

const char *program = "bobbin-timeline";

void PrintUsage(FILE *to) {
    std::fprintf(to,
                 "usage: %s [-rs SEED] [-d FLAGS] CHOICE|PROGRAM -o FILE [-f html|json]\n"
                 "       %s --schedule FILE -o FILE [-f html|json]\n"
                 "  CHOICE is the menu's: 1 Producers-Consumers, 2 The Elevator Simulation,\n"
                 "  3 Make Water, 4 The Bridge; PROGRAM is a program of one's own:",
                 program, program);
    for (const std::string &name : bobbin::ProgramNames())
        std::fprintf(to, " %s", name.c_str());
    std::fprintf(to, "\n  --schedule draws the run of a schedule file that bobbin-explore wrote.\n"
                     "  The page (html, the default) or trace-event file (json) goes to FILE.\n"
                     "  --run-seconds S and --run-memory MB end a run past S seconds of real\n"
                     "  time (default 5) or holding more than MB of heap (default 1024).\n");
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
    const char *path = nullptr;
    bool json = false;
    std::string title;
    double runSeconds = 5;
    size_t heapBytes = size_t{1} << 30;
};

// Limit() reads the value of --run-seconds or --run-memory.
void Limit(Request &request, const std::string &word, const char *value) {
    char *end = nullptr;
    double number = std::strtod(value, &end);
    if (end == value || *end != '\0' || !(number > 0 && number <= 1e9))
        Usage(word + " takes a positive number, not " + value);
    if (word == "--run-seconds")
        request.runSeconds = number;
    else
        request.heapBytes = static_cast<size_t>(number * (1 << 20));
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
        } else if (word == "--run-seconds" || word == "--run-memory") {
            if (last)
                Usage(word + " needs a value");
            Limit(request, word, argv[++i]);
        } else if (word == "-o" || word == "-f" || word == "--schedule") {
            if (last)
                Usage(word + " needs a value");
            std::string value = argv[++i];
            if (word == "-o")
                request.path = argv[i];
            else if (word == "--schedule")
                request.schedule = argv[i];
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
    if (!named && request.schedule == nullptr)
        Usage("no choice or program given");
    if (request.path == nullptr)
        Usage("no output file given (-o FILE)");
    request.title =
        (request.choice != nullptr ? std::string(request.choice->title) : request.programName) +
        ": " + command;
    return request;
}

// The run in progress: what was asked, where it goes.
Request request;
FILE *output = nullptr;

// CannotWrite() reports that the output file could not be written, and ends.
[[noreturn]] void CannotWrite(int error) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, request.path,
                 std::strerror(error != 0 ? error : EIO));
    std::exit(EXIT_FAILURE);
}

// Write() puts the picture of the run into the output file, and says so.
void Write(const timeline::Timeline &picture) {
    std::string text = request.json ? timeline::TraceEvents(picture, request.title)
                                    : timeline::Page(picture, request.title);
    errno = 0;
    bool written = std::fwrite(text.data(), 1, text.size(), output) == text.size();
    int error = errno;
    if (std::fclose(output) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written)
        CannotWrite(error);
    std::fprintf(stderr, "%s: wrote %s, %s of %zu threads over %d ticks in %zu steps\n%s\n",
                 program, request.path, request.json ? "the trace-event file" : "the page",
                 picture.lanes.size(), picture.end, picture.steps.size(),
                 picture.ending.how.c_str());
}

const bobbin::Simulation *chosen = nullptr;

// Chosen() is the menu program's run once the choice is read.
void Chosen() { chosen->entry(); }

// NameFault() says in the picture that the program ended its run by its
// own fault, when it did.
void NameFault(timeline::Timeline &picture, const bobbin::RunResult &result) {
    const char *name = bobbin::RunEndName(result.end);
    if (name == nullptr)
        return;
    picture.ending.failure = name;
    picture.ending.message = result.message;
    picture.ending.how = "The run ended at tick " + std::to_string(picture.end) + " by " + name +
                         ": " + result.message + ".";
}

// Replay() runs the schedule file's run, and names in the picture what
// failed in it; the title says which schedule it was.
timeline::Timeline Replay() {
    bobbin::ScheduleFile file;
    std::string error;
    if (!bobbin::ReadScheduleFile(request.schedule, &file, &error))
        Usage(error);
    explore::Target target;
    if (!explore::FindTarget(file.program, &target))
        Usage(std::string(request.schedule) + ": no program " + file.program + " in " + program);
    target.flags = file.flags;
    explore::Settings settings;
    settings.alsoObserve = timeline::Observe;
    settings.runSeconds = request.runSeconds;
    settings.heapBytes = request.heapBytes;
    explore::Outcome outcome = explore::RunSchedule(target, file.schedule, settings);
    timeline::Run &run = timeline::Recorded();
    run.out = outcome.run.out;
    timeline::NameEntries(run);
    timeline::Timeline picture = timeline::Build(run, outcome.run.err);
    if (outcome.failure != explore::Failure::None) {
        picture.ending.failure = explore::FailureName(outcome.failure);
        picture.ending.message = outcome.message;
    }
    NameFault(picture, outcome.run);
    const bobbin::Simulation *simulation =
        target.choice != 0 ? bobbin::SimulationFor('0' + target.choice) : nullptr;
    request.title = (simulation != nullptr ? simulation->title : file.program) +
                    std::string(" under the schedule ") + bobbin::ScheduleString(file.schedule) +
                    " (" + request.schedule + ")";
    return picture;
}

// Direct() runs the choice or program as it runs on its own.
timeline::Timeline Direct() {
    bobbin::observer = timeline::Observe;
    bobbin::trackKernelCalls = true;
    bobbin::RunResult result;
    bobbin::RunOptions options;
    options.runSeconds = request.runSeconds;
    options.heapBytes = request.heapBytes;
    if (request.choice != nullptr) {
        chosen = request.choice;
        result = bobbin::RunMachine(request.kernelArgs, Chosen, options);
    } else {
        result = bobbin::RunProgram(request.kernelArgs, bobbin::FindProgram(request.programName),
                                    options);
    }
    bobbin::observer = nullptr;
    bobbin::trackKernelCalls = false;
    timeline::Run &run = timeline::Recorded();
    run.out = result.out;
    timeline::NameEntries(run);
    timeline::Timeline picture = timeline::Build(run, result.err);
    NameFault(picture, result);
    return picture;
}

} // namespace

int main(int argc, char **argv) {
    request = Parse(argc, argv);
    // Opened now, so that a wrong path is reported before the run.
    output = std::fopen(request.path, "wb");
    if (output == nullptr)
        CannotWrite(errno);
    Write(request.schedule != nullptr ? Replay() : Direct());
    return 0;
}
