// switch_ucontext.cc -- SWITCH and ThreadRoot on the host's user-context
// facility, for processors without an assembly switch of their own.
//
// The saved "stack pointer" is the address of a ucontext_t kept in the
// thread's own stack area: SWITCH makes one in its own frame, stores its address
// into oldThread->stackTop and swaps to the context newThread->stackTop
// points at. swapcontext saves what the host's calling convention asks a
// callee to preserve (on x86-64 and AArch64 the floating-point control
// state among it) and the signal mask as well, with a system call each
// time: correct everywhere, and slow.
#include <ucontext.h>

#include <cfenv>
#include <cstring>

#include "threads/switch.h"

namespace bobbin {

// SavedContext views the first member of a Thread, the only part of it the
// switch may touch.
static ucontext_t *&SavedContext(Thread *thread) {
    return *reinterpret_cast<ucontext_t **>(thread);
}

extern "C" void SWITCH(Thread *oldThread, Thread *newThread) {
    ucontext_t here;
    SavedContext(oldThread) = &here;
    swapcontext(&here, SavedContext(newThread));
}

// StartThread() is the entry makecontext gives a new thread; the RootStack
// record's address arrives split in two ints, the only portable way.
static void StartThread(unsigned high, unsigned low) {
    uintptr_t address = (static_cast<uintptr_t>(high) << 16 << 16) | low;
    const RootStack *root = reinterpret_cast<const RootStack *>(address);
    root->StartUp();
    root->Initial(root->InitArg);
    root->WhenDone();
}

// ThreadRoot exists here only as a name: new threads enter StartThread.
extern "C" void ThreadRoot() {}

uint32_t *BuildFirstFrame(uint32_t *stack, size_t words, const RootStack &root) {
    // The RootStack record sits at the top; below it, the whole area is the
    // stack makecontext runs the thread on. The thread's first context is
    // needed only until its first dispatch has loaded it, so it is kept at
    // the bottom of the area, just above the guard word, where the thread's
    // stack reaches last: kept at the top, it would take its whole size
    // (several KiB on some processors) from the thread's stack for good.
    uintptr_t end = reinterpret_cast<uintptr_t>(stack + words) & ~uintptr_t{15};
    RootStack *record = reinterpret_cast<RootStack *>(end - sizeof(RootStack));
    *record = root;
    uintptr_t contextAddress = (reinterpret_cast<uintptr_t>(stack + 1) + alignof(ucontext_t) - 1) &
                               ~uintptr_t{alignof(ucontext_t) - 1};
    ucontext_t *context = reinterpret_cast<ucontext_t *>(contextAddress);
    std::memset(context, 0, sizeof *context);
    // The context takes the floating-point control state of whoever calls
    // getcontext; a new thread starts with the host's defaults instead.
    std::fenv_t forker;
    std::fegetenv(&forker);
    std::fesetenv(FE_DFL_ENV);
    getcontext(context);
    std::fesetenv(&forker);
    context->uc_link = nullptr;
    context->uc_stack.ss_sp = stack;
    context->uc_stack.ss_size =
        reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(stack);
    uintptr_t address = reinterpret_cast<uintptr_t>(record);
    makecontext(context, reinterpret_cast<void (*)()>(StartThread), 2,
                static_cast<unsigned>(address >> 16 >> 16), static_cast<unsigned>(address));
    return reinterpret_cast<uint32_t *>(context);
}

} // namespace bobbin
