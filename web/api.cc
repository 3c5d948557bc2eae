// api.cc -- the web module's calls, for web/bobbin.js: the programs it
// holds, one run drawn as the timeline page draws it, and a search of the
// explorer's, each inside this module.
//
// A call that runs threads switches fibers, and a call that switches
// returns no value to the page: each such call leaves its answer here, and
// the page asks for it with bobbin_web_answer once the call is back.
#include <emscripten/emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/program.h"
#include "threads/replay.h"
#include "threads/run.h"
#include "threads/run_streams.h"
#include "tools/explore/trial.h"
#include "tools/timeline/capture.h"
#include "tools/timeline/json.h"
#include "tools/timeline/page.h"
#include "tools/timeline/recorder.h"
#include "web/progress.h"

int bobbin_explore_main(int argc, char **argv);

// The page's handler, when it gave one (web/bobbin.js keeps it on the
// global object for the length of the call).
EM_JS(void, bobbin_web_progress,
      (const char *search, double runs, double seconds, int bound, double left), {
          const handler = globalThis.bobbinProgress;
          if (typeof handler == "function")
              handler({
                  search : UTF8ToString(search),
                  runs : runs,
                  seconds : seconds,
                  bound : bound,
                  left : left
              });
      });

void ReportProgress(const char *search, long runs, double seconds, int bound, long left) {
    bobbin_web_progress(search, static_cast<double>(runs), seconds, bound,
                        static_cast<double>(left));
}

namespace {

// Answer is what the last call left: its parts by number (web/bobbin.js
// names them) and a status.
enum Part { Out, Err, Picture, ScheduleText, Programs, PartCount };
std::string answer[PartCount];
int answerStatus = 0;

// Words() splits the page's words, one a line.
std::vector<std::string> Words(const char *text) {
    std::vector<std::string> words;
    std::string word;
    for (const char *c = text; *c != '\0'; c++) {
        if (*c == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word += *c;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

// The menu program as its process runs: the menu, the choice read from
// standard input, the chosen simulation.
void MenuProgram() { bobbin::Menu(); }

// FlagsOf() is the "-d FLAGS" words of a command line, the seed of its
// "-rs SEED" in *seed (unchanged without one).
std::vector<std::string> FlagsOf(const std::vector<std::string> &args, int *seed) {
    std::vector<std::string> flags;
    for (size_t i = 0; i < args.size(); i++) {
        if (args[i] == "-d") {
            flags.push_back(args[i]);
            if (i + 1 < args.size())
                flags.push_back(args[++i]);
        } else if (args[i] == "-rs" && i + 1 < args.size()) {
            *seed = static_cast<int>(std::strtol(args[++i].c_str(), nullptr, 10) & 0xFFFF);
        }
    }
    return flags;
}

// Preempted() is the run's schedule: the ticks the timer preempted at.
bobbin::Schedule Preempted(const timeline::Timeline &picture, int seed) {
    bobbin::Schedule schedule;
    schedule.seed = seed;
    for (const timeline::Preemption &p : picture.preemptions)
        schedule.preemptions.push_back(p.tick);
    return schedule;
}

void Leave(const bobbin::RunResult &result, const timeline::Timeline &picture,
           const std::string &schedule) {
    answer[Out] = result.out;
    answer[Err] = result.err;
    answer[Picture] = timeline::PageData(picture);
    answer[ScheduleText] = schedule;
    answerStatus = result.status;
}

// Replay() runs a schedule file's text as bobbin-explore --replay does.
void Replay(const std::string &text, const timeline::Limits &limits) {
    bobbin::ScheduleFile file;
    std::string error;
    explore::Target target;
    if (!bobbin::ParseScheduleFile(text, &file, &error) ||
        !explore::FindTarget(file.program, &target)) {
        answer[Err] = (error.empty() ? "no program " + file.program : error) + "\n";
        answerStatus = 2;
        return;
    }
    target.flags = file.flags;
    explore::Settings settings;
    settings.alsoObserve = timeline::Observe;
    settings.tickBudget = limits.tickBudget;
    timeline::StartRecording(limits);
    explore::Outcome outcome = explore::RunSchedule(target, file.schedule, settings);
    timeline::Timeline picture = timeline::Picture(outcome.run, limits);
    if (outcome.failure != explore::Failure::None) {
        picture.ending.failure = explore::FailureName(outcome.failure);
        picture.ending.message = outcome.message;
    }
    Leave(outcome.run, picture, bobbin::ScheduleFileText(file));
    answerStatus = outcome.failure == explore::Failure::None ? 0 : 1;
}

} // namespace

extern "C" {

// bobbin_web_programs() leaves the programs as a JSON array of {name,
// kind, broken, title}: the menu's choices "1" to "4", then every program.
EMSCRIPTEN_KEEPALIVE void bobbin_web_programs() {
    std::string out = "[";
    for (int i = 0; i < bobbin::Simulations; i++)
        out += std::string(i ? "," : "") + "{\"name\":\"" + std::to_string(i + 1) +
               "\",\"kind\":\"menu\",\"broken\":false,\"title\":" +
               timeline::Quote(bobbin::simulations[i].title) + "}";
    for (const std::string &name : bobbin::ProgramNames()) {
        bool broken = name.size() > 7 && name.compare(name.size() - 7, 7, "_broken") == 0;
        out += ",{\"name\":" + timeline::Quote(name) +
               ",\"kind\":\"program\",\"broken\":" + (broken ? "true" : "false") +
               ",\"title\":" + timeline::Quote(name) + "}";
    }
    answer[Programs] = out + "]";
}

// bobbin_web_run() runs program ("menu" with input, a choice "1" to "4"
// typed at the menu, or a program's name) with the command-line words
// args, or the run of a schedule file's text, for at most ticks ticks
// (0: the timeline's default).
EMSCRIPTEN_KEEPALIVE void bobbin_web_run(const char *program, const char *args, const char *input,
                                         const char *schedule, int ticks) {
    for (std::string &part : answer)
        part.clear();
    timeline::Limits limits;
    if (ticks > 0)
        limits.tickBudget = ticks;
    if (*schedule != '\0')
        return Replay(schedule, limits);
    std::string name = program;
    std::vector<std::string> words = Words(args);
    bobbin::VoidNoArgFunctionPtr setup = nullptr;
    std::string typed = input;
    bool menu = name == "menu" || (name.size() == 1 && bobbin::SimulationFor(name[0]) != nullptr);
    if (menu && name != "menu")
        typed = name + "\n";
    if (!menu && (setup = bobbin::FindProgram(name)) == nullptr) {
        answer[Err] = "no program " + name + "\n";
        answerStatus = 2;
        return;
    }
    bobbin::RunResult result;
    timeline::Timeline picture = timeline::Capture(
        [&](const bobbin::RunOptions &given) {
            bobbin::RunOptions options = given;
            options.input = typed;
            result = menu ? bobbin::RunMachine(words, MenuProgram, options)
                          : bobbin::RunProgram(words, setup, options);
            return result;
        },
        limits);
    int seed = 1;
    bobbin::ScheduleFile file;
    file.flags = FlagsOf(words, &seed);
    file.program = menu ? (name == "menu" ? typed.substr(0, 1) : name) : name;
    file.schedule = Preempted(picture, seed);
    Leave(result, picture, bobbin::ScheduleFileText(file));
}

// bobbin_web_explore() is bobbin-explore with the command-line words args,
// in this module: one worker, its report on standard output and error, the
// schedule file it writes kept as the answer's schedule.
EMSCRIPTEN_KEEPALIVE void bobbin_web_explore(const char *args, const char *out) {
    for (std::string &part : answer)
        part.clear();
    std::vector<std::string> words = Words(args);
    words.insert(words.begin(), "bobbin-explore");
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::remove(out);
    // The toolchain's C library starts with a mask that takes every
    // permission from the files made: the one a shell gives.
    umask(022);
    answerStatus = bobbin_explore_main(static_cast<int>(words.size()), argv.data());
    answer[Out] = bobbin::TakeWritten(1);
    answer[Err] = bobbin::TakeWritten(2);
    bobbin::ScheduleFile file;
    std::string error;
    if (bobbin::ReadScheduleFile(out, &file, &error))
        answer[ScheduleText] = bobbin::ScheduleFileText(file);
}

// bobbin_web_exited() is the answer of a call that ended in exit(status)
// outside any run (a command line the explorer refused): what it wrote.
EMSCRIPTEN_KEEPALIVE void bobbin_web_exited(int status) {
    answer[Out] = bobbin::TakeWritten(1);
    answer[Err] = bobbin::TakeWritten(2);
    answerStatus = status;
}

EMSCRIPTEN_KEEPALIVE const char *bobbin_web_answer(int part) {
    return part >= 0 && part < PartCount ? answer[part].c_str() : "";
}

EMSCRIPTEN_KEEPALIVE int bobbin_web_status() { return answerStatus; }

} // extern "C"
