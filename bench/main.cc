// main.cc -- the benchmark program: its table of rows, then a summary of
// each row over the repetitions and the ratios between rows.
//
// Rows named rowN are the kernel's; rows named ref_ are the references they
// are compared with, measured in the same run. Two more options besides
// Google Benchmark's own: --bobbin_iterations=N runs every row exactly N
// iterations (tools/callgrind.sh counts instructions that way), and
// --bobbin_variants runs, instead of the table, the rows that take the
// switch apart (docs/performance.md).
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "bench/collector.h"
#include "bench/rows.h"

namespace bench {

void Note(const std::string &line) { notes.push_back(line); }

// Skipped() notes that a row is left out, and why.
static void Skipped(const char *name, const char *why) {
    Note(std::string(name) + " skipped: " + why);
}

static void RegisterRows() {
    const char *noMinimal = "no minimal switch is written for this processor";
    const char *noContext = "Boost.Context was not found when this program was built "
                            "(install libboost-context-dev and build again)";
    const char *noFiber = "Boost.Fiber was not found when this program was built "
                          "(install libboost-fiber-dev and build again)";

    Row("row1_SWITCH_pingpong", SwitchPingPong);
    if (HaveMinimalSwitch)
        Row("ref_minimal_switch_pingpong", MinimalPingPong);
    else
        Skipped("ref_minimal_switch_pingpong", noMinimal);
    Row("ref_swapcontext_pingpong", SwapcontextPingPong);
    if (HaveBoostContext) {
        Row("ref_boost_fcontext_pingpong", BoostFcontextPingPong);
        Row("ref_boost_callcc_pingpong", BoostCallccPingPong);
    } else {
        Skipped("ref_boost_fcontext_pingpong, ref_boost_callcc_pingpong", noContext);
    }

    Row("row2_Yield_pingpong", YieldPingPong);
    Row("row2_Yield_pingpong_timer_pending", YieldPingPongTimerPending);
    Row("row2_Yield_pingpong_flags_p", YieldPingPongFlagsP);
    if (HaveBoostFiber)
        Row("ref_boost_fiber_yield", BoostFiberYield);
    else
        Skipped("ref_boost_fiber_yield", noFiber);

    Row("row3_Yield_round_robin", YieldRoundRobin)->Arg(2)->Arg(64)->Arg(4096);
    Row("ref_SWITCH_ring", SwitchRing)->Arg(2)->Arg(64)->Arg(4096);
    Row("ref_SWITCH_ring_guarded", SwitchGuardedRing)->Arg(2)->Arg(64)->Arg(4096);
    Row("ref_SWITCH_ring_thread_memory", SwitchShapedRing)->Arg(2)->Arg(64)->Arg(4096);

    Row("row4_Semaphore_pingpong", SemaphorePingPong);
    Row("row4_Lock_Condition_pingpong", LockConditionPingPong);
    Row("ref_os_threads_mutex_condvar", OsThreadsMutexCondvar);
    Row("ref_os_threads_semaphore", OsThreadsSemaphore);

    Row("row5_thread_life", ThreadLife);
    if (HaveMinimalSwitch)
        Row("ref_minimal_stack_life", MinimalLife);
    else
        Skipped("ref_minimal_stack_life", noMinimal);
    Row("ref_std_thread_create_join", StdThreadCreateJoin);

    Row("row6_choice_in_process", ChoiceInProcess, true)
        ->DenseRange(1, 4)
        ->Unit(benchmark::kMicrosecond);
    Row("row6_choice_program", ChoiceProgram)->DenseRange(1, 4)->Unit(benchmark::kMicrosecond);
    Row("ref_fork_wait", ForkWait)->Unit(benchmark::kMicrosecond);
    Row("ref_spawn_true", SpawnTrue)->Unit(benchmark::kMicrosecond);
}

// variantsOnly: --bobbin_variants was given.
static bool variantsOnly = false;

static void RegisterVariantRows() {
    if (VariantRows.empty())
        Skipped("every --bobbin_variants row", "the variants are written for x86-64 only");
    for (const VariantRow &variant : VariantRows) {
        benchmark::internal::Benchmark *row = Row(variant.name, variant.run);
        if (variant.ring)
            row->Arg(64)->Arg(4096);
    }
}

// Summary is the table's reporter, with the summary and the ratios printed
// after the table.
class Summary : public Collector {
  public:
    explicit Summary(OutputOptions options) : Collector(options) {}

    void PrintSummary() const;
    void PrintRatios() const;
    void PrintVariantRatios() const;

  private:
    // Spread: the median, least and greatest of a row's repetitions.
    struct Spread {
        double median, min, max;
    };
    bool Find(const std::string &name, Spread *spread) const;
    void Ratio(const char *what, const std::string &a, const std::string &b,
               const char *goal) const;
    void Growth(const std::string &row) const;
};

bool Summary::Find(const std::string &name, Spread *spread) const {
    auto found = times.find(name);
    if (found == times.end())
        return false;
    std::vector<double> sorted = found->second;
    std::sort(sorted.begin(), sorted.end());
    size_t n = sorted.size();
    spread->median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    spread->min = sorted.front();
    spread->max = sorted.back();
    return true;
}

// Duration() writes ns as ns, us or ms, three significant digits or so.
static std::string Duration(double ns) {
    char text[32];
    if (ns < 1e3)
        std::snprintf(text, sizeof text, "%.3g ns", ns);
    else if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.3g us", ns / 1e3);
    else
        std::snprintf(text, sizeof text, "%.3g ms", ns / 1e6);
    return text;
}

void Summary::PrintSummary() const {
    std::printf("\nPer operation, median [min - max] over the repetitions:\n");
    auto rows = order;
    std::sort(rows.begin(), rows.end());
    for (const auto &row : rows) {
        const std::string &name = row.second;
        Spread s;
        Find(name, &s);
        std::printf("  %-44s %10s  [%s - %s]  x%zu\n", name.c_str(), Duration(s.median).c_str(),
                    Duration(s.min).c_str(), Duration(s.max).c_str(), times.at(name).size());
    }
}

// Ratio() prints a / b from the medians, with the widest range the
// repetitions allow: least a over greatest b, greatest a over least b.
void Summary::Ratio(const char *what, const std::string &a, const std::string &b,
                    const char *goal) const {
    Spread x, y;
    if (!Find(a, &x) || !Find(b, &y)) {
        std::printf("  %-52s (not measured in this run)\n", what);
        return;
    }
    std::printf("  %-52s %8.3g  [%.3g - %.3g]  %s\n", what, x.median / y.median, x.min / y.max,
                x.max / y.min, goal);
}

// Growth() prints what row/4096 costs more than row/64, from the medians,
// with the widest range the repetitions allow.
void Summary::Growth(const std::string &row) const {
    Spread many, few;
    if (!Find(row + "/4096", &many) || !Find(row + "/64", &few)) {
        std::printf("  %-52s (not measured in this run)\n", row.c_str());
        return;
    }
    std::printf("  %-52s %+8.3g ns  [%+.3g - %+.3g]\n", row.c_str(), many.median - few.median,
                many.min - few.max, many.max - few.min);
}

void Summary::PrintRatios() const {
    std::printf("\nRatios, from the medians [range over the repetitions]:\n");
    Ratio("our switch / Boost fcontext", "row1_SWITCH_pingpong", "ref_boost_fcontext_pingpong",
          "goal: below 1");
    Ratio("our Yield / Boost.Fiber yield", "row2_Yield_pingpong", "ref_boost_fiber_yield",
          "goal: below 1");
    Ratio("OS-thread hand-off (mutex+condvar) / our Yield", "ref_os_threads_mutex_condvar",
          "row2_Yield_pingpong", "goal: 100 or more");
    Ratio("OS-thread hand-off (semaphore) / our Yield", "ref_os_threads_semaphore",
          "row2_Yield_pingpong", "goal: 100 or more");
    Ratio("std::thread create+join / our thread life", "ref_std_thread_create_join",
          "row5_thread_life", "goal: 200 or more");
    std::printf("and the goals' own:\n");
    Ratio("our switch / minimal switch", "row1_SWITCH_pingpong", "ref_minimal_switch_pingpong",
          "goal: 1.1 or less");
    Ratio("our Yield / our switch", "row2_Yield_pingpong", "row1_SWITCH_pingpong",
          "goal: 5 or less");
    std::printf("and what a switch gains from 64 to 4096 threads: Yield, and SWITCH alone\n"
                "over bare stacks, the kernel's guarded areas and thread-shaped memory:\n");
    Growth("row3_Yield_round_robin");
    Growth("ref_SWITCH_ring");
    Growth("ref_SWITCH_ring_guarded");
    Growth("ref_SWITCH_ring_thread_memory");
}

void Summary::PrintVariantRatios() const {
    std::printf("\nRatios to the minimal switch in the same shape, from the medians:\n");
    for (const char *shape : {"pingpong", "same_code"})
        for (const char *variant : {"no_control", "reads_only", "own_widths", "SWITCH"}) {
            std::string what = std::string(variant) + "_" + shape + " / minimal_" + shape;
            Ratio(what.c_str(), std::string("var_") + variant + "_" + shape,
                  std::string("var_minimal_") + shape, "");
        }
    std::printf("and what each ring gains from 64 to 4096 contexts:\n");
    for (const char *variant : {"minimal", "no_control", "reads_only", "SWITCH"})
        Growth(std::string("var_") + variant + "_ring");
}

} // namespace bench

int main(int argc, char **argv) {
    // Take this program's own options out before Google Benchmark reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        if (bench::IterationsOption(argv[i]))
            continue;
        if (std::strcmp(argv[i], "--bobbin_variants") == 0)
            bench::variantsOnly = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (bench::variantsOnly)
        bench::RegisterVariantRows();
    else
        bench::RegisterRows();
    bench::PrintNotes();
    bench::Summary collector(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                   : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&collector);
    collector.PrintSummary();
    if (bench::variantsOnly)
        collector.PrintVariantRatios();
    else
        collector.PrintRatios();
    if (!bench::notes.empty()) {
        std::printf("\n");
        bench::PrintNotes();
    }
    benchmark::Shutdown();
    return collector.failures == 0 ? 0 : 1;
}
