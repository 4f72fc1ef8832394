// bench_diptrace: ReadLiveSnapshot on a generated snapshot of 100 MB (about
// 480,000 placed objects and the design rules), against
// `xmllint --stream --noout` on the same file.  Prints
// "ratio snapshot-100mb R" (xmllint's time / ours; above 1 means faster)
// and "peak-rss-mib snapshot-100mb M", the reader's peak resident memory
// above the process's memory before the reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/PeakMemory.h"
#include "bench/ReferenceTiming.h"
#include "exporters/diptrace/LiveSnapshot.h"

namespace {

namespace fs = std::filesystem;

std::map<std::string, double> g_seconds;
std::string g_snapshot;
double g_peakMiB = 0;
double g_baseMiB = 0;

std::string MakeSnapshot(const fs::path& folder, size_t bytes) {
    const fs::path file = folder / "live-snapshot.xml";
    std::ofstream out(file, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Source Type=\"DipTrace-PCB\" Units=\"mil\">\n<Board>\n"
           "<CopperLayers><Lay Name=\"Top\"/><Lay Name=\"Bottom\"/></CopperLayers>\n"
           "<NetClasses><NetClass Name=\"Default\" PerformDRC=\"N\"/></NetClasses><ClassToClass Enabled=\"N\"/>\n"
           "<DRC CheckClearance=\"Y\" AllLayers=\"Y\"><LayClearances><LayClearance Lay=\"0\"><ClearanceDetails "
           "TraceToTrace=\"10\" TraceToVia=\"9\" TraceToPad=\"8\" TraceToSmd=\"12\" ViaToVia=\"10\" ViaToPad=\"8\" "
           "ViaToSmd=\"10\" PadToPad=\"11\" PadToSmd=\"10\" SmdToSmd=\"9\"/></LayClearance></LayClearances></DRC>\n"
           "<Components>\n";
    const char* kinds[] = {"Std", "Via", "Pad", "MtHole"};
    size_t written = 0;
    for (size_t i = 0; written < bytes; ++i) {
        char line[256];
        int n = std::snprintf(line, sizeof line,
                              "<Component Type=\"%s\" RefDes=\"U%zu\" X=\"%zu.125\" Y=\"%zu.5\" Angle=\"90\" "
                              "Side=\"Top\" Pattern=\"SOIC-8\"><Pin Number=\"1\"/></Component>\n",
                              kinds[i % 4], i, i % 10000, i % 7000);
        out.write(line, n);
        written += static_cast<size_t>(n);
    }
    out << "</Components>\n</Board>\n</Source>\n";
    return file.string();
}

void BM_ReadLiveSnapshot(benchmark::State& state) {
    double seconds = 0;
    bench::ResetPeakMemory();
    g_baseMiB = bench::PeakMemoryMiB();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto summary = diptrace_bridge::ReadLiveSnapshot(g_snapshot);
        benchmark::DoNotOptimize(summary);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_peakMiB = bench::PeakMemoryMiB() - g_baseMiB;
    g_seconds["ours"] = seconds / double(state.iterations());
}

void BM_XmllintStream(benchmark::State& state) {
    for (auto _ : state)
        g_seconds["xmllint"] = bench::BestOfThreeSeconds({"xmllint", "--stream", "--noout", g_snapshot}, "");
}

BENCHMARK(BM_ReadLiveSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintStream)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char name[] = "/tmp/bench-diptrace-XXXXXX";
    if (!mkdtemp(name)) return 1;
    setenv("XDG_DATA_HOME", name, 1);  // the reader's log goes there
    g_snapshot = MakeSnapshot(name, 100u * 1000u * 1000u);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("size-bytes snapshot-100mb %ju\n", static_cast<uintmax_t>(fs::file_size(g_snapshot)));
    if (g_seconds["xmllint"] > 0 && g_seconds["ours"] > 0)
        std::printf("ratio snapshot-100mb %.3f\n", g_seconds["xmllint"] / g_seconds["ours"]);
    std::printf("peak-rss-mib snapshot-100mb %.1f\n", g_peakMiB);
    fs::remove_all(name);
    return 0;
}
