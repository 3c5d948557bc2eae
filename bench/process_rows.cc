// process_rows.cc -- whole runs, each in a child process, since a run ends
// only when the machine halts and ends its process.
//
// ChoiceInProcess forks the benchmark and runs a menu choice in the child on
// a freshly initialised kernel; the child times itself from Initialize to
// the exit that follows the halt and sends the figure back through a pipe,
// so the row is the run alone. The fork and the wait around it are in the
// fork_wait row, and their sum, seen from the parent, in each row's
// "with_fork" counter. ChoiceProgram runs the program itself, the way a user
// does; spawn_true is the cost of starting and waiting for any program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/bench.h"
#include "threads/menu.h"
#include "threads/system.h"

extern char **environ;

namespace bench {

using Clock = std::chrono::steady_clock;

// Elapsed() is the seconds from start to now.
static double Elapsed(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The child's clock and the pipe its figure goes back through.
static Clock::time_point childStart;
static int childReport = -1;

// ReportAndLeave() runs at the child's exit: the kernel has flushed its
// output and ended normally. It sends the run's time and leaves at once,
// without the destructors of the benchmark the child is a copy of.
static void ReportAndLeave() {
    double seconds = Elapsed(childStart);
    ssize_t written = write(childReport, &seconds, sizeof seconds);
    _exit(written == sizeof seconds ? 0 : 1);
}

// RunChoiceChild() is the child: output to /dev/null, seed 1, the choice.
[[noreturn]] static void RunChoiceChild(int choice, int reportFd) {
    childReport = reportFd;
    int devNull = open("/dev/null", O_RDWR);
    dup2(devNull, STDIN_FILENO);
    dup2(devNull, STDOUT_FILENO);
    std::atexit(ReportAndLeave);
    static char program[] = "bobbin", seedOption[] = "-rs", seed[] = "1";
    static char *argv[] = {program, seedOption, seed, nullptr};
    childStart = Clock::now();
    bobbin::Initialize(3, argv);
    bobbin::simulations[choice - 1].entry();
    bobbin::currentThread->Finish();
}

// Exited() tells whether a child ended with status 0.
static bool Exited(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChoiceInProcess(benchmark::State &state) {
    int choice = static_cast<int>(state.range(0));
    double withFork = 0;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe failed");
            return;
        }
        std::fflush(stdout);
        std::cout.flush();
        Clock::time_point start = Clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            RunChoiceChild(choice, fds[1]);
        }
        close(fds[1]);
        double seconds = 0;
        bool got = pid > 0 && read(fds[0], &seconds, sizeof seconds) == sizeof seconds;
        close(fds[0]);
        if (!got || !Exited(pid)) {
            state.SkipWithError("the child did not run to its halt");
            return;
        }
        withFork += Elapsed(start);
        state.SetIterationTime(seconds);
    }
    state.counters["with_fork"] = benchmark::Counter(withFork, benchmark::Counter::kAvgIterations);
}

void ForkWait(benchmark::State &state) {
    for (auto _ : state) {
        std::fflush(stdout);
        std::cout.flush();
        pid_t pid = fork();
        if (pid == 0)
            _exit(0);
        if (pid < 0 || !Exited(pid)) {
            state.SkipWithError("fork failed");
            return;
        }
    }
}

// Spawn() starts path with argv, input on its standard input and its output
// thrown away, and waits for it; false unless it exits with status 0.
static bool Spawn(const char *path, char *const argv[], const std::string &input) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The input is a few bytes: the pipe holds it before the child reads.
    bool wrote = write(fds[1], input.data(), input.size()) == ssize_t(input.size());
    close(fds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    int error = posix_spawn(&pid, path, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    return wrote && error == 0 && Exited(pid);
}

void ChoiceProgram(benchmark::State &state) {
    static char program[] = BOBBIN_EXE, seedOption[] = "-rs", seed[] = "1";
    char *const argv[] = {program, seedOption, seed, nullptr};
    std::string input = std::to_string(state.range(0)) + "\n";
    for (auto _ : state) {
        if (!Spawn(program, argv, input)) {
            state.SkipWithError("the program did not run to its halt");
            return;
        }
    }
}

void SpawnTrue(benchmark::State &state) {
    static char program[] = "/bin/true";
    char *const argv[] = {program, nullptr};
    for (auto _ : state) {
        if (!Spawn(program, argv, "")) {
            state.SkipWithError("/bin/true did not run");
            return;
        }
    }
}

} // namespace bench
