// rerun_rows.cc -- a whole run of a menu choice, three ways: rerun inside
// this process, in a child forked for the one run, and as the program a
// user starts; and the program started only to exit, beside the floor of
// starting any process.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "bench/runs.h"
#include "threads/menu.h"
#include "threads/run.h"

extern char **environ;

namespace bench {

// The seed and the input every row runs a choice with.
static const std::vector<std::string> seedOne = {"-rs", "1"};

static std::string ChoiceInput(const benchmark::State &state) {
    return std::to_string(state.range(0)) + "\n";
}

void RerunInProcess(benchmark::State &state) {
    bobbin::RunOptions options;
    options.input = ChoiceInput(state);
    for (auto _ : state) {
        bobbin::RunResult run = bobbin::RunMachine(seedOne, bobbin::Menu, options);
        if (run.end != bobbin::RunEnd::Halted || run.status != 0) {
            state.SkipWithError("the run did not halt normally");
            return;
        }
        benchmark::DoNotOptimize(run.out.data());
    }
}

void RerunForked(benchmark::State &state) {
    bobbin::RunOptions options;
    options.input = ChoiceInput(state);
    for (auto _ : state) {
        std::fflush(stdout);
        std::cout.flush();
        pid_t pid = fork();
        if (pid == 0) {
            bobbin::RunResult run = bobbin::RunMachine(seedOne, bobbin::Menu, options);
            _exit(run.end == bobbin::RunEnd::Halted ? run.status : 100);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the forked run did not halt normally");
            return;
        }
    }
}

bool SpawnAndWait(const char *path, const std::vector<std::string> &argv, const std::string &input,
                  int *status) {
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    // The input is a few bytes: the pipe holds it before the child reads.
    bool wrote = write(fds[1], input.data(), input.size()) == ssize_t(input.size());
    close(fds[1]);
    std::vector<char *> words;
    for (const std::string &word : argv)
        words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid;
    int error = posix_spawn(&pid, path, &actions, nullptr, words.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    return wrote && error == 0 && waitpid(pid, status, 0) == pid;
}

// SpawnRow() is a row that spawns path with argv and input per iteration
// and wants it to exit with status 0.
static void SpawnRow(benchmark::State &state, const char *path,
                     const std::vector<std::string> &argv, const std::string &input) {
    for (auto _ : state) {
        int status = 0;
        if (!SpawnAndWait(path, argv, input, &status) || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError((std::string(path) + " did not exit with status 0").c_str());
            return;
        }
    }
}

void RerunSpawned(benchmark::State &state) {
    SpawnRow(state, BOBBIN_EXE, {BOBBIN_EXE, "-rs", "1"}, ChoiceInput(state));
}

void ExitSpawnedBobbin(benchmark::State &state) {
    // Not a choice: the menu says so, the machine halts, the program exits.
    SpawnRow(state, BOBBIN_EXE, {BOBBIN_EXE}, "0\n");
}

void ExitSpawnedEmptyStatic(benchmark::State &state) {
    SpawnRow(state, EMPTY_STATIC_EXE, {EMPTY_STATIC_EXE}, "");
}

} // namespace bench
