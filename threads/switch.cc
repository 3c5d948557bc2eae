// switch.cc -- the first frame of a new thread, for the assembly switches.
//
// The frame has the shape of a suspended thread's saved frame, so the first
// SWITCH into the thread restores its registers like any other and returns
// into ThreadRoot, with the stack pointer at the RootStack record just above:
//
//   stackTop -> | SavedFrame: FillFirstFrame(), returning to ThreadRoot |
//               | RootStack: InitArg | Initial | WhenDone | StartUp |
//               <- the end of the stack area, rounded down to 16 bytes
#include "threads/switch.h"

#ifndef FRAME_SIZE
#error "no assembly switch for this processor: configure with -DBOBBIN_SWITCH=ucontext"
#endif

namespace bobbin {

uint32_t *BuildFirstFrame(uint32_t *stack, size_t words, const RootStack &root) {
    uintptr_t end = reinterpret_cast<uintptr_t>(stack + words) & ~uintptr_t{15};
    FirstFrame *frame = reinterpret_cast<FirstFrame *>(end - sizeof(FirstFrame));
    FillFirstFrame(&frame->saved);
    frame->saved.returnAddress = ThreadRoot;
    frame->root = root;
    return reinterpret_cast<uint32_t *>(frame);
}

} // namespace bobbin
