#pragma once
// Benchmark output: the console report, with every run's real and processor time kept by
// name so that a program can print its "ratio" lines after the runs.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

// Keeps every run's time so that the ratios can be printed at the end.  With
// --benchmark_repetitions a name's time is its median row: the other aggregate
// rows (mean, standard deviation, coefficient of variation) are no times to
// divide by.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            times_[run.run_name.function_name] = run.GetAdjustedRealTime();
            cpuTimes_[run.run_name.function_name] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double Time(const std::string& name) const {
        const auto it = times_.find(name);
        return it == times_.end() ? 0 : it->second;
    }

    // The run's processor time, in the run's unit; 0 when not run.
    double CpuTime(const std::string& name) const {
        const auto it = cpuTimes_.find(name);
        return it == cpuTimes_.end() ? 0 : it->second;
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, double> cpuTimes_;
};

}  // namespace bench
