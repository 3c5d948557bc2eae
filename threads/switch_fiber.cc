// switch_fiber.cc -- SWITCH and ThreadRoot on WebAssembly, where no code
// can reach the machine's stack: the toolchain's fibers, built on Asyncify,
// unwind the outgoing thread's call chain into a buffer and rewind the
// incoming one's.
//
// The saved "stack pointer" is the address of a fiber record kept in
// SWITCH's own frame on the outgoing thread's stack, beside the buffer the
// unwinding fills: the frame lives as long as the thread is suspended in
// it, and a thread's record is made afresh at each switch, so that the
// host's stack (which has no area of the kernel's) is saved like any
// thread's. A new thread's first record sits at the bottom of its area and
// is needed only until its first dispatch.
#include <emscripten/fiber.h>

#include <cstdint>

#include "threads/switch.h"

namespace bobbin {

namespace {

// UnwoundBytes: room for the locals of every frame between the host's call
// into the module and the switch (a dozen kernel frames, a few program
// frames); Asyncify traps where a call chain needs more.
constexpr size_t UnwoundBytes = 3072;

struct SavedFiber {
    emscripten_fiber_t fiber;
    alignas(16) char unwound[UnwoundBytes];
};

// FiberOf() views the first member of a Thread, the only part of it the
// switch may touch.
emscripten_fiber_t *&FiberOf(Thread *thread) {
    return *reinterpret_cast<emscripten_fiber_t **>(thread);
}

// StartThread() is the entry of a new thread's fiber, given its RootStack.
void StartThread(void *argument) {
    const RootStack *root = static_cast<const RootStack *>(argument);
    root->StartUp();
    root->Initial(root->InitArg);
    root->WhenDone();
}

} // namespace

extern "C" void SWITCH(Thread *oldThread, Thread *newThread) {
    // A thread that sleeps when nothing else is ready, and is woken by the
    // interrupts of the idle machine, is switched to from itself: on the
    // processor's switches that saves its registers and loads them again.
    if (oldThread == newThread)
        return;
    SavedFiber here;
    emscripten_fiber_init_from_current_context(&here.fiber, here.unwound, sizeof here.unwound);
    emscripten_fiber_t *next = FiberOf(newThread);
    FiberOf(oldThread) = &here.fiber;
    emscripten_fiber_swap(&here.fiber, next);
}

// ThreadRoot exists here only as a name: new threads enter StartThread.
extern "C" void ThreadRoot() {}

uint32_t *BuildFirstFrame(uint32_t *stack, size_t words, const RootStack &root) {
    // The RootStack record at the top; the first record just above the
    // guard word, where the thread's stack reaches last.
    uintptr_t end = reinterpret_cast<uintptr_t>(stack + words) & ~uintptr_t{15};
    RootStack *record = reinterpret_cast<RootStack *>(end - sizeof(RootStack));
    *record = root;
    uintptr_t first = (reinterpret_cast<uintptr_t>(stack + 1) + 15) & ~uintptr_t{15};
    emscripten_fiber_t *fiber = reinterpret_cast<emscripten_fiber_t *>(first);
    uintptr_t stackLow = (first + sizeof(emscripten_fiber_t) + 15) & ~uintptr_t{15};
    uintptr_t stackHigh = reinterpret_cast<uintptr_t>(record) & ~uintptr_t{15};
    // A record that never runs unwinds nothing: no buffer of its own.
    emscripten_fiber_init(fiber, StartThread, record, reinterpret_cast<void *>(stackLow),
                          stackHigh - stackLow, nullptr, 0);
    return reinterpret_cast<uint32_t *>(fiber);
}

} // namespace bobbin
