// The nearest-hole tour of the drill programs (origin-distance cut-off)
// against the full scan that it must equal, on random holes over a 10-inch
// board, for 10^3 to 10^6 holes (the full scan up to 5 x 10^4).  After the
// table: "ratio tour_<n> <full scan time / tour time>", "equal tour_<n> 1"
// when both gave the same order, and "growth tour <n1>-<n2> <exponent>" of
// the tour's time from one size to the next (N log N: about 1.1).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/writers/HoleTour.h"

namespace {

std::vector<DrillPoint> RandomHoles(int count) {
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_real_distribution<double> coordinate(0, 10);
    std::vector<DrillPoint> holes;
    for (int i = 0; i < count; ++i) holes.push_back({coordinate(random), coordinate(random)});
    return holes;
}

std::map<int, std::vector<int>> g_tours, g_scans;

// The console report, keeping each run's time under its full name (with
// its argument).
class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

void BM_Tour(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<DrillPoint> holes = RandomHoles(count);
    for (auto _ : state) g_tours[count] = NearestHoleTour(holes, {0, 0});
}
BENCHMARK(BM_Tour)->Arg(1000)->Arg(10000)->Arg(50000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FullScan(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::vector<DrillPoint> holes = RandomHoles(count);
    for (auto _ : state) g_scans[count] = NearestHoleTourBrute(holes, {0, 0});
}
BENCHMARK(BM_FullScan)->Arg(1000)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (int count : {1000, 10000, 50000}) {
        const double tour = reporter.times["BM_Tour/" + std::to_string(count)];
        const double scan = reporter.times["BM_FullScan/" + std::to_string(count) + "/iterations:1"];
        if (tour > 0 && scan > 0) std::printf("ratio tour_%d %.2f\n", count, scan / tour);
        if (g_tours.count(count) && g_scans.count(count))
            std::printf("equal tour_%d %d\n", count, g_tours[count] == g_scans[count] ? 1 : 0);
    }
    const int sizes[] = {1000, 10000, 100000, 1000000};
    for (size_t k = 0; k + 1 < std::size(sizes); ++k) {
        const double from = reporter.times["BM_Tour/" + std::to_string(sizes[k])];
        const double to = reporter.times["BM_Tour/" + std::to_string(sizes[k + 1])];
        if (from > 0 && to > 0)
            std::printf("growth tour %d-%d %.2f\n", sizes[k], sizes[k + 1],
                        std::log(to / from) / std::log(double(sizes[k + 1]) / sizes[k]));
    }
    benchmark::Shutdown();
    return 0;
}
