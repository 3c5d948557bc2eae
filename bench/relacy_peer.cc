// relacy_peer.cc -- the benchmark's model-checking peer: the three small
// programs of programs/philosophers3*.cc and programs/buffer2_broken.cc,
// written again on the peer's own types and searched by its context-bound
// scheduler.
//
// A program of its own because the peer's header replaces the global
// operator new, which the benchmark's other rows must not run on.
//
//   bobbin_relacy_peer CASE BOUND REPEAT
//
// runs the search REPEAT times in a row and prints one line:
// "RESULT SCHEDULES SECONDS", the result of the last search ("success",
// "deadlock", "assertion", ...), the schedules it ran up to and including
// the failing one (or all of them), and the seconds of all REPEAT searches.
// CASE is philosophers3_broken, philosophers3 or buffer2_broken.
#include <relacy/relacy.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr int Philosophers = 3;

// Each philosopher takes the fork on his left, then the one on his right:
// all three can hold their left fork at once and wait for good.
struct LeftThenRight : rl::test_suite<LeftThenRight, Philosophers> {
    rl::mutex forks[Philosophers];
    rl::var<int> meals;

    void before() { meals($) = 0; }
    void thread(unsigned seat) {
        rl::mutex &left = forks[seat];
        rl::mutex &right = forks[(seat + 1) % Philosophers];
        left.lock($);
        right.lock($);
        meals($) = meals($) + 1;
        right.unlock($);
        left.unlock($);
    }
    void after() { RL_ASSERT(meals($) == Philosophers); }
};

// The lower-numbered fork first: no ring of waits can form.
struct OrderedForks : rl::test_suite<OrderedForks, Philosophers> {
    rl::mutex forks[Philosophers];
    rl::var<int> meals;

    void before() { meals($) = 0; }
    void thread(unsigned seat) {
        unsigned other = (seat + 1) % Philosophers;
        rl::mutex &first = forks[seat < other ? seat : other];
        rl::mutex &second = forks[seat < other ? other : seat];
        first.lock($);
        second.lock($);
        meals($) = meals($) + 1;
        second.unlock($);
        first.unlock($);
    }
    void after() { RL_ASSERT(meals($) == Philosophers); }
};

// Threads 0 and 1 take an item each from a one-slot buffer, thread 2 puts
// two items into it; a woken consumer does not look again (if, not while).
struct IfNotWhile : rl::test_suite<IfNotWhile, 3> {
    rl::mutex buffer;
    rl::condition_variable notEmpty, notFull;
    rl::var<bool> full;
    rl::var<int> taken;

    void before() {
        full($) = false;
        taken($) = 0;
    }
    void thread(unsigned index) {
        if (index == 2) {
            for (int item = 0; item < 2; item++) {
                buffer.lock($);
                while (full($))
                    notFull.wait(buffer, $);
                full($) = true;
                notEmpty.notify_one($);
                buffer.unlock($);
            }
            return;
        }
        buffer.lock($);
        if (!full($))
            notEmpty.wait(buffer, $);
        RL_ASSERT(full($));
        full($) = false;
        taken($) = taken($) + 1;
        notFull.notify_one($);
        buffer.unlock($);
    }
    void after() { RL_ASSERT(taken($) == 2); }
};

const char *ResultName(rl::test_result_e result) {
    switch (result) {
    case rl::test_result_success:
        return "success";
    case rl::test_result_deadlock:
        return "deadlock";
    case rl::test_result_user_assert_failed:
        return "assertion";
    default:
        return rl::test_result_str(result);
    }
}

// Search() is one search to its first failure or its end, without the
// peer's second run that records the failing schedule's history.
template <typename Test> rl::test_result_e Search(unsigned bound, rl::iteration_t *schedules) {
    rl::ostringstream quiet;
    rl::test_params params;
    params.search_type = rl::fair_context_bound_scheduler_type;
    params.context_bound = bound;
    params.output_stream = &quiet;
    params.progress_stream = &quiet;
    rl::test_result_e result =
        rl::run_test<Test, rl::context_bound_scheduler<Test::params::thread_count>>(params, quiet,
                                                                                    false);
    // Iterations count from 0: the last one run is stop_iteration.
    *schedules = params.stop_iteration + 1;
    return result;
}

template <typename Test> int Repeat(unsigned bound, long repeat) {
    rl::iteration_t schedules = 0;
    rl::test_result_e result = rl::test_result_success;
    auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < repeat; i++)
        result = Search<Test>(bound, &schedules);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %llu %.9f\n", ResultName(result), static_cast<unsigned long long>(schedules),
                seconds);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CASE BOUND REPEAT\n", argv[0]);
        return 2;
    }
    unsigned bound = static_cast<unsigned>(std::atoi(argv[2]));
    long repeat = std::atol(argv[3]);
    if (std::strcmp(argv[1], "philosophers3_broken") == 0)
        return Repeat<LeftThenRight>(bound, repeat);
    if (std::strcmp(argv[1], "philosophers3") == 0)
        return Repeat<OrderedForks>(bound, repeat);
    if (std::strcmp(argv[1], "buffer2_broken") == 0)
        return Repeat<IfNotWhile>(bound, repeat);
    std::fprintf(stderr, "%s: no case %s\n", argv[0], argv[1]);
    return 2;
}
