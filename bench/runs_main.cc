// runs_main.cc -- the benchmark of whole runs: its table of rows, then
// runs and schedules per second per core, the ratios against their goals
// and the explorer's searches beside the peer's.
//
// Every row is one process doing one thing at a time (a child it forks or
// spawns is waited for), so a row's rate is its rate on one core. One
// option besides Google Benchmark's own: --bobbin_iterations=N runs every
// row exactly N iterations.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/collector.h"
#include "bench/rows.h"
#include "bench/runs.h"

namespace bench {

// MicroRow() is a row reported in microseconds: whole runs are that long.
static benchmark::internal::Benchmark *
MicroRow(const std::string &name, void (*fn)(benchmark::State &), bool manual = false) {
    return Row(name, fn, manual)->Unit(benchmark::kMicrosecond);
}

static void RegisterRows() {
    MicroRow("runs_in_process", RerunInProcess)->DenseRange(1, 4);
    MicroRow("runs_forked", RerunForked)->DenseRange(1, 4);
    MicroRow("runs_spawned", RerunSpawned)->DenseRange(1, 4);
    MicroRow("exit_spawned_bobbin", ExitSpawnedBobbin);
    MicroRow("exit_spawned_empty_static_c", ExitSpawnedEmptyStatic);

    int targets = static_cast<int>(ExploreTargets.size());
    MicroRow("schedules_in_process", SchedulesInProcess)->DenseRange(0, targets - 1);
    MicroRow("schedules_spawned", SchedulesSpawned)->DenseRange(0, targets - 1);

    int cases = static_cast<int>(PeerCases.size());
    MicroRow("search_bounded_2", SearchToBound)->DenseRange(0, cases - 1);
    // Whole searches of a second or two, long enough for the workers'
    // start not to count: two of each are enough.
    MicroRow("search_on_workers", SearchOnWorkers)->Arg(1)->Arg(3)->Iterations(2);
    if (HavePeer) {
        // The broken programs at bounds 1 and 2; the correct one's whole
        // search to bound 2.
        MicroRow("peer_search", PeerSearch, true)
            ->Args({0, 1})
            ->Args({0, 2})
            ->Args({1, 1})
            ->Args({1, 2})
            ->Args({2, 2});
    } else {
        notes.push_back("peer_search skipped: the peer's headers were not found when this "
                        "program was built (install relacy-dev and build again)");
    }
}

// Summary is the runs' reporter, with their rates, ratios and the table
// beside the peer printed after the table.
class Summary : public Collector {
  public:
    explicit Summary(OutputOptions options) : Collector(options) {}

    void PrintRuns() const;
    void PrintSchedules() const;
    void PrintBesidePeer() const;
    void PrintRates() const;
    void PrintScaling() const;
};

// Rate() writes the runs per second that ns per run makes, or a dash.
static std::string Rate(double ns) {
    char text[32];
    if (ns <= 0)
        return "-";
    std::snprintf(text, sizeof text, "%.0f/s", 1e9 / ns);
    return text;
}

static std::string Ratio(double a, double b) {
    char text[32];
    if (a <= 0 || b <= 0)
        return "-";
    std::snprintf(text, sizeof text, "%.3g", a / b);
    return text;
}

static std::string Duration(double ns) {
    char text[32];
    if (ns <= 0)
        return "-";
    if (ns < 1e6)
        std::snprintf(text, sizeof text, "%.3g us", ns / 1e3);
    else if (ns < 1e9)
        std::snprintf(text, sizeof text, "%.3g ms", ns / 1e6);
    else
        std::snprintf(text, sizeof text, "%.3g s", ns / 1e9);
    return text;
}

void Summary::PrintRuns() const {
    std::printf("\nA whole run with -rs 1, runs per second per core (from the medians):\n");
    std::printf("  %-8s %14s %14s %14s  %s\n", "choice", "in process", "forked", "spawned",
                "in process / spawned (goal: 20 or more for 1 and 4)");
    for (int choice = 1; choice <= 4; choice++) {
        std::string n = std::to_string(choice);
        double in = Median("runs_in_process/" + n), forked = Median("runs_forked/" + n),
               spawned = Median("runs_spawned/" + n);
        std::printf("  %-8d %14s %14s %14s  %s\n", choice, Rate(in).c_str(), Rate(forked).c_str(),
                    Rate(spawned).c_str(), Ratio(spawned, in).c_str());
    }
    double bobbin = Median("exit_spawned_bobbin"), floor = Median("exit_spawned_empty_static_c");
    std::printf("  bobbin spawned to exit %s, an empty static C program %s: %s "
                "(goal: 1.3 or less)\n",
                Duration(bobbin).c_str(), Duration(floor).c_str(), Ratio(bobbin, floor).c_str());
}

void Summary::PrintSchedules() const {
    std::printf("\nSchedules per second per core (from the medians), in process against the "
                "program\nspawned once per schedule (goal: 20 or more):\n");
    std::printf("  %-24s %14s %14s %10s\n", "target", "in process", "spawned", "ratio");
    for (size_t i = 0; i < ExploreTargets.size(); i++) {
        std::string n = std::to_string(i);
        double in = Median("schedules_in_process/" + n), spawned = Median("schedules_spawned/" + n);
        std::printf("  %-24s %14s %14s %10s\n", ExploreTargets[i].c_str(), Rate(in).c_str(),
                    Rate(spawned).c_str(), Ratio(spawned, in).c_str());
    }
    std::printf("  (a menu choice's schedule in process is also judged by the trace checker's\n"
                "  rules; the spawned `bobbin -rs 1` is not)\n");
}

void Summary::PrintBesidePeer() const {
    std::printf("\nThe explorer's bounded search (one worker) beside the peer's context-bound "
                "search,\non the same programs: schedules and time to the first failure, or "
                "to the end\n(a search of one worker runs in the explorer's own process, as the "
                "peer's does):\n");
    std::printf("  %-22s %-34s %-34s\n", "program", "explorer, up to 2 preemptions",
                "peer, bound 1 | bound 2");
    auto peer = [&](size_t c, int bound) -> std::string {
        std::string row = "peer_search/" + std::to_string(c) + "/" + std::to_string(bound);
        double schedules = Counter(row, "schedules");
        if (schedules < 0)
            return "-";
        return std::to_string(static_cast<long>(schedules)) + " in " + Duration(Median(row));
    };
    for (size_t c = 0; c < PeerCases.size(); c++) {
        std::string row = "search_bounded_2/" + std::to_string(c);
        double schedules = Counter(row, "schedules");
        std::string ours = "-";
        if (schedules >= 0) {
            ours = std::to_string(static_cast<long>(schedules)) + " in " + Duration(Median(row));
            long preemptions = static_cast<long>(Counter(row, "preemptions"));
            if (Counter(row, "failed") > 0)
                ours += " (" + std::to_string(preemptions) +
                        (preemptions == 1 ? " preemption)" : " preemptions)");
        }
        bool broken = PeerCases[c].find("_broken") != std::string::npos;
        std::string theirs = broken ? peer(c, 1) + " | " + peer(c, 2) : "- | " + peer(c, 2);
        std::printf("  %-22s %-34s %-34s\n", PeerCases[c].c_str(), ours.c_str(), theirs.c_str());
    }
    // The goal for the first failures: no more schedules than the peer.
    std::printf("  first failure in no more schedules than the peer at bound 1 | bound 2:");
    for (size_t c = 0; c < PeerCases.size(); c++) {
        if (PeerCases[c].find("_broken") == std::string::npos)
            continue;
        double ours = Counter("search_bounded_2/" + std::to_string(c), "schedules");
        auto verdict = [&](int bound) {
            double theirs = Counter(
                "peer_search/" + std::to_string(c) + "/" + std::to_string(bound), "schedules");
            return ours < 0 || theirs < 0 ? "-" : ours <= theirs ? "yes" : "no";
        };
        std::printf(" %s %s | %s;", PeerCases[c].c_str(), verdict(1), verdict(2));
    }
    std::printf("\n");
    // The rate of the complete search of the correct program.
    size_t correct = PeerCases.size() - 1;
    std::string ours = "search_bounded_2/" + std::to_string(correct);
    std::string theirs = "peer_search/" + std::to_string(correct) + "/2";
    double oursRate = Counter(ours, "schedules") > 0 && Median(ours) > 0
                          ? Counter(ours, "schedules") * 1e9 / Median(ours)
                          : 0;
    double theirsRate = Counter(theirs, "schedules") > 0 && Median(theirs) > 0
                            ? Counter(theirs, "schedules") * 1e9 / Median(theirs)
                            : 0;
    std::string inProcess = "schedules_in_process/" + std::to_string(ExploreTargets.size() - 3);
    double runsAlone = Median(inProcess) > 0 ? 1e9 / Median(inProcess) : 0;
    std::printf("  complete search of %s to bound 2, schedules per second: explorer %.0f, "
                "peer %.0f;\n  explorer / peer %s, its runs alone in process (%.0f/s) / peer "
                "%s (goal: 0.5 or more)\n",
                PeerCases[correct].c_str(), oursRate, theirsRate,
                Ratio(oursRate, theirsRate).c_str(), runsAlone,
                Ratio(runsAlone, theirsRate).c_str());
}

// PrintRates() sets the explorer's schedules per second against the peer's
// at bound 2 on each program: to the first failure for a broken one, the
// whole search for the correct one.
void Summary::PrintRates() const {
    std::printf("\nSchedules per second, explorer (one worker, up to 2 preemptions) against "
                "the peer\n(bound 2), to the first failure or the end (goal: 0.5 or more):\n");
    std::printf("  %-22s %12s %12s %8s\n", "program", "explorer", "peer", "ratio");
    for (size_t c = 0; c < PeerCases.size(); c++) {
        auto rate = [&](const std::string &row) {
            double schedules = Counter(row, "schedules"), ns = Median(row);
            return schedules > 0 && ns > 0 ? schedules * 1e9 / ns : 0.0;
        };
        double ours = rate("search_bounded_2/" + std::to_string(c));
        double theirs = rate("peer_search/" + std::to_string(c) + "/2");
        std::printf("  %-22s %10.0f/s %10.0f/s %8s\n", PeerCases[c].c_str(), ours, theirs,
                    Ratio(ours, theirs).c_str());
    }
}

void Summary::PrintScaling() const {
    double one = Median("search_on_workers/1"), three = Median("search_on_workers/3");
    std::printf("\nThe bounded search of philosophers to 3 preemptions, %ld runs, wall time: "
                "1 worker %s, 3 workers %s,\n  speed-up %s (goal: 2.5 or more; meaningful only "
                "with three cores free, not "
                "under taskset -c N)\n",
                ScalingRuns, Duration(one).c_str(), Duration(three).c_str(),
                Ratio(one, three).c_str());
}

} // namespace bench

int main(int argc, char **argv) {
    // Take --bobbin_iterations=N out before Google Benchmark reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; i++)
        if (!bench::IterationsOption(argv[i]))
            argv[kept++] = argv[i];
    argc = kept;
    argv[argc] = nullptr;

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    bench::RegisterRows();
    bench::PrintNotes();
    bench::Summary collector(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                   : benchmark::ConsoleReporter::OO_None);
    benchmark::RunSpecifiedBenchmarks(&collector);
    collector.PrintRuns();
    collector.PrintSchedules();
    collector.PrintBesidePeer();
    collector.PrintRates();
    collector.PrintScaling();
    for (const std::string &line : bench::notes)
        std::printf("note: %s\n", line.c_str());
    benchmark::Shutdown();
    return collector.failures == 0 ? 0 : 1;
}
