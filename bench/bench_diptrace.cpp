// bench_diptrace: ReadLiveSnapshot on a generated snapshot of 100 MB (about
// 480,000 placed objects and the design rules), against
// `xmllint --stream --noout` on the same file; and the job check and the
// compatible copy on a generated job of 8 copper layers of 25 MB, against
// `grep -c` over the same files and `cp -r` followed by `diff -r`.  Prints
// "ratio snapshot-100mb R", "ratio validate-200mb R" and "ratio
// prepare-200mb R" (the reference's time / ours; above 1 means faster) and
// "peak-rss-mib snapshot-100mb M", the reader's peak resident memory above
// the process's memory before the reads.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/PeakMemory.h"
#include "bench/ReferenceTiming.h"
#include "exporters/diptrace/LiveSnapshot.h"
#include "exporters/diptrace/NativeJobCheck.h"
#include "platform/ProcessStart.h"

namespace {

namespace fs = std::filesystem;

// Seconds per measurement, filled by the benchmarks and read by main once they have run. A key
// that no benchmark wrote reads as 0, which main takes as not measured.
std::map<std::string, double> g_seconds;
std::string g_snapshot;
double g_peakMiB = 0;
double g_baseMiB = 0;

// Writes a fixed head with the layers and design rules, then component records until their own
// bytes reach the wanted size, then the closing tags. Head and tail are not counted and the last
// record may overshoot, so the file ends slightly larger than asked.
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
        // snprintf returns the length the text needs, not the length it stored. A record here
        // stays under 150 characters, so n is also the number of bytes in the buffer; a longer
        // template needs a larger buffer, or the write would read past its end.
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
    // The peak is reset before the base is taken, and the base is later subtracted, so what
    // remains is the growth during the reads and not memory the process already held.
    bench::ResetPeakMemory();
    g_baseMiB = bench::PeakMemoryMiB();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto summary = diptrace_bridge::ReadLiveSnapshot(g_snapshot);
        benchmark::DoNotOptimize(summary);
        // The clock is read while the summary still exists, so freeing it is left out of this
        // time.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_peakMiB = bench::PeakMemoryMiB() - g_baseMiB;
    // Ours is the mean over the iterations, while the reference programs report the best of three
    // runs.
    g_seconds["ours"] = seconds / double(state.iterations());
}

void BM_XmllintStream(benchmark::State& state) {
    for (auto _ : state)
        g_seconds["xmllint"] = bench::BestOfThreeSeconds({"xmllint", "--stream", "--noout", g_snapshot}, "");
}

std::string g_job;
std::string g_scratch;

// A job of eight signal layers whose features files hold about 25 MB of
// pad and line records each.
std::string MakeJob(const fs::path& folder) {
    // Builds the matrix, one features file per layer, and the step's profile and header. The
    // record counter restarts for each layer, so the eight features files have equal contents. The
    // matrix stream stays open through the loop and is flushed when the function returns, before
    // anything reads the job.
    const fs::path job = folder / "job";
    fs::create_directories(job / "matrix");
    std::ofstream matrix(job / "matrix" / "matrix");
    matrix << "STEP {\nNAME=PCB\n}\n";
    for (int layer = 0; layer < 8; ++layer) {
        const std::string name = "l" + std::to_string(layer);
        matrix << "LAYER {\nNAME=" << name << "\nTYPE=SIGNAL\n}\n";
        fs::create_directories(job / "steps" / "pcb" / "layers" / name);
        std::ofstream features(job / "steps" / "pcb" / "layers" / name / "features", std::ios::binary);
        features << "UNITS=MM\n$0 r250\n#\n";
        size_t written = 0;
        for (size_t i = 0; written < 25u * 1000u * 1000u; ++i) {
            char line[96];
            // Odd indices write pads and even ones lines: 1 gives "P 1.125 1.5 0 P 0 0" and 2
            // gives "L 2.1 2.2 2.3 2.4 0 P 0".
            int n = i % 2 ? std::snprintf(line, sizeof line, "P %zu.125 %zu.5 0 P 0 0\n", i % 500, i % 300)
                          : std::snprintf(line, sizeof line, "L %zu.1 %zu.2 %zu.3 %zu.4 0 P 0\n", i % 500, i % 300,
                                          i % 400, i % 200);
            features.write(line, n);
            written += static_cast<size_t>(n);
        }
    }
    std::ofstream(job / "steps" / "pcb" / "profile") << "OB 0 0 I\nOS 1 0\nOS 1 1\nOS 0 1\nOE\n";
    std::ofstream(job / "steps" / "pcb" / "stephdr") << "UNITS=MM\n";
    return job.string();
}

void BM_ValidateNativeJob(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto validated = odb_check::ValidateNativeJob(g_job, -1, -1);
        benchmark::DoNotOptimize(validated);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["validate"] = seconds / double(state.iterations());
}

void BM_GrepCount(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> command{"grep", "-c", "-e", "^P ", "-e", "^L ", "-e", "^S ", "-e", "^A "};
        // The folder walk that collects the files happens before the timed call, so only grep
        // itself counts.
        for (const auto& entry : fs::recursive_directory_iterator(g_job))
            if (entry.path().filename() == "features") command.push_back(entry.path().string());
        g_seconds["grep"] = bench::BestOfThreeSeconds(command, "");
    }
}

void BM_PrepareCompatibleJob(benchmark::State& state) {
    double seconds = 0;
    // The check runs once, outside the clock, and its result serves every iteration; the time is
    // that of the preparation alone.
    const auto validated = odb_check::ValidateNativeJob(g_job, -1, -1);
    for (auto _ : state) {
        const fs::path target = fs::path(g_scratch) / "ready" / "job.odb";
        // Removed before the clock starts, so each iteration writes to a target that does not
        // exist yet.
        fs::remove_all(fs::path(g_scratch) / "ready");
        const auto start = std::chrono::steady_clock::now();
        odb_check::PrepareCompatibleJob(validated, target.string());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_seconds["prepare"] = seconds / double(state.iterations());
}

void BM_CopyAndDiff(benchmark::State& state) {
    for (auto _ : state) {
        const std::string copy = g_scratch + "/copy";
        double best = -1;
        for (int run = 0; run < 3; ++run) {
            // An existing copy must go first: cp -r into a folder that exists would place the job
            // inside it, and diff would then compare different trees.
            fs::remove_all(copy);
            const auto start = std::chrono::steady_clock::now();
            mivra::platform::RunProgram({"cp", "-r", g_job, copy}, 600000);
            mivra::platform::RunProgram({"diff", "-r", g_job, copy}, 600000);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // The negative start marks that no run has finished. Runs of 1.8, 1.5 and 1.6 s leave
            // 1.5.
            best = best < 0 ? seconds : std::min(best, seconds);
        }
        fs::remove_all(copy);
        g_seconds["cp-diff"] = best;
    }
}

// The reference benchmarks run one iteration because each repeats its work three times inside;
// ours run three iterations.
BENCHMARK(BM_ReadLiveSnapshot)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XmllintStream)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ValidateNativeJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GrepCount)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PrepareCompatibleJob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CopyAndDiff)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char name[] = "/tmp/bench-diptrace-XXXXXX";
    // mkdtemp replaces the X characters in the array itself, so from here on the name is the real
    // folder, which holds the inputs, the log and the copies.
    if (!mkdtemp(name)) return 1;
    setenv("XDG_DATA_HOME", name, 1);  // the reader's log goes there
    // The benchmarks find their inputs through these globals, so all three must be set before the
    // run starts.
    g_snapshot = MakeSnapshot(name, 100u * 1000u * 1000u);
    g_job = MakeJob(name);
    g_scratch = name;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("size-bytes snapshot-100mb %ju\n", static_cast<uintmax_t>(fs::file_size(g_snapshot)));
    // The reference's time is on top: 0.9 s against 0.3 s prints 3.000. When a filter leaves out
    // either side its entry is 0, and the test skips the line and the division.
    if (g_seconds["xmllint"] > 0 && g_seconds["ours"] > 0)
        std::printf("ratio snapshot-100mb %.3f\n", g_seconds["xmllint"] / g_seconds["ours"]);
    std::printf("peak-rss-mib snapshot-100mb %.1f\n", g_peakMiB);
    if (g_seconds["grep"] > 0 && g_seconds["validate"] > 0)
        std::printf("ratio validate-200mb %.3f\n", g_seconds["grep"] / g_seconds["validate"]);
    if (g_seconds["cp-diff"] > 0 && g_seconds["prepare"] > 0)
        std::printf("ratio prepare-200mb %.3f\n", g_seconds["cp-diff"] / g_seconds["prepare"]);
    // Also takes away the prepared job, which the last iteration leaves in place.
    fs::remove_all(name);
    return 0;
}
