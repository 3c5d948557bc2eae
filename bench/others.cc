// others.cc -- what people would use instead: Boost.Context, Boost.Fiber,
// and OS threads handing a token to each other.
#include <semaphore.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/bench.h"

#if BOBBIN_HAVE_BOOST_CONTEXT
#include <boost/context/continuation.hpp>
#include <boost/context/detail/fcontext.hpp>
#endif
#if BOBBIN_HAVE_BOOST_FIBER
#include <boost/fiber/all.hpp>
#endif

namespace bench {

// StackBytes: the kernel's stack size, given to the Boost contexts too.
constexpr size_t StackBytes = 16 * 1024;

// ------------------------------------------------------------ Boost.Context

#if BOBBIN_HAVE_BOOST_CONTEXT
const bool HaveBoostContext = true;

namespace fc = boost::context::detail;

// BoostDispatch() jumps from a frame of its own, in the call shape of the
// kernel's dispatcher; the empty asm keeps the call from becoming a jump.
__attribute__((noinline)) static fc::transfer_t BoostDispatch(fc::fcontext_t to) {
    fc::transfer_t back = fc::jump_fcontext(to, nullptr);
    asm volatile("" ::: "memory");
    return back;
}

static void BoostPartner(fc::transfer_t from) {
    for (;;)
        from = BoostDispatch(from.fctx);
}

void BoostFcontextPingPong(benchmark::State &state) {
    std::unique_ptr<char[]> stack(new char[StackBytes]);
    fc::fcontext_t partner = fc::make_fcontext(stack.get() + StackBytes, StackBytes, BoostPartner);
    fc::transfer_t back = BoostDispatch(partner); // the partner's first entry, untimed
    while (state.KeepRunningBatch(2))
        back = BoostDispatch(back.fctx);
}

void BoostCallccPingPong(benchmark::State &state) {
    namespace ctx = boost::context;
    bool stop = false;
    ctx::continuation partner = ctx::callcc(std::allocator_arg, ctx::fixedsize_stack(StackBytes),
                                            [&stop](ctx::continuation &&caller) {
                                                while (!stop)
                                                    caller = caller.resume();
                                                return std::move(caller);
                                            });
    while (state.KeepRunningBatch(2))
        partner = partner.resume();
    stop = true;
    partner = partner.resume(); // the partner returns
}
#else
const bool HaveBoostContext = false;
void BoostFcontextPingPong(benchmark::State &state) { state.SkipWithError("no Boost.Context"); }
void BoostCallccPingPong(benchmark::State &state) { state.SkipWithError("no Boost.Context"); }
#endif

// ------------------------------------------------------------ Boost.Fiber

#if BOBBIN_HAVE_BOOST_FIBER
const bool HaveBoostFiber = true;

void BoostFiberYield(benchmark::State &state) {
    bool stop = false;
    boost::fibers::fiber partner([&stop] {
        while (!stop)
            boost::this_fiber::yield();
    });
    boost::this_fiber::yield(); // the partner's first entry, untimed
    while (state.KeepRunningBatch(2))
        boost::this_fiber::yield();
    stop = true;
    partner.join();
}
#else
const bool HaveBoostFiber = false;
void BoostFiberYield(benchmark::State &state) { state.SkipWithError("no Boost.Fiber"); }
#endif

// ------------------------------------------------------------ OS threads

// Each hand-off row runs the benchmark's thread and one partner thread; an
// iteration is one hand-off, so a trip there and back counts two.

void OsThreadsMutexCondvar(benchmark::State &state) {
    std::mutex mutex;
    std::condition_variable turnChanged;
    int turn = 0; // 0: the benchmark's thread, 1: the partner; guarded by mutex
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            turnChanged.wait(hold, [&] { return turn == 1 || stop; });
            if (stop)
                return;
            turn = 0;
            turnChanged.notify_one();
        }
    });
    std::unique_lock<std::mutex> hold(mutex);
    while (state.KeepRunningBatch(2)) {
        turn = 1;
        turnChanged.notify_one();
        turnChanged.wait(hold, [&] { return turn == 0; });
    }
    stop = true;
    turnChanged.notify_one();
    hold.unlock();
    partner.join();
}

void OsThreadsSemaphore(benchmark::State &state) {
    sem_t ping, pong;
    sem_init(&ping, 0, 0);
    sem_init(&pong, 0, 0);
    bool stop = false; // written before a post, read after the wait
    std::thread partner([&] {
        for (;;) {
            sem_wait(&ping);
            if (stop)
                return;
            sem_post(&pong);
        }
    });
    while (state.KeepRunningBatch(2)) {
        sem_post(&ping);
        sem_wait(&pong);
    }
    stop = true;
    sem_post(&ping);
    partner.join();
    sem_destroy(&ping);
    sem_destroy(&pong);
}

void StdThreadCreateJoin(benchmark::State &state) {
    for (auto _ : state)
        std::thread([] {}).join();
}

} // namespace bench
