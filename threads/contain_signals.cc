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
#include "threads/leave_point.h"
#include "threads/stackarea.h"

namespace bobbin::contain {

namespace {

// The clock's signal: "CPU time limit exceeded" is near enough in meaning,
// and no program of the kernel's has a use for it.
constexpr int ClockSignal = SIGXCPU;
constexpr int Fatal[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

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
    // Noted as armed before it is: a ring that came between the two would
    // find it armed no longer, and the clock would be taken for armed for
    // good, with no ring to come.
    clockDue = due;
    clockArmed = 1;
    if (timer_settime(runClock, 0, &setting, nullptr) != 0)
        clockArmed = 0;
}

// A run out of time is left at once where it is in its own code (see
// threads/leave_point.h), and inside the kernel's operator new or delete
// only once they are done. Inside a shared library it runs on until it is
// back: a loop that calls into the library comes back between calls.
// Where the processor can trap after each instruction (x86-64) it does so,
// which finds the way back at its first instruction, and the clock still
// looks every LookSeconds; elsewhere the clock looks every RecheckSeconds.
// A run waiting in a system call (a read with nothing to read, a sleep)
// has nothing half changed, and is left there once the clock has found it
// at the same interrupted call CallLooks times in a row with no
// instruction run between: a run that only waited for a processor has run
// one by then. Library code that never comes back (a loop through a heap
// the program broke) is left where it is after GraceSeconds of its own
// processor time: the one case where the host may go on with what was
// half done.
constexpr double LookSeconds = 0.01;
constexpr double RecheckSeconds = 200e-6;
constexpr int CallLooks = 3;
constexpr double GraceSeconds = 1.0;

struct Overtime {
    bool over = false;     // the run in progress has had its time
    double cpuSince = 0;   // the thread's processor time when it had
    bool stepping = false; // trapping after each instruction
    unsigned long steps = 0, stepsAtLook = 0;
    uintptr_t callAt = 0; // the interrupted system call the clock found last
    int callLooks = 0;    // how many looks in a row found it there
};
Overtime overtime;

double ProcessorTime() {
    timespec spent;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) * 1e-9;
}

Place WhereRunIs(const void *context) {
    return heapCallDepth > 0 ? Place::Library : PlaceOf(context);
}

void StopStepping(void *context) {
    if (overtime.stepping)
        StepEachInstruction(context, false);
    overtime.stepping = false;
}

// LeaveOvertimeRun() is a look at a run out of time: true when it may be
// left where it is now, else the look after is arranged.
bool LeaveOvertimeRun(void *context, double now) {
    Place place = WhereRunIs(context);
    uintptr_t at = InterruptedAt(context);
    bool ranNone = overtime.steps == overtime.stepsAtLook;
    bool sameCall = place == Place::SystemCall && ranNone && at == overtime.callAt;
    overtime.callLooks = sameCall ? overtime.callLooks + 1 : place == Place::SystemCall ? 1 : 0;
    overtime.callAt = at;
    overtime.stepsAtLook = overtime.steps;
    if (place == Place::OwnCode || overtime.callLooks >= CallLooks ||
        ProcessorTime() - overtime.cpuSince >= GraceSeconds) {
        StopStepping(context);
        return true;
    }
    overtime.stepping = StepEachInstruction(context, true);
    ArmClock(now + (overtime.stepping && !ranNone ? LookSeconds : RecheckSeconds), now);
    return false;
}

// RunOutOfTime() is the clock's ring: true when the run in progress has
// had its time and may be left where it is.
bool RunOutOfTime(void *context) {
    clockArmed = 0;
    if (!containing || runContext.limits.seconds <= 0)
        return false;
    double now = Now();
    if (!overtime.over) {
        if (now - runStarted < runContext.limits.seconds * 0.999) {
            ArmClock(runStarted + runContext.limits.seconds, now);
            return false;
        }
        overtime.over = true;
        overtime.cpuSince = ProcessorTime();
    }
    return LeaveOvertimeRun(context, now);
}

// BackInOwnCode() is the trap after an instruction of a run out of time:
// true when the run may be left there.
bool BackInOwnCode(void *context) {
    if (!containing || !overtime.over) {
        StopStepping(context);
        return false;
    }
    overtime.steps++;
    if (WhereRunIs(context) == Place::OwnCode) {
        StopStepping(context);
        return true;
    }
    // A block's copy or fill would trap after each of its bytes: it runs
    // on untrapped, and the clock looks again soon.
    if (RepeatsItself(context)) {
        StopStepping(context);
        double now = Now();
        ArmClock(now + RecheckSeconds, now);
    }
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
    // A trap is not retried: the instruction after it would run on.
    if (info->si_code <= 0 || signal == SIGTRAP)
        raise(signal);
}

// LeaveFromHandler() leaves the run, noted already, from a handler.
[[noreturn]] void LeaveFromHandler(Fault fault, int status) {
    // The run is no longer contained from here: a ring or a fault that
    // comes while it is being left (the sanitizers' own work on the way
    // out takes a while) must not leave it a second time from inside the
    // first.
    containing = 0;
    // Left without returning: what the handler blocked is unblocked here,
    // or the next fault of the kind would find it blocked and end the process.
    sigprocmask(SIG_UNBLOCK, &handled, nullptr);
    Leave(fault, status);
}

void OnSignal(int signal, siginfo_t *info, void *context) {
    bool stepped = signal == SIGTRAP && overtime.stepping && info->si_code == TRAP_TRACE;
    if (stepped || (signal == ClockSignal && info->si_code == SI_TIMER)) {
        if (!(stepped ? BackInOwnCode(context) : RunOutOfTime(context)))
            return;
        NoteThread();
        LeaveFromHandler(Fault::TimeLimit, 128 + ClockSignal);
    }
    if (!containing)
        return PassOn(signal, info, context);
    NoteThread();
    noted.signal = signal;
    noted.nullAddress = reinterpret_cast<uintptr_t>(info->si_addr) < 4096;
    bool caused = info->si_code > 0;
    if ((signal == SIGSEGV || signal == SIGBUS) && caused &&
        GuardPageOwner(info->si_addr) != nullptr)
        LeaveFromHandler(Fault::StackOverflow, 128 + SIGABRT);
    LeaveFromHandler(Fault::Crash, 128 + signal);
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
    FindOwnCode();
}

} // namespace

void ArmSignals() {
    if (!installed)
        Install();
    runStarted = Now();
    overtime = Overtime{};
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

void KeepClockArmed() {
    // A ring between ArmSignals and the run's start found no run to end,
    // and armed nothing.
    if (clockMade && !clockArmed && runContext.limits.seconds > 0)
        ArmClock(runStarted + runContext.limits.seconds, Now());
}

} // namespace bobbin::contain
