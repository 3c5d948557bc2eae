// main.cc -- bobbin-sweep: every seed of every menu choice, each run judged
// by the trace checker, on every core.
//
//   bobbin-sweep [CHOICE...] [--seeds FIRST-LAST] [--jobs N]
//
// Each worker is a process of its own (the kernel is one set of globals per
// process) that runs its share of the seeds one after another inside itself,
// on the kernel's in-process runs. The workers tell the parent what they
// have done and every run that broke a rule; the parent keeps a progress
// line on a terminal and prints the violations and the totals at the end.
// The exit status is 0 when no run broke a rule.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "threads/menu.h"
#include "threads/run.h"
#include "tools/tracecheck/trace_check.h"

namespace {

const char *const Usage = "usage: bobbin-sweep [CHOICE...] [--seeds FIRST-LAST] [--jobs N]\n"
                          "  CHOICE: 1 to 4, the menu's choices (all four if none is given)\n"
                          "  FIRST-LAST: seeds from 0 to 65535 (all of them if not given)\n"
                          "  N: worker processes (one per processor if not given)\n";

// JudgeRun() is the trace checker's verdict on one run: empty if it kept
// every rule.
std::string JudgeRun(int choice, const bobbin::RunResult &run) {
    tracecheck::RunText text;
    text.out = run.out;
    text.err = run.err;
    text.exited = run.end == bobbin::RunEnd::Halted;
    text.status = run.status;
    return tracecheck::CheckRun(choice, text);
}

// Job is one run: a choice and a seed.
struct Job {
    int choice;
    int seed;
};

// Request is what the command line asked for.
struct Request {
    std::vector<int> choices;
    int first = 0, last = 65535;
    int jobs = 0;
};

[[noreturn]] void Refuse(const std::string &complaint) {
    std::fprintf(stderr, "bobbin-sweep: %s\n%s", complaint.c_str(), Usage);
    std::exit(2);
}

// Number() reads a whole decimal word in [low, high], or refuses it.
int Number(const char *word, int low, int high, const char *what) {
    char *end = nullptr;
    long value = std::strtol(word, &end, 10);
    if (end == word || *end != '\0' || value < low || value > high)
        Refuse(std::string("not a ") + what + ": \"" + word + "\"");
    return static_cast<int>(value);
}

Request Parse(int argc, char **argv) {
    Request request;
    for (int i = 1; i < argc; i++) {
        std::string word = argv[i];
        if (word == "-h" || word == "--help") {
            std::fputs(Usage, stdout);
            std::exit(0);
        } else if (word == "--jobs" && i + 1 < argc) {
            request.jobs = Number(argv[++i], 1, 1024, "number of jobs");
        } else if (word == "--seeds" && i + 1 < argc) {
            std::string range = argv[++i];
            size_t dash = range.find('-');
            if (dash == std::string::npos)
                Refuse("seeds are given as FIRST-LAST, not \"" + range + "\"");
            request.first = Number(range.substr(0, dash).c_str(), 0, 65535, "seed");
            request.last = Number(range.substr(dash + 1).c_str(), 0, 65535, "seed");
            if (request.first > request.last)
                Refuse("the first seed comes after the last");
        } else {
            request.choices.push_back(Number(argv[i], 1, 4, "menu choice"));
        }
    }
    if (request.choices.empty())
        request.choices = {1, 2, 3, 4};
    if (request.jobs == 0) {
        long processors = sysconf(_SC_NPROCESSORS_ONLN);
        request.jobs = processors > 0 ? static_cast<int>(processors) : 1;
    }
    return request;
}

// WriteAll() sends a whole message down the worker's pipe.
void WriteAll(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            std::perror("bobbin-sweep: worker");
            _exit(3);
        }
        done += static_cast<size_t>(n);
    }
}

// Work() is one worker: every jobs-th job from its own first one. It
// reports "+N" for N runs done and "!choice seed verdict" for a violation,
// one message a line.
[[noreturn]] void Work(const std::vector<Job> &all, size_t first, size_t step, int fd) {
    int done = 0;
    std::string messages;
    for (size_t i = first; i < all.size(); i += step) {
        const Job &job = all[i];
        std::string input = std::to_string(job.choice) + "\n";
        bobbin::RunResult run =
            bobbin::RunMachine({"-rs", std::to_string(job.seed), "-d", "p"}, bobbin::Menu, {input});
        std::string verdict = JudgeRun(job.choice, run);
        if (!verdict.empty()) {
            for (char &c : verdict)
                if (c == '\n')
                    c = ' ';
            messages += "!choice " + std::to_string(job.choice) + " seed " +
                        std::to_string(job.seed) + ": " + verdict + "\n";
        }
        if (++done == 64) {
            messages += "+" + std::to_string(done) + "\n";
            done = 0;
            WriteAll(fd, messages);
            messages.clear();
        }
    }
    messages += "+" + std::to_string(done) + "\n";
    WriteAll(fd, messages);
    close(fd);
    _exit(0);
}

// Worker is the parent's view of one worker process.
struct Worker {
    pid_t pid;
    int fd;
    std::string pending; // a message not yet ended by its newline
};

} // namespace

int main(int argc, char **argv) {
    Request request = Parse(argc, argv);
    std::vector<Job> jobs;
    for (int seed = request.first; seed <= request.last; seed++)
        for (int choice : request.choices)
            jobs.push_back({choice, seed});
    size_t workerCount = std::min(jobs.size(), static_cast<size_t>(request.jobs));

    std::fflush(nullptr);
    std::vector<Worker> workers;
    for (size_t w = 0; w < workerCount; w++) {
        int ends[2];
        if (pipe(ends) != 0) {
            std::perror("bobbin-sweep: pipe");
            return 3;
        }
        pid_t pid = fork();
        if (pid < 0) {
            std::perror("bobbin-sweep: fork");
            return 3;
        }
        if (pid == 0) {
            close(ends[0]);
            for (const Worker &other : workers)
                close(other.fd);
            Work(jobs, w, workerCount, ends[1]);
        }
        close(ends[1]);
        workers.push_back({pid, ends[0], ""});
    }

    bool terminal = isatty(STDOUT_FILENO) == 1;
    auto start = std::chrono::steady_clock::now();
    long runs = 0;
    std::vector<std::string> violations;
    size_t open = workers.size();
    while (open > 0) {
        std::vector<pollfd> fds;
        for (const Worker &worker : workers)
            fds.push_back({worker.fd, POLLIN, 0});
        poll(fds.data(), fds.size(), -1);
        for (size_t i = 0; i < workers.size(); i++) {
            if (workers[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[4096];
            ssize_t n = read(workers[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                close(workers[i].fd);
                workers[i].fd = -1;
                open--;
                continue;
            }
            workers[i].pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = workers[i].pending.find('\n')) != std::string::npos) {
                std::string message = workers[i].pending.substr(0, end);
                workers[i].pending.erase(0, end + 1);
                if (message[0] == '+')
                    runs += std::atol(message.c_str() + 1);
                else
                    violations.push_back(message.substr(1));
            }
        }
        if (terminal) {
            double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("\rsweep: %ld of %zu runs, %zu violations, %.0f runs/s ", runs, jobs.size(),
                        violations.size(), seconds > 0 ? runs / seconds : 0.0);
            std::fflush(stdout);
        }
    }
    if (terminal)
        std::printf("\r\033[K");

    bool workersFailed = false;
    for (const Worker &worker : workers) {
        int status;
        waitpid(worker.pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            workersFailed = true;
            std::printf("bobbin-sweep: a worker ended abnormally (status %d)\n", status);
        }
    }
    for (const std::string &violation : violations)
        std::printf("%s\n", violation.c_str());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sweep: %ld runs, %zu violations, %.1f s on %zu workers\n", runs, violations.size(),
                seconds, workerCount);
    bool complete = runs == static_cast<long>(jobs.size());
    if (!complete)
        std::printf("bobbin-sweep: %zu runs were asked for\n", jobs.size());
    return violations.empty() && complete && !workersFailed ? 0 : 1;
}
