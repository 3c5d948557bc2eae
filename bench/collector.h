// collector.h -- the benchmark programs' reporter: Google Benchmark's table,
// and what each row measured kept for the summaries printed after it.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Collector prints the usual table and keeps, per row, the nanoseconds per
// iteration of each repetition and the counters of the last.
class Collector : public benchmark::ConsoleReporter {
  public:
    explicit Collector(OutputOptions options) : ConsoleReporter(options) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred)
                failures++;
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            if (times.find(name) == times.end())
                order.push_back({{run.family_index, run.per_family_instance_index}, name});
            times[name].push_back(run.real_accumulated_time * 1e9 /
                                  static_cast<double>(run.iterations));
            for (const auto &counter : run.counters)
                counters[name][counter.first] = counter.second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // failures is the number of runs of rows that reported an error.
    int failures = 0;

  protected:
    // Median() is a row's median nanoseconds per iteration, or 0.
    double Median(const std::string &name) const {
        auto found = times.find(name);
        if (found == times.end())
            return 0;
        std::vector<double> sorted = found->second;
        std::sort(sorted.begin(), sorted.end());
        size_t n = sorted.size();
        return n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    }

    // Counter() is a counter of a row's last repetition, or -1.
    double Counter(const std::string &name, const char *counter) const {
        auto row = counters.find(name);
        if (row == counters.end())
            return -1;
        auto found = row->second.find(counter);
        return found == row->second.end() ? -1 : found->second;
    }

    // order: the rows seen, with their places in the table, for a summary to
    // follow the table even when the runs were interleaved.
    std::vector<std::pair<std::pair<int64_t, int64_t>, std::string>> order;
    std::map<std::string, std::vector<double>> times;
    std::map<std::string, std::map<std::string, double>> counters;
};

} // namespace bench
