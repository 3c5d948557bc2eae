// switch_x86_64.h -- the saved frame of a suspended thread on x86-64: the
// one place its slots are named, for switch_x86_64_sysv.S (which stores and
// loads each slot through its name) and for C++, which builds a new
// thread's first frame in the same shape.
#pragma once

// From stackTop upward, in bytes.
#define FRAME_MXCSR 0  // MXCSR, 4 bytes
#define FRAME_X87_CW 4 // the x87 control word, 2 bytes (2 more never written)
#define FRAME_R15 8
#define FRAME_R14 16
#define FRAME_R13 24
#define FRAME_R12 32
#define FRAME_RBX 40
#define FRAME_RBP 48
#define FRAME_RETURN 56 // into Scheduler::Run, or ThreadRoot for a new thread
#define FRAME_SIZE 64

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

namespace bobbin {

// SavedFrame is the same frame for C++, and for the debugger extension,
// which finds the slots in the debug information under these names.
struct SavedFrame {
    uint32_t mxcsr;
    uint16_t x87ControlWord;
    uint16_t spare;
    uint64_t r15, r14, r13, r12, rbx, rbp;
    void (*returnAddress)();
};
static_assert(offsetof(SavedFrame, mxcsr) == FRAME_MXCSR);
static_assert(offsetof(SavedFrame, x87ControlWord) == FRAME_X87_CW);
static_assert(offsetof(SavedFrame, r15) == FRAME_R15);
static_assert(offsetof(SavedFrame, r14) == FRAME_R14);
static_assert(offsetof(SavedFrame, r13) == FRAME_R13);
static_assert(offsetof(SavedFrame, r12) == FRAME_R12);
static_assert(offsetof(SavedFrame, rbx) == FRAME_RBX);
static_assert(offsetof(SavedFrame, rbp) == FRAME_RBP);
static_assert(offsetof(SavedFrame, returnAddress) == FRAME_RETURN);
static_assert(sizeof(SavedFrame) == FRAME_SIZE);

// FillFirstFrame() gives the registers of a new thread's first frame what
// the first switch into it restores: the ABI's initial control words (round
// to nearest, every floating-point exception masked) and zero elsewhere; the
// zero rbp ends frame-pointer walks at ThreadRoot. The return address is the
// caller's to fill in. Each slot is stored in place: a whole frame built
// aside and copied costs a thread's life about a fifth more.
inline void FillFirstFrame(SavedFrame *frame) {
    frame->mxcsr = 0x1f80;
    frame->x87ControlWord = 0x037f;
    frame->spare = 0;
    frame->r15 = frame->r14 = frame->r13 = frame->r12 = frame->rbx = frame->rbp = 0;
}

} // namespace bobbin

#endif // __ASSEMBLER__
