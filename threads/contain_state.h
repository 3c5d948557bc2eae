// contain_state.h -- what the parts of containment share: the note a fault
// leaves, written where no allocation is safe (a signal handler), and how
// a run is left. Only for threads/contain*.cc.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

#include "threads/contain.h"

namespace bobbin::contain {

// Noted is the fault that ended the run, in plain data.
struct Noted {
    Fault fault = Fault::None;
    int status = 0;
    int signal = 0;
    bool nullAddress = false;
    int32_t threadNumber = -1;
    char threadName[64] = "";
    char text[1024] = ""; // the call, the exception, or what failed
};

extern volatile sig_atomic_t containing;
extern Noted noted;
extern int64_t heapHeld;

// NoteThread() notes the running thread in noted, safely from a handler.
void NoteThread();

// Leave() ends the run with fault, noted already, through the run context's hostEnd.
[[noreturn]] void Leave(Fault fault, int status);

// SignalText() says what a fatal signal means: "abort() called (SIGABRT)".
std::string SignalText(int signal, bool nullAddress);

// ArmSignals() installs the handlers, once per process, and arms the clock
// for a run that starts now, when it is not armed early enough already.
void ArmSignals();

// KeepClockArmed() arms the clock again, once the run is being contained,
// if it rang between ArmSignals and then.
void KeepClockArmed();

} // namespace bobbin::contain
