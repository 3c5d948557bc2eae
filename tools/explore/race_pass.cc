// race_pass.cc -- the race-checking explorer run as a child of the plain
// one, and its answer read back.
#include "tools/explore/race_pass.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

extern char **environ;

namespace explore {

namespace {

// Spawned is how a child command ended and what it wrote.
struct Spawned {
    bool ran = false;
    int status = 0;
    std::string out, err;
};

std::string ReadBack(int fd) {
    std::string text;
    lseek(fd, 0, SEEK_SET);
    char chunk[4096];
    for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return text;
}

// Unnamed() is a file of this process alone, gone when it closes it.
int Unnamed() {
    char name[] = "/tmp/bobbin-race-pass-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return fd;
}

// Spawn() runs words[0] with its output in files rather than pipes: the
// child may write more than a pipe holds before it ends.
Spawned Spawn(const std::vector<std::string> &words) {
    Spawned spawned;
    int out = Unnamed(), err = Unnamed();
    if (out < 0 || err < 0) {
        if (out >= 0)
            close(out);
        if (err >= 0)
            close(err);
        return spawned;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addclose(&actions, out);
    posix_spawn_file_actions_addclose(&actions, err);
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = -1;
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed == 0) {
        while (waitpid(pid, &spawned.status, 0) < 0 && errno == EINTR) {
        }
        spawned.ran = true;
    }
    spawned.out = ReadBack(out);
    spawned.err = ReadBack(err);
    return spawned;
}

// PassWords() is the race-checking explorer's command line for the
// program: a short bounded search, with the request's limits on a run.
std::vector<std::string> PassWords(const std::string &tool, const Request &request,
                                   const std::string &program, const std::string &schedule) {
    std::vector<std::string> words = {tool,
                                      program,
                                      "--bounded",
                                      std::to_string(RacePassBound),
                                      "--runs",
                                      std::to_string(RacePassRuns),
                                      "--seconds",
                                      std::to_string(RacePassSeconds),
                                      "--jobs",
                                      std::to_string(request.jobs),
                                      "--ticks",
                                      std::to_string(request.settings.tickBudget),
                                      "--run-seconds",
                                      std::to_string(request.settings.runSeconds),
                                      "--run-memory",
                                      std::to_string(request.settings.heapBytes >> 20),
                                      "--data-seed",
                                      std::to_string(request.limits.dataSeed),
                                      "--no-timer-check",
                                      "--out",
                                      schedule};
    words.insert(words.end(), request.flags.begin(), request.flags.end());
    if (request.json)
        words.push_back("--json");
    return words;
}

bool Executable(const std::string &path) { return access(path.c_str(), X_OK) == 0; }

// PagePath() is where the page of a schedule file's run goes: beside it,
// its ".schedule" made ".html".
std::string PagePath(const std::string &schedule) {
    const std::string suffix = ".schedule";
    std::string stem = schedule;
    if (stem.size() > suffix.size() &&
        stem.compare(stem.size() - suffix.size(), suffix.size(), suffix) == 0)
        stem.erase(stem.size() - suffix.size());
    return stem + ".html";
}

} // namespace

std::string BesideMe(const std::string &tool) {
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return tool;
    std::string path(self, static_cast<size_t>(length));
    size_t slash = path.rfind('/');
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + tool;
}

RacePass SearchForRaces(const Request &request, const std::string &program) {
    RacePass pass;
#if BOBBIN_RACES
    // This explorer is the race-checking one: its own search saw every race.
    return pass;
#endif
    pass.tool = BesideMe("bobbin-explore-races");
    if (!Executable(pass.tool))
        return pass;
    std::string schedule = request.out.empty() ? program + ".schedule" : request.out;
    Spawned searched = Spawn(PassWords(pass.tool, request, program, schedule));
    pass.ran = searched.ran && WIFEXITED(searched.status);
    if (!pass.ran || WEXITSTATUS(searched.status) != 1)
        return pass;
    // The text report goes to standard error under --json.
    const std::string &text = request.json ? searched.err : searched.out;
    pass.race = text.find("first failure (data race)") != std::string::npos &&
                text.find("\nconfirmed in a fresh process\n") != std::string::npos;
    if (!pass.race)
        return pass;
    size_t firstLine = text.find('\n');
    pass.search = text.substr(0, firstLine);
    pass.report = text.substr(firstLine + 1);
    const std::string foundBy = "found by bounded ";
    size_t by = pass.report.find(foundBy);
    if (by != std::string::npos)
        pass.report.replace(by, foundBy.size(),
                            "found by the race-checking build's bounded search ");
    if (request.json)
        pass.json = searched.out;
    std::string timeline = BesideMe("bobbin-timeline-races");
    if (Executable(timeline)) {
        std::string page = PagePath(schedule);
        Spawned drawn = Spawn({timeline, "--schedule", schedule, "-o", page});
        if (drawn.ran && WIFEXITED(drawn.status) && WEXITSTATUS(drawn.status) == 0)
            pass.page = page;
    }
    return pass;
}

void PrintRaceFound(FILE *text, const Request &request, const RacePass &pass) {
    std::fprintf(text, "no failure in the plain build; then in the race-checking build (%s), %s\n",
                 "bobbin-explore-races", pass.search.c_str());
    // The page's line goes with the schedule file's, before the coverage.
    size_t written = pass.report.find("\nschedule written to ");
    size_t after =
        written == std::string::npos ? pass.report.size() : pass.report.find('\n', written + 1) + 1;
    std::fputs(pass.report.substr(0, after).c_str(), text);
    if (!pass.page.empty())
        std::fprintf(text, "the run's timeline, both accesses marked: %s\n", pass.page.c_str());
    std::fputs(pass.report.substr(after).c_str(), text);
    if (request.json && !pass.json.empty() && pass.json[0] == '{')
        std::printf("{\"found_in_build\": \"race-checking\", %s", pass.json.c_str() + 1);
}

} // namespace explore
