// switch.h -- the machine-dependent routines that move the processor from
// one thread's stack to another's.
//
// SWITCH(oldThread, newThread) saves every register the host's calling
// convention obliges a callee to preserve on the outgoing stack, stores the
// stack pointer into oldThread->stackTop (the first member of Thread, the
// only part of it the switch knows), loads newThread->stackTop, restores the
// same registers from there and returns into whatever that stack holds: the
// point just after a suspended thread's own call of SWITCH, or ThreadRoot
// for a thread that has never run.
//
// ThreadRoot is entered only by that first return, with the stack pointer
// at the thread's RootStack record. It calls StartUp(), Initial(InitArg) and
// WhenDone(), and never returns.
//
// There is no data-segment register to hand a new thread on these hosts:
// code and data share one flat address space. What a new thread must find
// fixed instead is the floating-point control state (the x87 control word
// and the MXCSR control bits on x86-64, FPCR on AArch64), which starts at
// the host ABI's defaults whatever its forker had set, and a zero frame
// pointer that ends backtraces. From then on that state belongs to the
// thread: a rounding mode one thread sets is saved and restored with its
// registers and never reaches another.
//
// The processor's files: switch_x86_64_sysv.S with switch_x86_64.h,
// switch_aarch64_aapcs.S with switch_aarch64.h (each header names the slots
// of its processor's saved frame), and switch_ucontext.cc, the fallback on
// the host's user-context facility. This header and the frame's are also
// read by the assembler, for the offsets.
#pragma once

// RootStack, from its lowest address: InitArg, Initial, WhenDone, StartUp,
// each a pointer-sized word.
#define ROOT_INIT_ARG (0 * __SIZEOF_POINTER__)
#define ROOT_INITIAL (1 * __SIZEOF_POINTER__)
#define ROOT_WHEN_DONE (2 * __SIZEOF_POINTER__)
#define ROOT_START_UP (3 * __SIZEOF_POINTER__)
#define ROOT_STACK_SIZE (4 * __SIZEOF_POINTER__)

#if defined(__x86_64__)
#include "threads/switch_x86_64.h"
#elif defined(__aarch64__)
#include "threads/switch_aarch64.h"
#endif

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

#include "threads/utility.h"

namespace bobbin {

class Thread;

// RootStack is the record ThreadRoot finds at its stack pointer.
struct RootStack {
    intptr_t InitArg;
    VoidFunctionPtr Initial;
    VoidNoArgFunctionPtr WhenDone;
    VoidNoArgFunctionPtr StartUp;
};
static_assert(offsetof(RootStack, InitArg) == ROOT_INIT_ARG);
static_assert(offsetof(RootStack, Initial) == ROOT_INITIAL);
static_assert(offsetof(RootStack, WhenDone) == ROOT_WHEN_DONE);
static_assert(offsetof(RootStack, StartUp) == ROOT_START_UP);
static_assert(sizeof(RootStack) == ROOT_STACK_SIZE);

#ifdef FRAME_SIZE
// FirstFrame is a new thread's stack top as the assembly switch leaves it:
// a saved frame whose return leads into ThreadRoot, with the stack pointer
// just above it at the RootStack record, which both ABIs want 16-byte
// aligned at ThreadRoot's calls.
struct FirstFrame {
    SavedFrame saved;
    RootStack root;
};
static_assert(offsetof(FirstFrame, root) == FRAME_SIZE);
static_assert(sizeof(FirstFrame) % 16 == 0);
#endif

// BuildFirstFrame() lays out, at the top of the stack area [stack, stack +
// words), the frame through which the first SWITCH into a new thread
// restores its registers and returns into ThreadRoot with the stack pointer
// at a copy of root. It returns the new thread's stackTop. The lowest word
// of the area is not touched.
uint32_t *BuildFirstFrame(uint32_t *stack, size_t words, const RootStack &root);

extern "C" {
void SWITCH(Thread *oldThread, Thread *newThread);
void ThreadRoot();
}

} // namespace bobbin

#endif // __ASSEMBLER__
