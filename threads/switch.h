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
// The processor's files: switch_x86_64_sysv.S, switch_aarch64_aapcs.S, and
// switch_ucontext.cc, the fallback on the host's user-context facility.
// This header is also read by the assembler, for the frame offsets.
#pragma once

// RootStack, from its lowest address: InitArg, Initial, WhenDone, StartUp,
// each a pointer-sized word.
#define ROOT_INIT_ARG (0 * __SIZEOF_POINTER__)
#define ROOT_INITIAL (1 * __SIZEOF_POINTER__)
#define ROOT_WHEN_DONE (2 * __SIZEOF_POINTER__)
#define ROOT_START_UP (3 * __SIZEOF_POINTER__)
#define ROOT_STACK_SIZE (4 * __SIZEOF_POINTER__)

// The saved frame of a suspended thread, from stackTop upward, in bytes.
#if defined(__x86_64__)
#define FRAME_FP_CONTROL 0 // MXCSR (4 bytes), x87 control word (2), 2 unused
#define FRAME_R15 8
#define FRAME_R14 16
#define FRAME_R13 24
#define FRAME_R12 32
#define FRAME_RBX 40
#define FRAME_RBP 48
#define FRAME_RETURN 56
#define FRAME_SIZE 64
#elif defined(__aarch64__)
#define FRAME_X19 0 // x19 .. x28 in pairs, then x29 (frame), x30 (link)
#define FRAME_X29 80
#define FRAME_X30 88
#define FRAME_D8 96     // d8 .. d15 in pairs
#define FRAME_FPCR 160  // FPCR, then 8 unused bytes
#define FRAME_SIZE 176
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
