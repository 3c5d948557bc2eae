// fresh.cc -- the process forked before any run, and its children that
// each make one run.
#include "tools/explore/fresh.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "tools/explore/interrupt.h"
#include "tools/explore/pool.h"
#include "tools/explore/worker.h"

namespace explore {

namespace {

// A request is one line: "S seed tick..." runs a schedule, "E seed" the
// menu program's timer under "-rs seed", "Q" ends the process. An answer is
// one line: the failure's number, a tab and the message, or "!", a tab and
// why no run was made.

bool SendAll(int fd, const std::string &text) {
    size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// ReadLine() reads up to a newline (dropped) or the end; false at an end
// with nothing read.
bool ReadLine(int fd, std::string *line) {
    line->clear();
    char c;
    for (;;) {
        ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return !line->empty();
        if (c == '\n')
            return true;
        *line += c;
    }
}

std::string Answer(const Outcome &outcome) {
    Failure failure = outcome.failure;
    std::string message = outcome.message;
    // The hook a test uses to see a disagreement reported as the tool's fault.
    if (std::getenv("BOBBIN_EXPLORE_TEST_FRESH_PASSES") != nullptr) {
        failure = Failure::None;
        message.clear();
    }
    return std::to_string(static_cast<int>(failure)) + "\t" + EscapeLine(message) + "\n";
}

// RunOne() is the child's whole life: one run, its answer, the end.
[[noreturn]] void RunOne(const Target &target, const Settings &settings, const std::string &request,
                         int answerFd) {
    std::vector<long> numbers;
    const char *at = request.c_str() + 1;
    char *end;
    for (long value; (value = std::strtol(at, &end, 10)), end != at; at = end)
        numbers.push_back(value);
    Outcome outcome;
    if (request[0] == 'E' && !numbers.empty()) {
        outcome = explore::RunSeed(target, static_cast<int>(numbers[0]), settings);
    } else {
        outcome = explore::RunSchedule(target, ScheduleFrom(numbers, 0), settings);
    }
    SendAll(answerFd, Answer(outcome));
    _exit(0);
}

// Serve() is the fresh runs' process: a child per request, its answer
// passed on, or why there is none.
[[noreturn]] void Serve(const Target &target, const Settings &settings, int fd) {
    for (std::string request; ReadLine(fd, &request) && request != "Q";) {
        int answer[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, answer) != 0) {
            SendAll(fd, "!\tno socket for a fresh run\n");
            continue;
        }
        pid_t server = getpid();
        pid_t child = fork();
        if (child == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL); // a run killed with its server ends
            if (getppid() != server)
                _exit(0);
            close(fd);
            close(answer[0]);
            RunOne(target, settings, request, answer[1]);
        }
        close(answer[1]);
        std::string line;
        bool answered = child > 0 && ReadLine(answer[0], &line);
        close(answer[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        // A run that ended its process is told by how it ended ("D" and the
        // wait status): what a worker's death is judged by.
        if (!answered)
            line = child < 0 ? "!\tno process for a fresh run" : "D\t" + std::to_string(status);
        SendAll(fd, line + "\n");
    }
    _exit(0);
}

} // namespace

bool FreshRuns::Start(const Target &target, const Settings &settings) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return false;
    pid_t parent = getpid();
    pid = fork();
    if (pid < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (pid == 0) {
        close(ends[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(0);
        // What a run prints is kept by the run; nothing of it is the explorer's.
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDOUT_FILENO);
        Settings quiet = settings;
        quiet.story = false;
        quiet.alsoObserve = nullptr;
        Serve(target, quiet, ends[1]);
    }
    KeepChild(pid);
    close(ends[1]);
    channel = ends[0];
    return true;
}

FreshRuns::~FreshRuns() {
    if (pid <= 0)
        return;
    SendAll(channel, "Q\n");
    close(channel);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    ForgetChild(pid);
}

FreshVerdict FreshRuns::Ask(const std::string &request) {
    FreshVerdict verdict;
    std::string line;
    if (pid <= 0) {
        verdict.error = "no process for fresh runs was started";
        return verdict;
    }
    if (!SendAll(channel, request + "\n") || !ReadLine(channel, &line)) {
        verdict.error = "the process for fresh runs is gone";
        return verdict;
    }
    size_t tab = line.find('\t');
    std::string head = line.substr(0, tab);
    std::string rest = tab == std::string::npos ? "" : line.substr(tab + 1);
    if (head == "!") {
        verdict.error = rest;
        return verdict;
    }
    if (head == "D") {
        verdict.died = true;
        verdict.status = std::atoi(rest.c_str());
        verdict.error =
            "the fresh run ended its process with no answer: it was " + HowItEnded(verdict.status);
        return verdict;
    }
    verdict.ran = true;
    verdict.failure = static_cast<Failure>(std::atoi(head.c_str()));
    verdict.message = UnescapeLine(rest);
    return verdict;
}

FreshVerdict FreshRuns::RunSchedule(const Schedule &schedule) {
    std::vector<long> numbers;
    AppendScheduleWords(schedule, &numbers);
    std::string request = "S";
    for (long number : numbers)
        request += " " + std::to_string(number);
    return Ask(request);
}

FreshVerdict FreshRuns::RunSeed(int seed) { return Ask("E " + std::to_string(seed)); }

bool EndsTheSame(int status, int other) {
    if (WIFSIGNALED(status) || WIFSIGNALED(other))
        return WIFSIGNALED(status) && WIFSIGNALED(other) && WTERMSIG(status) == WTERMSIG(other);
    return WIFEXITED(status) && WIFEXITED(other) && WEXITSTATUS(status) == WEXITSTATUS(other);
}

namespace {

// WithoutAddresses() is a race's report with each address ("0x7f3a...")
// made "0x": a variable of the heap or a stack lies elsewhere in another
// process, and is the same variable.
std::string WithoutAddresses(const std::string &message) {
    std::string out;
    for (size_t i = 0; i < message.size(); i++) {
        out += message[i];
        if (message.compare(i, 2, "0x") == 0) {
            out += 'x';
            i += 2;
            while (i < message.size() && std::isxdigit(static_cast<unsigned char>(message[i])))
                i++;
            i--;
        }
    }
    return out;
}

} // namespace

bool Agrees(const FreshVerdict &fresh, Failure failure, const std::string &message) {
    if (!fresh.ran || fresh.failure != failure)
        return false;
    if (failure == Failure::DataRace)
        return WithoutAddresses(fresh.message) == WithoutAddresses(message);
    return fresh.message == message;
}

} // namespace explore
