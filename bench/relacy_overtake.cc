// relacy_overtake.cc -- the model-checking peer on tests/corpus/overtake.cc:
// K setters each store a = 1, then b = -1; a checker loads both once and
// asserts it never sees the pair half-stored. Written again on the peer's
// own atomics (sequentially consistent, as the kernel's single processor
// is), and searched by the peer's random scheduler or its context bound.
//
//   bobbin_relacy_overtake K random|bound1 ITERATIONS
//
// prints "RESULT SCHEDULES SECONDS": the result ("assertion" when the
// fault was found), the schedules run up to and including the failing one
// (or all ITERATIONS of a random search), and the seconds the search took.
// K is 1, 2, 3, 5, 9, 20, 50 or 99.
#include <relacy/relacy.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <unsigned Setters> struct Overtake : rl::test_suite<Overtake<Setters>, Setters + 1> {
    rl::atomic<int> a, b;

    void before() {
        a($).store(0, rl::mo_seq_cst);
        b($).store(0, rl::mo_seq_cst);
    }
    void thread(unsigned index) {
        if (index < Setters) {
            a($).store(1, rl::mo_seq_cst);
            b($).store(-1, rl::mo_seq_cst);
            return;
        }
        int seenA = a($).load(rl::mo_seq_cst);
        int seenB = b($).load(rl::mo_seq_cst);
        RL_ASSERT((seenA == 0 && seenB == 0) || (seenA == 1 && seenB == -1));
    }
};

const char *ResultName(rl::test_result_e result) {
    switch (result) {
    case rl::test_result_success:
        return "success";
    case rl::test_result_user_assert_failed:
        return "assertion";
    default:
        return rl::test_result_str(result);
    }
}

template <unsigned Setters> int Search(bool random, rl::iteration_t iterations) {
    using Test = Overtake<Setters>;
    rl::ostringstream quiet;
    rl::test_params params;
    params.output_stream = &quiet;
    params.progress_stream = &quiet;
    auto start = std::chrono::steady_clock::now();
    rl::test_result_e result;
    if (random) {
        params.search_type = rl::random_scheduler_type;
        params.iteration_count = iterations;
        result = rl::run_test<Test, rl::random_scheduler<Test::params::thread_count>>(params, quiet,
                                                                                      false);
    } else {
        params.search_type = rl::fair_context_bound_scheduler_type;
        params.context_bound = 1;
        result = rl::run_test<Test, rl::context_bound_scheduler<Test::params::thread_count>>(
            params, quiet, false);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Iterations count from 0: the last one run is stop_iteration.
    std::printf("%s %llu %.6f\n", ResultName(result),
                static_cast<unsigned long long>(params.stop_iteration + 1), seconds);
    return 0;
}

template <unsigned... Ks> int SearchFor(unsigned setters, bool random, rl::iteration_t iterations) {
    int status = 2;
    ((setters == Ks ? (status = Search<Ks>(random, iterations)) : 0), ...);
    return status;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s K random|bound1 ITERATIONS\n", argv[0]);
        return 2;
    }
    unsigned setters = static_cast<unsigned>(std::atoi(argv[1]));
    bool random = std::strcmp(argv[2], "random") == 0;
    rl::iteration_t iterations = std::strtoull(argv[3], nullptr, 10);
    int status = SearchFor<1, 2, 3, 5, 9, 20, 50, 99>(setters, random, iterations);
    if (status == 2)
        std::fprintf(stderr, "%s: no build for K = %u\n", argv[0], setters);
    return status;
}
