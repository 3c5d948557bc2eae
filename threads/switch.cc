// switch.cc -- the first frame of a new thread, for the assembly switches.
//
// The frame has the shape of a suspended thread's saved frame, so the first
// SWITCH into the thread restores its registers like any other and returns
// into ThreadRoot, with the stack pointer at the RootStack record just above.
#include "threads/switch.h"

#include <cstring>

namespace bobbin {

#if defined(__x86_64__)

// The x86-64 first frame, from stackTop upward:
//
//   stackTop -> | MXCSR 0x1f80 | x87 CW 0x037f | r15 r14 r13 r12 rbx = 0 |
//               | rbp = 0 | &ThreadRoot | InitArg | Initial | WhenDone |
//               | StartUp |  <- end of the stack area (16-byte aligned)
//
// The control words are the ABI's initial values: a new thread starts with
// round-to-nearest and every floating-point exception masked.
struct FirstFrame {
    uint32_t mxcsr;
    uint16_t x87ControlWord;
    uint16_t unused;
    uint64_t r15, r14, r13, r12, rbx;
    uint64_t rbp;
    void (*returnAddress)();
    RootStack root;
};
static_assert(offsetof(FirstFrame, mxcsr) == FRAME_FP_CONTROL);
static_assert(offsetof(FirstFrame, r15) == FRAME_R15);
static_assert(offsetof(FirstFrame, rbx) == FRAME_RBX);
static_assert(offsetof(FirstFrame, rbp) == FRAME_RBP);
static_assert(offsetof(FirstFrame, returnAddress) == FRAME_RETURN);
static_assert(offsetof(FirstFrame, root) == FRAME_SIZE);

static void FillRegisters(FirstFrame *frame) {
    frame->mxcsr = 0x1f80;
    frame->x87ControlWord = 0x037f;
    frame->unused = 0;
    frame->r15 = frame->r14 = frame->r13 = frame->r12 = frame->rbx = 0;
    frame->rbp = 0; // ends frame-pointer walks at ThreadRoot
}

#elif defined(__aarch64__)

// The AArch64 first frame, from stackTop upward:
//
//   stackTop -> | x19 .. x28 = 0 | x29 = 0 | x30 = &ThreadRoot |
//               | d8 .. d15 = 0 | FPCR = 0 | unused | InitArg | Initial |
//               | WhenDone | StartUp |  <- end of the stack area (16-byte aligned)
//
// FPCR 0 is the ABI's initial value: a new thread starts with round to
// nearest, no flush to zero and every floating-point trap off.
struct FirstFrame {
    uint64_t x19to28[10];
    uint64_t x29;
    void (*returnAddress)(); // x30, the link register
    uint64_t d8to15[8];
    uint64_t fpcr;
    uint64_t unused;
    RootStack root;
};
static_assert(offsetof(FirstFrame, x29) == FRAME_X29);
static_assert(offsetof(FirstFrame, returnAddress) == FRAME_X30);
static_assert(offsetof(FirstFrame, d8to15) == FRAME_D8);
static_assert(offsetof(FirstFrame, fpcr) == FRAME_FPCR);
static_assert(offsetof(FirstFrame, root) == FRAME_SIZE);

static void FillRegisters(FirstFrame *frame) {
    std::memset(frame->x19to28, 0, sizeof frame->x19to28);
    std::memset(frame->d8to15, 0, sizeof frame->d8to15);
    frame->x29 = 0; // ends frame-pointer walks at ThreadRoot
    frame->fpcr = 0;
    frame->unused = 0;
}

#else
#error "no assembly switch for this processor: configure with -DBOBBIN_SWITCH=ucontext"
#endif

uint32_t *BuildFirstFrame(uint32_t *stack, size_t words, const RootStack &root) {
    // Both ABIs want the stack 16-byte aligned at every call; ThreadRoot's
    // calls are made with the stack pointer at the RootStack record.
    uintptr_t end = reinterpret_cast<uintptr_t>(stack + words) & ~uintptr_t{15};
    FirstFrame *frame = reinterpret_cast<FirstFrame *>(end - sizeof(FirstFrame));
    static_assert(sizeof(FirstFrame) % 16 == 0);
    FillRegisters(frame);
    frame->returnAddress = ThreadRoot;
    frame->root = root;
    return reinterpret_cast<uint32_t *>(frame);
}

} // namespace bobbin
