// contain_signals.cc -- fatal signals during a run, and the clock that ends
// a run that never gives the processor back.
//
// The handlers are installed at the first run and stay: installing and
// restoring them around every run would cost more system calls than a
// small run makes. Outside a run they hand each signal to whatever handled
// it before, so that a fault there ends the process as it always did.
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "threads/contain_state.h"
#include "threads/stackarea.h"

namespace bobbin::contain {

namespace {

// The clock's signal: "CPU time limit exceeded" is near enough in meaning,
// and no program of the kernel's has a use for it.
constexpr int ClockSignal = SIGXCPU;
constexpr int Fatal[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};

bool installed = false;
struct sigaction before[NSIG];
sigset_t handled;

// The clock: a one-shot timer, due when the run in progress may end at the
// latest. A run that ends in time leaves it armed for the next; when it
// rings, the run then in progress is ended if it has had its time, else the
// timer is armed again for when it will have.
bool clockMade = false;
timer_t runClock;
volatile sig_atomic_t clockArmed = 0;
double clockDue = 0; // when it rings, on CLOCK_MONOTONIC
double runStarted = 0;

double Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void ArmClock(double due, double now) {
    double wait = due - now > 1e-6 ? due - now : 1e-6;
    itimerspec setting{};
    setting.it_value.tv_sec = static_cast<time_t>(wait);
    setting.it_value.tv_nsec =
        static_cast<long>((wait - static_cast<double>(setting.it_value.tv_sec)) * 1e9);
    if (timer_settime(runClock, 0, &setting, nullptr) == 0) {
        clockDue = due;
        clockArmed = 1;
    }
}

// RunOutOfTime() is the clock's ring: true when the run in progress has
// had its time.
bool RunOutOfTime() {
    clockArmed = 0;
    if (!containing || runContext.limits.seconds <= 0)
        return false;
    double now = Now();
    if (now - runStarted >= runContext.limits.seconds * 0.999)
        return true;
    ArmClock(runStarted + runContext.limits.seconds, now);
    return false;
}

// PassOn() gives a signal that came outside a run to the handler before.
void PassOn(int signal, siginfo_t *info, void *context) {
    struct sigaction &previous = before[signal];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
        return previous.sa_sigaction(signal, info, context);
    if (previous.sa_handler == SIG_IGN)
        return;
    if (previous.sa_handler != SIG_DFL)
        return previous.sa_handler(signal);
    // The default ends the process: a fault is retried under it on return,
    // a signal sent is sent again.
    sigaction(signal, &previous, nullptr);
    if (info->si_code <= 0)
        raise(signal);
}

void OnSignal(int signal, siginfo_t *info, void *context) {
    if (signal == ClockSignal && info->si_code == SI_TIMER) {
        if (!RunOutOfTime())
            return;
        NoteThread();
        sigprocmask(SIG_UNBLOCK, &handled, nullptr);
        Leave(Fault::TimeLimit, 128 + ClockSignal);
    }
    if (!containing)
        return PassOn(signal, info, context);
    NoteThread();
    noted.signal = signal;
    noted.nullAddress = reinterpret_cast<uintptr_t>(info->si_addr) < 4096;
    // Left without returning: what the handler blocked is unblocked here,
    // or the next fault of the kind would find it blocked and end the process.
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    bool caused = info->si_code > 0;
    if ((signal == SIGSEGV || signal == SIGBUS) && caused &&
        GuardPageOwner(info->si_addr) != nullptr)
        Leave(Fault::StackOverflow, 128 + SIGABRT);
    Leave(Fault::Crash, 128 + signal);
}

void AfterFork() {
    // A child has no timers of its parent's.
    clockMade = false;
    clockArmed = 0;
}

void Install() {
    installed = true;
    UseSignalStack();
    struct sigaction action {};
    action.sa_sigaction = OnSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigemptyset(&handled);
    for (int signal : Fatal)
        sigaddset(&handled, signal);
    sigaddset(&handled, ClockSignal);
    // Each handler blocks the others, so that the note of one is not
    // overwritten by another before the run is left.
    action.sa_mask = handled;
    for (int signal : Fatal)
        sigaction(signal, &action, &before[signal]);
    sigaction(ClockSignal, &action, &before[ClockSignal]);
    pthread_atfork(nullptr, nullptr, AfterFork);
}

} // namespace

void ArmSignals() {
    if (!installed)
        Install();
    runStarted = Now();
    if (runContext.limits.seconds <= 0)
        return;
    if (!clockMade) {
        sigevent event{};
        event.sigev_notify = SIGEV_SIGNAL;
        event.sigev_signo = ClockSignal;
        clockMade = timer_create(CLOCK_MONOTONIC, &event, &runClock) == 0;
        if (!clockMade)
            return;
    }
    double due = runStarted + runContext.limits.seconds;
    if (!clockArmed || clockDue > due + runContext.limits.seconds * 0.01)
        ArmClock(due, runStarted);
}

} // namespace bobbin::contain
