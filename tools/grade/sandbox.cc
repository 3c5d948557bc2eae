// sandbox.cc -- limited commands: fork, a process group, rlimits, a
// deadline and capped pipes.
#include "tools/grade/sandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace grade {

namespace {

using Clock = std::chrono::steady_clock;

// Soft and hard limit get the same value, so an unprivileged command cannot raise it again.
void Limit(int resource, rlim_t value) {
    struct rlimit limit {
        value, value
    };
    setrlimit(resource, &limit);
}

// StartChild() is the child's side, up to exec: only calls that are safe
// after a fork in a process of several threads.
[[noreturn]] void StartChild(char *const *argv, const char *directory, int out, int err,
                             const Limits &limits) {
    // The child leads a group numbered by its own pid, which lets RunLimited() kill it and its
    // descendants together through kill(-child).
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int empty = open("/dev/null", O_RDONLY);
    dup2(empty, 0);
    // Descriptors made by dup2 do not inherit close-on-exec, so 1 and 2 survive the exec while the
    // pipe ends they were copied from close by themselves.
    dup2(out, 1);
    dup2(err, 2);
    // The cast comes before the shift so that the bytes are counted in rlim_t: 2048 MB becomes
    // 2147483648.
    Limit(RLIMIT_AS, static_cast<rlim_t>(limits.memoryMB) << 20);
    Limit(RLIMIT_FSIZE, static_cast<rlim_t>(limits.fileMB) << 20);
    Limit(RLIMIT_CORE, 0);
    // Exec resets caught signals but keeps ignored ones and the blocked mask, so both are put back
    // by hand; otherwise the command would inherit the grader's settings.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD})
        sigaction(sig, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (directory[0] != '\0' && chdir(directory) != 0)
        _exit(126);
    execv(argv[0], argv);
    static const char failed[] = "bobbin-grade: cannot run the command\n";
    // Descriptor 2 is already the pipe, so this text ends up in Ran::err, and the parent sees an
    // ordinary exit with status 127.
    ssize_t ignored = write(2, failed, sizeof failed - 1);
    (void)ignored;
    _exit(127);
}

// Pipe is one of the child's outputs, read as it comes and kept up to a cap.
struct Pipe {
    int fd = -1;
    std::string *kept = nullptr;
    bool over = false;

    void Read(size_t cap) {
        char buffer[65536];
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            // End of file or a real error closes the pipe, and fd -1 tells RunLimited() to stop
            // watching it. An interrupted read leaves it open for the next round.
            if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fd);
                fd = -1;
            }
            return;
        }
        // Bytes past the cap are still read, then dropped, so the command does not block on a full
        // pipe. With a cap of 1048576, 1048000 kept and 4096 read, room is 576: 576 bytes are
        // appended and over is set.
        size_t room = kept->size() < cap ? cap - kept->size() : 0;
        kept->append(buffer, std::min(room, static_cast<size_t>(got)));
        if (static_cast<size_t>(got) > room)
            over = true;
    }
};

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

std::string Ran::Said(const Limits &limits) const {
    switch (ending) {
    case Ending::Exited:
        return "exit status " + std::to_string(status);
    case Ending::Signalled:
        return "killed by signal " + std::to_string(status) + " (SIG" + sigabbrev_np(status) + ")";
    case Ending::TimeLimit:
        return "still running after " + std::to_string(static_cast<int>(limits.seconds)) +
               " s of real time";
    case Ending::OutputLimit:
        return "printed more than " + std::to_string(limits.outputBytes >> 10) + " KiB";
    case Ending::NotStarted:
        break;
    }
    return "could not be started";
}

Ran RunLimited(const std::vector<std::string> &argv, const std::string &directory,
               const Limits &limits) {
    Ran ran;
    std::vector<char *> words;
    // The pointers borrow argv's strings, and the list is built before the fork because the child
    // must not allocate.
    for (const std::string &word : argv)
        words.push_back(const_cast<char *>(word.c_str()));
    words.push_back(nullptr);
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return ran;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return ran;
    }
    Clock::time_point start = Clock::now();
    pid_t child = fork();
    if (child == 0)
        StartChild(words.data(), directory.c_str(), out[1], err[1], limits);
    // The parent has to give up its write ends, or its reads would never reach end of file and the
    // loop below would not finish.
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(out[0]);
        close(err[0]);
        return ran;
    }
    setpgid(child, child); // as the child does, whichever comes first
    Pipe pipes[2] = {{out[0], &ran.out}, {err[0], &ran.err}};
    bool reaped = false;
    int status = 0;
    struct rusage usage {};
    // Both pipes must end and the child must be reaped: a command can close its outputs and run
    // on, or exit with output still unread.
    while (pipes[0].fd >= 0 || pipes[1].fd >= 0 || !reaped) {
        if (!reaped && wait4(child, &status, WNOHANG, &usage) == child) {
            reaped = true;
            // What the command left behind in its group goes with it.
            kill(-child, SIGKILL);
        }
        bool late = Since(start) > limits.seconds;
        bool over = limits.killOnOutputLimit && (pipes[0].over || pipes[1].over);
        // Setting the ending here keeps the SIGKILL from being reported as the command's own
        // signal. When both limits are passed in the same round, time wins.
        if ((late || over) && !reaped) {
            kill(-child, SIGKILL);
            wait4(child, &status, 0, &usage);
            reaped = true;
            ran.ending = late ? Ending::TimeLimit : Ending::OutputLimit;
        }
        struct pollfd watched[2];
        int count = 0;
        for (Pipe &pipe : pipes)
            if (pipe.fd >= 0)
                watched[count++] = {pipe.fd, POLLIN, 0};
        // With both outputs closed there is nothing to poll, so a short sleep keeps the wait for
        // the exit from spinning.
        if (count == 0) {
            if (!reaped)
                usleep(2000);
            continue;
        }
        // The 50 ms timeout brings the loop back to the exit and deadline tests even when the
        // command prints nothing.
        if (poll(watched, count, 50) <= 0)
            continue;
        for (Pipe &pipe : pipes)
            for (int i = 0; i < count; i++)
                if (pipe.fd == watched[i].fd && watched[i].revents != 0)
                    pipe.Read(limits.outputBytes);
    }
    ran.seconds = Since(start);
    ran.maxResidentKB = usage.ru_maxrss;
    ran.outputCut = pipes[0].over || pipes[1].over;
    // NotStarted at this point means no limit ended the command, so the wait status decides.
    if (ran.ending == Ending::NotStarted) {
        if (WIFSIGNALED(status))
            ran.ending = Ending::Signalled, ran.status = WTERMSIG(status);
        else
            ran.ending = Ending::Exited, ran.status = WEXITSTATUS(status);
    }
    return ran;
}

} // namespace grade
