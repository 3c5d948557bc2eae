// switch_aarch64.h -- the saved frame of a suspended thread on AArch64: the
// one place its slots are named, for switch_aarch64_aapcs.S (which stores
// and loads each slot through its name) and for C++, which builds a new
// thread's first frame in the same shape.
#pragma once

// From stackTop upward, in bytes. Registers go in pairs, each pair 16-byte
// aligned.
#define FRAME_X19 0
#define FRAME_X20 8
#define FRAME_X21 16
#define FRAME_X22 24
#define FRAME_X23 32
#define FRAME_X24 40
#define FRAME_X25 48
#define FRAME_X26 56
#define FRAME_X27 64
#define FRAME_X28 72
#define FRAME_X29 80    // the frame pointer
#define FRAME_RETURN 88 // x30, the link register: into Scheduler::Run, or ThreadRoot
#define FRAME_D8 96
#define FRAME_D9 104
#define FRAME_D10 112
#define FRAME_D11 120
#define FRAME_D12 128
#define FRAME_D13 136
#define FRAME_D14 144
#define FRAME_D15 152
#define FRAME_FPCR 160
#define FRAME_SIZE 176 // 8 bytes after FPCR keep sp 16-byte aligned

#ifndef __ASSEMBLER__

#include <cstddef>
#include <cstdint>

namespace bobbin {

// SavedFrame is the same frame for C++, and for the debugger extension,
// which finds the slots in the debug information under these names.
struct alignas(16) SavedFrame {
    uint64_t x19, x20, x21, x22, x23, x24, x25, x26, x27, x28;
    uint64_t x29;
    void (*returnAddress)();
    uint64_t d8, d9, d10, d11, d12, d13, d14, d15;
    uint64_t fpcr;
};
static_assert(offsetof(SavedFrame, x19) == FRAME_X19);
static_assert(offsetof(SavedFrame, x20) == FRAME_X20);
static_assert(offsetof(SavedFrame, x21) == FRAME_X21);
static_assert(offsetof(SavedFrame, x22) == FRAME_X22);
static_assert(offsetof(SavedFrame, x23) == FRAME_X23);
static_assert(offsetof(SavedFrame, x24) == FRAME_X24);
static_assert(offsetof(SavedFrame, x25) == FRAME_X25);
static_assert(offsetof(SavedFrame, x26) == FRAME_X26);
static_assert(offsetof(SavedFrame, x27) == FRAME_X27);
static_assert(offsetof(SavedFrame, x28) == FRAME_X28);
static_assert(offsetof(SavedFrame, x29) == FRAME_X29);
static_assert(offsetof(SavedFrame, returnAddress) == FRAME_RETURN);
static_assert(offsetof(SavedFrame, d8) == FRAME_D8);
static_assert(offsetof(SavedFrame, d9) == FRAME_D9);
static_assert(offsetof(SavedFrame, d10) == FRAME_D10);
static_assert(offsetof(SavedFrame, d11) == FRAME_D11);
static_assert(offsetof(SavedFrame, d12) == FRAME_D12);
static_assert(offsetof(SavedFrame, d13) == FRAME_D13);
static_assert(offsetof(SavedFrame, d14) == FRAME_D14);
static_assert(offsetof(SavedFrame, d15) == FRAME_D15);
static_assert(offsetof(SavedFrame, fpcr) == FRAME_FPCR);
static_assert(sizeof(SavedFrame) == FRAME_SIZE);

// FillFirstFrame() gives the registers of a new thread's first frame what
// the first switch into it restores: zero everywhere, which for FPCR is the
// ABI's initial value (round to nearest, no flush to zero, every
// floating-point trap off) and for x29 ends frame-pointer walks at
// ThreadRoot. The return address is the caller's to fill in. Each slot is
// stored in place, not built aside and copied.
inline void FillFirstFrame(SavedFrame *frame) {
    frame->x19 = frame->x20 = frame->x21 = frame->x22 = frame->x23 = 0;
    frame->x24 = frame->x25 = frame->x26 = frame->x27 = frame->x28 = 0;
    frame->x29 = 0;
    frame->d8 = frame->d9 = frame->d10 = frame->d11 = 0;
    frame->d12 = frame->d13 = frame->d14 = frame->d15 = 0;
    frame->fpcr = 0;
}

} // namespace bobbin

#endif // __ASSEMBLER__
