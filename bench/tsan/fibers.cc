// fibers.cc -- one small program of two cooperative threads, run many times
// in one process, for measuring GCC's ThreadSanitizer runtime (libtsan)
// with its fiber interface against this kernel's own race checker.
//
// The program has the shape of tests/races/shared_total.cc: two threads,
// each ten times "works" (yields) and adds to a total. Its threads are
// ucontext fibers on a FIFO scheduler of its own. In the libtsan build
// (-fsanitize=thread, TSAN defined) each fiber is a libtsan fiber; its
// start is ordered after the scheduler's past (as a fork is), every later
// switch orders nothing (as a context switch of the kernel orders
// nothing), and the "clean" shape orders the updates by a release and an
// acquire on a lock's address (as the kernel's Release and Acquire do).
//
//   fibers racy|clean RUNS [flush|keep]   one line: runs, nanoseconds per run
// flush calls __tsan_flush_memory() between runs (the only reset there is);
// keep makes the two libtsan fibers once, for every run, instead of anew
// for each (so that a run's order carries over into the next).
#include <ucontext.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace {

constexpr int Threads = 2;
constexpr int Rounds = 10;
constexpr size_t StackBytes = 64 * 1024;

struct Fiber {
    ucontext_t context;
    void *tsan = nullptr;
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    alignas(16) char stack[StackBytes];
};

ucontext_t scheduler;
void *schedulerFiber = nullptr;
Fiber fibers[Threads];
// The scheduler's own state, which its fibers read: atomic, so that the
// checker sees none of it (the kernel's own code is not instrumented).
std::atomic<Fiber *> running{nullptr};
bool clean = false;
int total = 0;                 // the shared variable
[[maybe_unused]] int lock = 0; // only its address: what a release and an acquire name

void SwitchTo(void *to, bool ordered) {
#ifdef TSAN
    __tsan_switch_to_fiber(to, ordered ? 0 : __tsan_switch_to_fiber_no_sync);
#else
    (void)to;
    (void)ordered;
#endif
}

// Yield() gives the processor back to the scheduler, as the kernel's
// Work() does when its ticks run out.
void Yield() {
    Fiber *me = running.load(std::memory_order_relaxed);
    SwitchTo(schedulerFiber, false);
    swapcontext(&me->context, &scheduler);
}

void Body() {
    for (int i = 0; i < Rounds; i++) {
        Yield(); // a customer pays
#ifdef TSAN
        if (clean)
            __tsan_acquire(&lock);
#endif
        total += 5;
#ifdef TSAN
        if (clean)
            __tsan_release(&lock);
#endif
    }
    // A finish is ordered before what the scheduler does after the run, as
    // the machine's halt orders every finish before the end checks.
    Fiber *me = running.load(std::memory_order_relaxed);
    me->done.store(true, std::memory_order_relaxed);
    SwitchTo(schedulerFiber, true);
    swapcontext(&me->context, &scheduler);
}

bool keep = false;

// Run() is one whole run: the fibers made, run in turn to the end, gone.
void Run() {
    total = 0;
    for (Fiber &fiber : fibers) {
        getcontext(&fiber.context);
        fiber.context.uc_stack.ss_sp = fiber.stack;
        fiber.context.uc_stack.ss_size = sizeof fiber.stack;
        fiber.context.uc_link = nullptr;
        makecontext(&fiber.context, Body, 0);
        fiber.started.store(false, std::memory_order_relaxed);
        fiber.done.store(false, std::memory_order_relaxed);
#ifdef TSAN
        if (!keep || fiber.tsan == nullptr)
            fiber.tsan = __tsan_create_fiber(0);
#endif
    }
    for (int left = Threads; left > 0;) {
        for (Fiber &fiber : fibers) {
            if (fiber.done.load(std::memory_order_relaxed))
                continue;
            running.store(&fiber, std::memory_order_relaxed);
            // A fiber's start comes after what made it; later switches
            // order nothing.
            SwitchTo(fiber.tsan, !fiber.started.load(std::memory_order_relaxed));
            fiber.started.store(true, std::memory_order_relaxed);
            swapcontext(&scheduler, &fiber.context);
            if (fiber.done.load(std::memory_order_relaxed))
                left--;
        }
    }
#ifdef TSAN
    if (!keep)
        for (Fiber &fiber : fibers) {
            __tsan_destroy_fiber(fiber.tsan);
            fiber.tsan = nullptr;
        }
#endif
    if (total != Threads * Rounds * 5)
        std::abort();
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fibers racy|clean RUNS [flush]\n");
        return 2;
    }
    clean = std::strcmp(argv[1], "clean") == 0;
    long runs = std::atol(argv[2]);
    bool flush = argc > 3 && std::strcmp(argv[3], "flush") == 0;
    keep = argc > 3 && std::strcmp(argv[3], "keep") == 0;
#ifdef TSAN
    schedulerFiber = __tsan_get_current_fiber();
#endif
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < runs; i++) {
        Run();
#ifdef TSAN
        if (flush)
            __tsan_flush_memory();
#else
        (void)flush;
#endif
    }
    double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld runs, %.0f ns per run\n", runs, ns / static_cast<double>(runs));
    return 0;
}
