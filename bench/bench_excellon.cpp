// bench_excellon: reading a drill file of 50,000 holes, side by side with
// gerbv loading the same file (exported as RS-274X, the lightest output it
// has), and the format search over 216 candidates on 20,000 holes.  The line
// "ratio read-50k <gerbv time / our time>" follows the table.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "app/importers/ExcellonFormatSearch.h"
#include "app/writers/DrillData.h"
#include "platform/ProcessStart.h"

namespace {

// Times the reading of one generated drill file by TDrill and by an external gerbv process, and a
// format search on a smaller file. main creates a temporary folder before the benchmarks run,
// because each of them writes its input there on its first call. The two read benchmarks leave
// their seconds per iteration in a shared map under "ours" and "gerbv", from which main prints the
// ratio before it deletes the folder.
std::filesystem::path g_folder;
std::map<std::string, double> g_seconds;

// Holes on a 10 x 8 inch panel, eight tool sizes, 2.4 with leading zeros omitted.
std::string MakeDrill(int holes, const std::string& name) {
    // Seeding with the hole count makes the file repeatable, so the two benchmarks that both write
    // read50k.drl produce identical bytes.
    std::mt19937 random(holes);
    // In 2.4 format 1000 is 0.1 inch and 100000 is 10.0 inches; the panel extents in BM_Search20k
    // depend on these ranges.
    std::uniform_int_distribution<int> x(1000, 100000), y(1000, 80000);
    std::string text = "M48\nINCH,TZ\n";
    for (int t = 1; t <= 8; ++t) text += "T" + std::to_string(t) + "C0.0" + std::to_string(10 + 5 * t) + "\n";
    text += "%\nG90\nG05\n";
    for (int t = 1; t <= 8; ++t) {
        text += "T" + std::to_string(t) + "\n";
        // Integer division: 50,000 holes give exactly 6,250 per tool, but a count that is not a
        // multiple of 8 comes out short.
        for (int i = 0; i < holes / 8; ++i)
            text += "X" + std::to_string(x(random)) + "Y" + std::to_string(y(random)) + "\n";
    }
    text += "M30\n";
    const std::string path = (g_folder / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// The library may call a benchmark several times while it settles the iteration count; each call
// overwrites the entry, so the last run counts.
void Record(benchmark::State& state, const std::string& name, double seconds) {
    g_seconds[name] = seconds / double(state.iterations());
}

void BM_Read50k(benchmark::State& state) {
    static const std::string path = MakeDrill(50000, "read50k.drl");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // The drill is destroyed after the clock is read below, so the ratio leaves its
        // destruction out although the table's time includes it.
        TDrill drill(path.c_str(), 0);
        if (!drill.Read() || drill.Holes()->Count() != 50000) state.SkipWithError("read failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "ours", seconds);
}

void BM_GerbvLoad50k(benchmark::State& state) {
    static const std::string path = MakeDrill(50000, "read50k.drl");
    const std::string out = (g_folder / "gerbv.gbr").string();
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (mivra::platform::RunProgram({"gerbv", "-x", "rs274x", "-o", out, path}, 600000) != 0)
            state.SkipWithError("gerbv failed or is not installed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "gerbv", seconds);
}

void BM_Search20k(benchmark::State& state) {
    static const std::string path = MakeDrill(20000, "search20k.drl");
    // The panel's extents in the board view's frame.
    const LayerExtents panel{0.1, 10.0, -8.0, -0.1, true};
    std::vector<ExcellonCandidate> tried;
    for (auto _ : state) {
        if (FindExcellonFormat(path, "", panel, tried) < 0) state.SkipWithError("no format found");
    }
}

}  // namespace

BENCHMARK(BM_Read50k)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GerbvLoad50k)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Search20k)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char pattern[] = "/tmp/mivra-bench-excellon-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // A benchmark left out by a command-line filter has no entry; operator[] then yields 0 and no
    // ratio is printed.
    if (g_seconds["ours"] > 0 && g_seconds["gerbv"] > 0)
        std::printf("ratio read-50k %.3f\n", g_seconds["gerbv"] / g_seconds["ours"]);
    std::filesystem::remove_all(g_folder);
    return 0;
}
