// bench_archive: unpacking an ODB++ job that arrives as an archive.
//   tgz   a job of 512 MB (5,000 layer files of 100 KiB, text like a
//         layer's features) packed by GNU tar -czf, unpacked by the
//         archive extraction (gzip stage into its temporary tar, then the
//         tar's members), side by side with "tar -xzf"
//   zip   the same job packed by Info-ZIP's zip -r, unpacked by the zip
//         routine, side by side with "unzip -q"
// Each case runs three times into a fresh folder; the removal of the
// unpacked tree is not timed.  After the table: "sizes", "seconds CASE S",
// then "ratio unpack-tgz R" and "ratio unpack-zip R" (reference time / our
// time; above 1 is faster than the reference).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "app/odbpp/OdbArchive.h"
#include "bench/OdbBenchFiles.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;
std::map<std::string, double> g_seconds;

constexpr int kLayers = 2500;
constexpr size_t kFileBytes = 100u << 10;  // two files per layer: 512 MB

using bench::FeatureLines;
using bench::Quoted;
using bench::Run;

// The job and its two archives, made once.
struct Archives {
    fs::path tgz, zip;
    bool made = false;
};

const Archives& Packed() {
    static const Archives archives = [] {
        Archives made;
        const fs::path job = g_folder / "job";
        const std::string block = FeatureLines(4u << 20, 3);
        size_t offset = 0;
        for (int i = 0; i < kLayers; ++i) {
            const fs::path layer = job / "steps" / "pcb" / "layers" / ("l" + std::to_string(i));
            fs::create_directories(layer);
            for (const char* name : {"features", "attrlist"}) {
                offset = (offset + 104729) % (block.size() - kFileBytes);
                std::ofstream(layer / name, std::ios::binary) << block.substr(offset, kFileBytes);
            }
        }
        made.tgz = g_folder / "job.tgz";
        made.zip = g_folder / "job.zip";
        made.made = Run("tar -czf " + Quoted(made.tgz) + " -C " + Quoted(g_folder) + " job") &&
                    Run("cd " + Quoted(g_folder) + " && zip -qr " + Quoted(made.zip) + " job");
        fs::remove_all(job);
        return made;
    }();
    return archives;
}

template <typename Unpack>
void Time(benchmark::State& state, const char* name, Unpack unpack) {
    if (!Packed().made) return state.SkipWithError("tar or zip failed");
    const fs::path destination = g_folder / "dest";
    double seconds = 0;
    for (auto _ : state) {
        fs::remove_all(destination);
        fs::create_directories(destination);
        const auto start = std::chrono::steady_clock::now();
        const bool unpacked = unpack(destination);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!unpacked) state.SkipWithError("unpacking failed");
    }
    fs::remove_all(destination);
    g_seconds[name] = seconds / double(state.iterations());
}

void BM_TgzOurs(benchmark::State& state) {
    Time(state, "tgz", [](const fs::path& destination) {
        ArchiveExtraction extraction;
        return ExtractArchiveInto(Packed().tgz.string(), destination.string(), extraction);
    });
}

void BM_TgzTarXzf(benchmark::State& state) {
    Time(state, "tar -xzf", [](const fs::path& destination) {
        return Run("tar -xzf " + Quoted(Packed().tgz) + " -C " + Quoted(destination));
    });
}

void BM_ZipOurs(benchmark::State& state) {
    Time(state, "zip", [](const fs::path& destination) {
        ArchiveExtraction extraction;
        return ExtractZipInto(Packed().zip.string(), destination.string(), extraction);
    });
}

void BM_ZipUnzipQ(benchmark::State& state) {
    Time(state, "unzip -q", [](const fs::path& destination) {
        return Run("unzip -q " + Quoted(Packed().zip) + " -d " + Quoted(destination));
    });
}

}  // namespace

BENCHMARK(BM_TgzOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TgzTarXzf)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZipOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ZipUnzipQ)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/mivra-bench-archive-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    // The gzip stage's temporary tar goes beside the rest.
    setenv("MIVRA_TEMP_DIR", pattern, 1);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    if (Packed().made)
        std::printf("sizes job %zu tgz %ju zip %ju bytes\n", kFileBytes * 2 * kLayers,
                    static_cast<uintmax_t>(fs::file_size(Packed().tgz, error)),
                    static_cast<uintmax_t>(fs::file_size(Packed().zip, error)));
    for (const char* name : {"tgz", "tar -xzf", "zip", "unzip -q"})
        if (g_seconds.count(name)) std::printf("seconds %s %.3f\n", name, g_seconds[name]);
    auto ratio = [](const char* name, const char* reference, const char* ours) {
        if (g_seconds[reference] > 0 && g_seconds[ours] > 0)
            std::printf("ratio %s %.3f\n", name, g_seconds[reference] / g_seconds[ours]);
    };
    ratio("unpack-tgz", "tar -xzf", "tgz");
    ratio("unpack-zip", "unzip -q", "zip");
    fs::remove_all(g_folder, error);
    return 0;
}
