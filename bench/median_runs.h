#pragma once
// What the capture benchmarks share: medians of CPU time over interleaved repetitions, so load
// from elsewhere on the shared machine hits both sides of a ratio alike.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace marivane::bench {

// Keeps the median CPU and wall time of every benchmark (milliseconds) while the console shows
// the usual lines.
class MedianCollector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> median_ms;
    std::map<std::string, double> median_wall_ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                median_ms[run.run_name.function_name] = run.GetAdjustedCPUTime();
                median_wall_ms[run.run_name.function_name] = run.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Initialises the library with 5 interleaved repetitions reported as aggregates in ms; flags
// given on the command line come after these and win.
inline void initialize_median_runs(int argc, char** argv) {
    static std::vector<std::string> defaults = {"--benchmark_repetitions=5", "--benchmark_report_aggregates_only=true",
                                                "--benchmark_enable_random_interleaving=true",
                                                "--benchmark_time_unit=ms", "--benchmark_min_time=0.2"};
    static std::vector<char*> args;
    args.assign(argv, argv + argc);
    for (auto& flag : defaults) args.insert(args.begin() + 1, flag.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
}

}  // namespace marivane::bench
