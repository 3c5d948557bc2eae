// stackwatch.cc -- the memory checkers' view of the kernel's stacks.
#include "threads/stackwatch.h"

#include "threads/thread.h"

#if defined(__has_include)
#if __has_include(<valgrind/valgrind.h>) && __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#include <valgrind/valgrind.h>
#define BOBBIN_VALGRIND 1
#endif
#endif

#if BOBBIN_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace bobbin {

unsigned WatchStack(void *lowest, size_t bytes) {
#if BOBBIN_ASAN
    // A reused area still carries the poison of its last owner's frames.
    ASAN_UNPOISON_MEMORY_REGION(lowest, bytes);
    // The leak checker looks for pointers in the heap and on the host's own
    // stacks; objects that only a blocked thread's locals hold are no leak.
    __lsan_register_root_region(lowest, bytes);
#endif
#if BOBBIN_VALGRIND
    VALGRIND_MAKE_MEM_UNDEFINED(lowest, bytes);
    return VALGRIND_STACK_REGISTER(lowest, static_cast<char *>(lowest) + bytes - 1);
#else
    (void)lowest;
    (void)bytes;
    return 0;
#endif
}

void UnwatchStack(unsigned id, void *lowest, size_t bytes) {
#if BOBBIN_VALGRIND
    VALGRIND_STACK_DEREGISTER(id);
    VALGRIND_MAKE_MEM_NOACCESS(lowest, bytes);
#else
    (void)id;
#endif
#if BOBBIN_ASAN
    __lsan_unregister_root_region(lowest, bytes);
    // Frames that never returned leave their poison behind, which the next
    // owner's WatchStack() clears; until then no one may touch the area.
    ASAN_POISON_MEMORY_REGION(lowest, bytes);
#endif
    (void)lowest;
    (void)bytes;
}

#if BOBBIN_ASAN

// The program's own stack, the "main" thread's, is no area of ours: its
// bounds are learned from the first switch away from it.
static const void *initialBottom = nullptr;
static size_t initialSize = 0;
static bool leavingInitialStack = false;

void SwitchStarting(Thread *oldThread, Thread *nextThread, void **fakeStack) {
    leavingInitialStack = oldThread->stackBase() == nullptr;
    if (nextThread->stackBase() != nullptr)
        __sanitizer_start_switch_fiber(fakeStack, nextThread->stackBase(),
                                       ThreadStackWords * sizeof(uint32_t));
    else
        __sanitizer_start_switch_fiber(fakeStack, initialBottom, initialSize);
}

void SwitchFinished(void *fakeStack) {
    const void *oldBottom;
    size_t oldSize;
    __sanitizer_finish_switch_fiber(fakeStack, &oldBottom, &oldSize);
    if (leavingInitialStack) {
        initialBottom = oldBottom;
        initialSize = oldSize;
    }
}

#endif

} // namespace bobbin
