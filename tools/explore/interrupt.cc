// interrupt.cc -- the handler and the children it kills.
#include "tools/explore/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace explore {

namespace {

// Enough for the most workers a search may have, a fresh-run process and
// the children forked to replace dead workers before their reap.
constexpr int MostKept = 2048;
std::atomic<pid_t> kept[MostKept];
volatile sig_atomic_t interruptedBy = 0;

static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler reads the children");

void OnInterrupt(int signal) {
    if (interruptedBy != 0)
        _exit(128 + signal); // the second: at once
    interruptedBy = signal;
    for (std::atomic<pid_t> &child : kept) {
        pid_t pid = child.load(std::memory_order_relaxed);
        if (pid > 0)
            kill(pid, SIGKILL);
    }
}

} // namespace

void CatchInterrupts() {
    struct sigaction action = {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = 0; // no restart: a wait in poll or read returns to look
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptedBy() { return interruptedBy; }

int ExitStatusOfInterrupt() { return 128 + interruptedBy; }

void KeepChild(pid_t pid) {
    for (std::atomic<pid_t> &child : kept) {
        pid_t empty = 0;
        if (child.compare_exchange_strong(empty, pid))
            return;
    }
}

void ForgetChild(pid_t pid) {
    for (std::atomic<pid_t> &child : kept) {
        pid_t was = pid;
        if (child.compare_exchange_strong(was, 0))
            return;
    }
}

void LeaveInterruptsToParent() {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
}

} // namespace explore
