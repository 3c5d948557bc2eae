// main.cc -- bobbin-timeline: runs one simulation on the kernel and writes
// a picture of its threads over simulated time.
//
//   bobbin-timeline [-rs SEED] [-d FLAGS] CHOICE -o FILE [-f html|json]
//
// The run is the menu program's own, with the same options and choice: the
// kernel is started the same way, the choice's entry forks its threads and
// "main" finishes. The kernel ends the process when the machine halts, so
// the file is written then, from the halt event.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/system.h"
#include "tools/timeline/model.h"
#include "tools/timeline/page.h"
#include "tools/timeline/traceevents.h"

namespace {

const char *program = "bobbin-timeline";

// Usage() reports a wrong command line, says how to write one, and ends.
[[noreturn]] void Usage(const std::string &complaint) {
    std::fprintf(stderr,
                 "%s: %s\nusage: %s [-rs SEED] [-d FLAGS] CHOICE -o FILE [-f html|json]\n"
                 "  CHOICE is the menu's: 1 Producers-Consumers, 2 The Elevator Simulation,\n"
                 "  3 Make Water, 4 The Bridge\n",
                 program, complaint.c_str(), program);
    std::exit(2);
}

// Request is what the command line asked for.
struct Request {
    std::vector<char *> kernelArgs; // the program's name, then the -d and -rs options
    const bobbin::Simulation *choice = nullptr;
    const char *path = nullptr;
    bool json = false;
    std::string title;
};

// Parse() reads the command line; a wrong one ends the program in Usage.
Request Parse(int argc, char **argv) {
    Request request;
    request.kernelArgs.push_back(argv[0]);
    std::string command = program;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        bool last = i + 1 == argc;
        if (word == "-d" || word == "-rs") {
            // As the menu program reads them: "-d" alone at the end means
            // every flag; "-rs" needs its seed.
            if (word == "-rs" && last)
                Usage("-rs needs a seed");
            request.kernelArgs.push_back(argv[i]);
            command += " " + word;
            if (!last) {
                request.kernelArgs.push_back(argv[++i]);
                command += std::string(" ") + argv[i];
            }
        } else if (word == "-o" || word == "-f") {
            if (last)
                Usage(word + " needs a value");
            std::string value = argv[++i];
            if (word == "-o")
                request.path = argv[i];
            else if (value == "html" || value == "json")
                request.json = value == "json";
            else
                Usage("the format is html or json, not " + value);
        } else if (word.size() == 1 && bobbin::SimulationFor(word[0]) && !request.choice) {
            request.choice = bobbin::SimulationFor(word[0]);
            command += " " + word;
        } else {
            Usage("unexpected " + word);
        }
    }
    if (request.choice == nullptr)
        Usage("no choice given");
    if (request.path == nullptr)
        Usage("no output file given (-o FILE)");
    request.kernelArgs.push_back(nullptr);
    request.title = std::string(request.choice->title) + ": " + command;
    return request;
}

// The run in progress: what was asked, where it goes, what was seen.
Request request;
FILE *output = nullptr;
timeline::Run run;

// CannotWrite() reports that the output file could not be written, and ends.
[[noreturn]] void CannotWrite(int error) {
    std::fprintf(stderr, "%s: cannot write %s: %s\n", program, request.path,
                 std::strerror(error != 0 ? error : EIO));
    std::exit(EXIT_FAILURE);
}

// Write() puts the picture of the run into the output file.
void Write() {
    timeline::Timeline picture = timeline::Build(run);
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
}

// Watch() is the observer: it keeps every event, and writes the file when
// the machine halts, before the kernel ends the process.
void Watch(const bobbin::Event &event) {
    run.Add(event);
    if (event.kind == bobbin::EventKind::MachineHalt)
        Write();
}

} // namespace

int main(int argc, char **argv) {
    request = Parse(argc, argv);
    // Opened now, so that a wrong path is reported before the run.
    output = std::fopen(request.path, "wb");
    if (output == nullptr)
        CannotWrite(errno);

    bobbin::observer = Watch;
    bobbin::Initialize(static_cast<int>(request.kernelArgs.size()) - 1, request.kernelArgs.data());
    request.choice->entry();
    bobbin::currentThread->Finish();
}
