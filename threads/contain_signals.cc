// contain_signals.cc -- fatal signals during a run, and the clock that ends
// a run that never gives the processor back.
//
// The handlers are installed at the first run and stay: installing and
// restoring them around every run would cost more system calls than a
// small run makes. Outside a run they hand each signal to whatever handled
// it before, so that a fault there ends the process as it always did.
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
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

// A run out of time is not left while it is inside a shared library's
// code: the C library may hold a lock there (a stream's, the heap's) that
// the host would then wait on for ever, or have a stream or the heap half
// changed. Its time is up, but it is let run on until it is back in the
// executable's own code (its program's, the kernel's, a call's stub),
// which holds no lock of the library's: a loop that calls into the library
// comes back to its own code between calls. Where the processor can trap
// after every instruction (x86-64), it does so until then, which finds the
// way back soon; the clock looks every LibraryGraceSeconds whether any
// instruction ran since, and a run that ran none is blocked in a system
// call (a read with nothing to read), which holds no lock, and is left
// there. Elsewhere the clock looks again every RecheckSeconds, which may
// take long (a signal is mostly delivered at a page fault, in the
// library's copying, when a run writes much), and a run still in the
// library after LibraryGraceSeconds is left where it is, as before.
constexpr double RecheckSeconds = 200e-6;
constexpr double LibraryGraceSeconds = 0.1;
double outOfTimeSince = 0; // 0 while the run in progress has time left
volatile sig_atomic_t stepping = 0; // trapping after every instruction
unsigned long steps = 0, stepsSeen = 0;  // traps so far, and at the clock's last look
constexpr int StepSignal = SIGTRAP;

// The executable's own code, found once: the first object the dynamic
// linker lists is the executable itself.
struct CodeRange {
    uintptr_t start, end;
};
CodeRange ownCode[8];
int ownCodeRanges = 0;

int NoteOwnCode(dl_phdr_info *info, size_t, void *) {
    for (int i = 0; i < info->dlpi_phnum && ownCodeRanges < 8; i++) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0)
            continue;
        uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        ownCode[ownCodeRanges++] = {start, start + segment.p_memsz};
    }
    return 1;
}

uintptr_t InterruptedAt(void *context) {
    const ucontext_t *interrupted = static_cast<const ucontext_t *>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(interrupted->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(interrupted->uc_mcontext.pc);
#else
    (void)interrupted;
    return 0;
#endif
}

// InLibraryCode() tells whether the interrupted code is a shared
// library's. Where that cannot be told, it is taken as the program's, and
// the run left at once.
bool InLibraryCode(void *context) {
    uintptr_t at = InterruptedAt(context);
    if (at == 0 || ownCodeRanges == 0)
        return false;
    for (int i = 0; i < ownCodeRanges; i++)
        if (at >= ownCode[i].start && at < ownCode[i].end)
            return false;
    return true;
}

// StepOn() has the interrupted code trap after its next instruction, where
// the processor can; false where it cannot.
bool StepOn(void *context, bool on) {
#if defined(__x86_64__)
    constexpr greg_t TrapFlag = 0x100;
    greg_t &flags = static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_EFL];
    flags = on ? flags | TrapFlag : flags & ~TrapFlag;
    stepping = on;
    return true;
#else
    (void)context;
    (void)on;
    return false;
#endif
}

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
// had its time and may be left where it was interrupted.
bool RunOutOfTime(void *context) {
    clockArmed = 0;
    if (!containing || runContext.limits.seconds <= 0)
        return false;
    double now = Now();
    if (now - runStarted < runContext.limits.seconds * 0.999) {
        ArmClock(runStarted + runContext.limits.seconds, now);
        return false;
    }
    if (outOfTimeSince == 0)
        outOfTimeSince = now;
    bool blocked = stepping && steps == stepsSeen;
    stepsSeen = steps;
    bool graceOver = !stepping && now - outOfTimeSince >= LibraryGraceSeconds;
    if (InLibraryCode(context) && !blocked && !graceOver) {
        bool stepped = StepOn(context, true);
        ArmClock(now + (stepped ? LibraryGraceSeconds : RecheckSeconds), now);
        return false;
    }
    StepOn(context, false);
    return true;
}

// BackInOwnCode() is a trap after one instruction of a run out of time:
// true when the run may be left there.
bool BackInOwnCode(void *context) {
    if (!containing) {
        StepOn(context, false);
        return false;
    }
    steps++;
    if (InLibraryCode(context))
        return false;
    StepOn(context, false);
    return true;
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
    bool stepped = signal == StepSignal && stepping && info->si_code == TRAP_TRACE;
    if (stepped || (signal == ClockSignal && info->si_code == SI_TIMER)) {
        if (!(stepped ? BackInOwnCode(context) : RunOutOfTime(context)))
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
    sigaddset(&handled, StepSignal);
    // Each handler blocks the others, so that the note of one is not
    // overwritten by another before the run is left.
    action.sa_mask = handled;
    for (int signal : Fatal)
        sigaction(signal, &action, &before[signal]);
    sigaction(ClockSignal, &action, &before[ClockSignal]);
    sigaction(StepSignal, &action, &before[StepSignal]);
    pthread_atfork(nullptr, nullptr, AfterFork);
    dl_iterate_phdr(NoteOwnCode, nullptr);
}

} // namespace

void ArmSignals() {
    if (!installed)
        Install();
    runStarted = Now();
    outOfTimeSince = 0;
    stepping = 0;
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
