// harness.cc -- child processes for kernel scenarios and program runs.
#include "tests/harness.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace harness {

std::string PrintedBeforeEnding(const Outcome &run) {
    EXPECT_TRUE(run.exitedWith(0)) << run.describe();
    RunEnding ending = FindEnding(run.out);
    EXPECT_TRUE(ending.found) << "no closing lines at the end of the output:\n" << run.out;
    EXPECT_EQ(ending.total, ending.idle + ending.system + ending.user) << run.out;
    return run.out.substr(0, ending.found ? ending.start : run.out.size());
}

bool Outcome::exitedWith(int code) const {
    return WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == code;
}

bool Outcome::killedBy(int signal) const {
    return WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == signal;
}

std::string Outcome::describe() const {
    std::string how;
    if (WIFEXITED(waitStatus))
        how = "exited with " + std::to_string(WEXITSTATUS(waitStatus));
    else if (WIFSIGNALED(waitStatus))
        how = std::string("killed by ") + strsignal(WTERMSIG(waitStatus));
    else
        how = "ended oddly";
    return how + "\n--- stdout ---\n" + out + "\n--- stderr ---\n" + err;
}

tracecheck::RunText Outcome::shown() const {
    tracecheck::RunText run;
    run.out = out;
    run.err = err;
    run.exited = WIFEXITED(waitStatus);
    run.status = run.exited ? WEXITSTATUS(waitStatus) : 0;
    return run;
}

Argv::Argv(std::vector<std::string> w) : words(std::move(w)) {
    for (std::string &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
}

// TempFile is an unlinked file: written by the child, read by the parent.
static int TempFile() {
    char name[] = "/tmp/bobbin-test-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("mkstemp failed");
    unlink(name);
    return fd;
}

static std::string ReadAll(int fd) {
    std::string text;
    char chunk[65536];
    lseek(fd, 0, SEEK_SET);
    ssize_t n;
    while ((n = read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(n));
    close(fd);
    return text;
}

#ifdef BOBBIN_LAUNCHER
// DropEmulatorReport() removes the line that the user-mode emulator adds to
// standard error when a signal ends the program it runs (it says so even
// with core dumps off), leaving what the program itself wrote.
static void DropEmulatorReport(std::string &err) {
    const std::string report = "qemu: uncaught target signal ";
    size_t at = err.rfind(report);
    if (at == std::string::npos || (at > 0 && err[at - 1] != '\n'))
        return;
    size_t end = err.find('\n', at);
    err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
}
#endif

// InputFile() is an unlinked file that holds input, read from its start.
static int InputFile(const std::string &input) {
    int in = TempFile();
    if (write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        throw std::runtime_error("cannot write the child's input");
    lseek(in, 0, SEEK_SET);
    return in;
}

static Outcome Collect(pid_t pid, int out, int err) {
    Outcome outcome;
    while (waitpid(pid, &outcome.waitStatus, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error(std::string("cannot wait for the child: ") + strerror(errno));
    if (out >= 0)
        outcome.out = ReadAll(out);
    outcome.err = ReadAll(err);
#ifdef BOBBIN_LAUNCHER
    DropEmulatorReport(outcome.err);
#endif
    return outcome;
}

Outcome RunScenario(const std::function<void()> &body, const std::string &input) {
    int in = InputFile(input), out = TempFile(), err = TempFile();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close(in);
        close(out);
        close(err);
        body();
        std::fflush(nullptr);
        _exit(0);
    }
    close(in);
    return Collect(pid, out, err);
}

// TargetCommand() is command as it runs a program built for the target: the
// program itself, or, in a cross build, the emulator's words before it.
static std::vector<std::string> TargetCommand(const std::vector<std::string> &command) {
    std::vector<std::string> words;
#ifdef BOBBIN_LAUNCHER
    std::istringstream launcher(BOBBIN_LAUNCHER);
    for (std::string word; launcher >> word;)
        words.push_back(word);
#endif
    words.insert(words.end(), command.begin(), command.end());
    return words;
}

Outcome RunProgram(const std::vector<std::string> &args, const std::string &input,
                   const SpawnOptions &options) {
    std::vector<std::string> words{BOBBIN_EXE};
    words.insert(words.end(), args.begin(), args.end());
    return RunTargetCommand(words, input, options);
}

Outcome RunTargetCommand(const std::vector<std::string> &command, const std::string &input,
                         const SpawnOptions &options) {
    return RunCommand(TargetCommand(command), input, options);
}

// RunCommand() spawns rather than forks: copying the test's address space
// for every run, only to replace it, is most of a short run's cost.
Outcome RunCommand(const std::vector<std::string> &command, const std::string &input,
                   const SpawnOptions &options) {
    int in = InputFile(input), err = TempFile();
    int out = options.stdoutFd >= 0 ? -1 : TempFile();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out >= 0 ? out : options.stdoutFd, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    for (int fd : {in, out, err, options.stdoutFd})
        if (fd > 2)
            posix_spawn_file_actions_addclose(&actions, fd);

    // The command starts with SIGPIPE's default action, as from a shell,
    // unless it is to inherit an ignored one.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t sigpipe;
    sigemptyset(&sigpipe);
    sigaddset(&sigpipe, SIGPIPE);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    if (options.ignoreSigpipe) {
        sigaction(SIGPIPE, &ignore, &previous);
    } else {
        posix_spawnattr_setsigdefault(&attributes, &sigpipe);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    }

    Argv argv(command);
    pid_t pid;
    int error = posix_spawnp(&pid, argv.argv()[0], &actions, &attributes, argv.argv(), environ);
    if (options.ignoreSigpipe)
        sigaction(SIGPIPE, &previous, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(in);
    if (error != 0) {
        // As a shell reports a command it cannot start.
        if (out >= 0)
            close(out);
        close(err);
        Outcome outcome;
        outcome.waitStatus = 127 << 8;
        outcome.err = command[0] + ": " + strerror(error) + "\n";
        return outcome;
    }
    return Collect(pid, out, err);
}

} // namespace harness
