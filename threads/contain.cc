// contain.cc -- a run's faults turned into its end: what is noted when one
// happens, how the run is left, and the exits, exceptions and heap that are
// no signals (the signals and the clock are in contain_signals.cc).
#include "threads/contain.h"

#include <cxxabi.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <typeinfo>

#include "machine/interrpt.h"
#include "machine/sysdep.h"
#include "threads/contain_state.h"
#include "threads/system.h"
#include "threads/thread.h"

namespace bobbin {

bool heapWatched = false;
volatile sig_atomic_t heapCallDepth = 0;

namespace contain {

volatile sig_atomic_t containing = 0;
Noted noted;
int64_t heapHeld = 0;

void NoteThread() {
    Thread *thread = currentThread;
    noted.threadNumber = thread != nullptr ? thread->getNumber() : -1;
    const char *name = thread != nullptr ? thread->getName() : "";
    size_t i = 0;
    for (; name != nullptr && name[i] != '\0' && i + 1 < sizeof noted.threadName; i++)
        noted.threadName[i] = name[i];
    noted.threadName[i] = '\0';
}

void Leave(Fault fault, int status) {
    // First: a ring that came while the run is being left would otherwise
    // leave it again, under another fault's name.
    containing = 0;
    noted.fault = fault;
    noted.status = status;
    heapWatched = false;
    heapCallDepth = 0;
    if (runContext.hostEnd != nullptr)
        runContext.hostEnd(ProcessEnd::Abort, status);
    std::abort();
}

std::string SignalText(int signal, bool nullAddress) {
    switch (signal) {
    case SIGABRT:
        return "abort() called (SIGABRT)";
    case SIGSEGV:
        return nullAddress ? "a null pointer dereferenced (SIGSEGV)"
                           : "a memory access outside the program's memory (SIGSEGV)";
    case SIGBUS:
        return "a memory access the hardware refused (SIGBUS)";
    case SIGFPE:
        return "an arithmetic fault, such as a division by zero (SIGFPE)";
    case SIGILL:
        return "an illegal instruction (SIGILL)";
    case SIGTRAP:
        return "a breakpoint trap (SIGTRAP)";
    }
    return "signal " + std::to_string(signal);
}

} // namespace contain

using namespace contain;

const char *FaultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "none";
    case Fault::Exit:
        return "exit";
    case Fault::Crash:
        return "crash";
    case Fault::Exception:
        return "exception";
    case Fault::StackOverflow:
        return "stack overflow";
    case Fault::TimeLimit:
        return "time limit";
    case Fault::OutOfMemory:
        return "out of memory";
    case Fault::DataRace:
        return "data race";
    }
    return "?";
}

bool InContainedRun() { return containing != 0; }

namespace {

// Who() names the thread noted as #N "name", as the kernel's reports do.
std::string Who() {
    if (noted.threadNumber < 0)
        return "the kernel's start, before any thread";
    return "#" + std::to_string(noted.threadNumber) + " \"" + noted.threadName + "\"";
}

std::string Megabytes(size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

// Describe() is the report's message on the fault noted.
std::string Describe() {
    switch (noted.fault) {
    case Fault::Exit:
        return std::string(noted.text) + " called by " + Who();
    case Fault::Crash:
        return SignalText(noted.signal, noted.nullAddress) + " in " + Who();
    case Fault::Exception:
        return "an exception escaped " + Who() + ": " + noted.text;
    case Fault::StackOverflow:
        return std::string("Stack overflow in thread \"") + noted.threadName + "\"";
    case Fault::TimeLimit: {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", runContext.limits.seconds);
        const char *unit = runContext.limits.seconds == 1 ? " second" : " seconds";
        return std::string("the run did not end within ") + seconds + unit + " of real time; " +
               Who() + " was on the processor";
    }
    case Fault::OutOfMemory:
        if (noted.text[0] != '\0')
            return Who() + " ran out of memory: " + noted.text;
        return Who() + " took the run's heap past its limit of " +
               Megabytes(runContext.limits.heapBytes);
    case Fault::DataRace:
        return noted.text;
    case Fault::None:
        break;
    }
    return "";
}

// CopyText() keeps text in the note, cut to fit.
void CopyText(const char *text) { std::snprintf(noted.text, sizeof noted.text, "%s", text); }

// ExitLikeHalt() is exit(0): in a process of its own the program ends
// well, so here the machine halts as if it had run out of work, the
// calling thread counted as finished, and the run's end checks are made.
[[noreturn]] void ExitLikeHalt() {
    if (currentThread != nullptr && interruptObj != nullptr) {
        currentThread->EndedByExit();
        if (runContext.atHalt != nullptr)
            runContext.atHalt();
        interruptObj->Halt();
    }
    heapWatched = false;
    containing = 0;
    if (runContext.hostEnd != nullptr)
        runContext.hostEnd(ProcessEnd::Exit, 0);
    std::exit(0);
}

[[noreturn]] void ProgramExit(const char *call, int status, void (*outside)(int)) {
    if (!containing) {
        outside(status);
        __builtin_unreachable();
    }
    // A process's status is the low byte of what it passed: exit(256) ends
    // one as well as exit(0) does.
    int processStatus = status & 0xff;
    if (processStatus == 0)
        ExitLikeHalt();
    NoteThread();
    std::snprintf(noted.text, sizeof noted.text, "%s(%d)", call, status);
    Leave(Fault::Exit, processStatus);
}

} // namespace

void EndRunByRace(const std::string &message) {
    if (!containing) {
        std::fflush(stdout);
        std::fprintf(stderr, "bobbin: data race: %s\n", message.c_str());
        std::_Exit(RaceExitStatus);
    }
    NoteThread();
    CopyText(message.c_str());
    Leave(Fault::DataRace, RaceExitStatus);
}

namespace {

// Caught() notes the exception being handled; true for a std::bad_alloc.
bool Caught() {
    const std::type_info *type = abi::__cxa_current_exception_type();
    int failed = 0;
    char *readable =
        type != nullptr ? abi::__cxa_demangle(type->name(), nullptr, nullptr, &failed) : nullptr;
    std::string name = readable != nullptr ? readable : type != nullptr ? type->name() : "?";
    std::free(readable);
    bool badAlloc = false;
    try {
        throw;
    } catch (const std::bad_alloc &error) {
        badAlloc = true;
        CopyText((name + ": " + error.what()).c_str());
    } catch (const std::exception &error) {
        CopyText((name + ": " + error.what()).c_str());
    } catch (...) {
        CopyText(name.c_str());
    }
    NoteThread();
    return badAlloc;
}

} // namespace

// Forget() clears noted for the next run. Its texts are read only as the
// strings written into them, so their first characters will do: the whole
// record, a kilobyte, would be written twice a run.
static void Forget() {
    noted.fault = Fault::None;
    noted.status = 0;
    noted.signal = 0;
    noted.nullAddress = false;
    noted.threadNumber = -1;
    noted.threadName[0] = '\0';
    noted.text[0] = '\0';
}

void ContainRun() {
    Forget();
    heapHeld = 0;
    ArmSignals();
    heapWatched = true;
    containing = 1;
    KeepClockArmed();
}

void StopContaining() {
    heapWatched = false;
    containing = 0;
}

Contained EndContainment() {
    StopContaining();
    Contained contained;
    contained.fault = noted.fault;
    if (noted.fault != Fault::None) {
        contained.message = Describe();
        contained.status = noted.status;
        contained.toStandardError = noted.fault != Fault::Exit;
    }
    Forget();
    return contained;
}

namespace {

// Guarded() runs call as a thread's root: an exception that escapes it
// ends the run, left outside the handler, so that none stays in flight.
template <typename Call> void Guarded(Call call) {
    int caught = 0; // 1: an exception, 2: a std::bad_alloc
    try {
        call();
    } catch (...) {
        caught = Caught() ? 2 : 1;
    }
    if (caught != 0)
        Leave(caught == 2 ? Fault::OutOfMemory : Fault::Exception, 128 + SIGABRT);
}

} // namespace

void CallContained(VoidFunctionPtr body, intptr_t arg) {
    if (!containing)
        return body(arg);
    Guarded([&] { body(arg); });
}

void CallContained(VoidNoArgFunctionPtr body) {
    if (!containing)
        return body();
    Guarded(body);
}

void HeapTaken(void *block) {
    heapHeld += static_cast<int64_t>(malloc_usable_size(block));
    if (runContext.limits.heapBytes > 0 &&
        heapHeld > static_cast<int64_t>(runContext.limits.heapBytes)) {
        NoteThread();
        Leave(Fault::OutOfMemory, 128 + SIGABRT);
    }
}

void HeapGiven(void *block) { heapHeld -= static_cast<int64_t>(malloc_usable_size(block)); }

void HeapExhausted(size_t bytes) {
    NoteThread();
    std::snprintf(noted.text, sizeof noted.text, "an allocation of %zu bytes failed", bytes);
    Leave(Fault::OutOfMemory, 128 + SIGABRT);
}

} // namespace bobbin

extern "C" {
void bobbin_program_exit(int status) { bobbin::ProgramExit("exit", status, std::exit); }
void bobbin_program__exit(int status) { bobbin::ProgramExit("_exit", status, _exit); }
void bobbin_program__Exit(int status) { bobbin::ProgramExit("_Exit", status, std::_Exit); }
void bobbin_program_quick_exit(int status) {
    bobbin::ProgramExit("quick_exit", status, std::quick_exit);
}
}
