// bench_odb: the two costs of reading an ODB++ job that holds .Z files.
//   decode    a .Z of about 64 MiB (the largest accepted) read and decoded,
//             side by side with ncompress's "compress -dc" of the same file
//   prepare   a job of 20,000 files and 1 GiB (one recognised .Z among
//             them) scanned, copied into the working folder with one flush
//             per file, and decoded; side by side with "cp -a" of the job
// Each case runs three times.  After the table: the sizes, "seconds PHASE S"
// for the preparation, its removal, cp -a and the removal of its copy, then
// "ratio decode-64MiB R" and "ratio prepare-1GiB R" (reference time / our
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
#include <vector>

#include "app/odbpp/OdbPrepare.h"
#include "app/odbpp/UnixCompress.h"
#include "bench/OdbBenchFiles.h"

namespace {

namespace fs = std::filesystem;

fs::path g_folder;
std::map<std::string, double> g_seconds;

constexpr size_t kTextBytes = 225u << 20;  // compresses to about 64 MiB
constexpr int kJobFiles = 20000;
constexpr size_t kJobBytes = 1u << 30;

using bench::FeatureLines;
using bench::Quoted;
using bench::Run;

const fs::path& CompressedFile() {
    static const fs::path path = [] {
        const fs::path text = g_folder / "features";
        std::ofstream(text, std::ios::binary) << FeatureLines(kTextBytes, 1);
        if (!Run("compress -c -b 16 < " + Quoted(text) + " > " + Quoted(text.string() + ".Z"))) return fs::path();
        fs::remove(text);
        return fs::path(text.string() + ".Z");
    }();
    return path;
}

// steps/pcb/layers/l<i>/ with four files each, and the job's info as a .Z.
const fs::path& Job() {
    static const fs::path job = [] {
        const fs::path root = g_folder / "job";
        const std::string block = FeatureLines(1 << 20, 2);
        const size_t fileBytes = kJobBytes / kJobFiles;
        size_t offset = 0;
        for (int i = 0; i < kJobFiles / 4; ++i) {
            const fs::path layer = root / "steps" / "pcb" / "layers" / ("l" + std::to_string(i));
            fs::create_directories(layer);
            for (const char* name : {"features", "tools", "attrlist", "components"}) {
                offset = (offset + 7919) % (block.size() - fileBytes);
                std::ofstream(layer / name, std::ios::binary) << block.substr(offset, fileBytes);
            }
        }
        fs::create_directories(root / "misc");
        std::ofstream(root / "misc" / "info", std::ios::binary) << "UNITS=MM\nJOB_NAME=bench\n";
        Run("compress -f " + Quoted(root / "misc" / "info"));
        return root;
    }();
    return job;
}

void Record(benchmark::State& state, const std::string& name, double seconds) {
    g_seconds[name] = seconds / double(state.iterations());
}

void BM_DecodeOurs(benchmark::State& state) {
    const fs::path& path = CompressedFile();
    if (path.empty()) return state.SkipWithError("compress (ncompress) is not installed");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Read whole and decoded, as the working copy does.
        odb_prepare::Buffer bytes;
        bytes.Allocate(static_cast<uint32_t>(fs::file_size(path)));
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.Data), bytes.Size);
        odb_prepare::Buffer decoded;
        const int result =
            odb_prepare::DecodeUnixCompress(bytes.Data, bytes.Size, &decoded.Data, &decoded.Size, 256u << 20);
        const uint32_t size = decoded.Size;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result != 0 || size != kTextBytes) state.SkipWithError("decoding failed");
    }
    Record(state, "decode", seconds);
}

void BM_DecodeCompressDc(benchmark::State& state) {
    const fs::path& path = CompressedFile();
    if (path.empty()) return state.SkipWithError("compress (ncompress) is not installed");
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Run("compress -dc < " + Quoted(path) + " > /dev/null")) state.SkipWithError("compress -dc failed");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "compress -dc", seconds);
}

void BM_PrepareOurs(benchmark::State& state) {
    const fs::path& job = Job();
    double seconds = 0, cleanup = 0;
    for (auto _ : state) {
        odb_prepare::PreparedJob prepared(odb_prepare::DefaultLimits());
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = odb_prepare::TryPrepare(prepared, job.c_str(), error);
        const auto prepared_at = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(prepared_at - start).count();
        if (!ok || prepared.WorkingDirectory.empty()) state.SkipWithError(("preparation failed: " + error).c_str());
        odb_prepare::Cleanup(prepared, error);
        cleanup += std::chrono::duration<double>(std::chrono::steady_clock::now() - prepared_at).count();
    }
    Record(state, "prepare", seconds);
    Record(state, "cleanup", cleanup);
}

void BM_PrepareCpA(benchmark::State& state) {
    const fs::path& job = Job();
    const fs::path copy = g_folder / "copy";
    double seconds = 0, removal = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!Run("cp -a " + Quoted(job) + " " + Quoted(copy))) state.SkipWithError("cp -a failed");
        const auto copied_at = std::chrono::steady_clock::now();
        seconds += std::chrono::duration<double>(copied_at - start).count();
        fs::remove_all(copy);
        removal += std::chrono::duration<double>(std::chrono::steady_clock::now() - copied_at).count();
    }
    Record(state, "cp -a", seconds);
    Record(state, "rm", removal);
}

}  // namespace

BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DecodeCompressDc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrepareOurs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrepareCpA)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    char pattern[] = "/tmp/mivra-bench-odb-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    g_folder = pattern;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    if (g_seconds.count("decode"))
        std::printf("sizes decode-64MiB %ju -> %zu bytes\n",
                    static_cast<uintmax_t>(fs::file_size(CompressedFile(), error)), kTextBytes);
    for (const char* phase : {"prepare", "cleanup", "cp -a", "rm"})
        if (g_seconds.count(phase)) std::printf("seconds %s %.3f\n", phase, g_seconds[phase]);
    auto ratio = [](const char* name, const char* reference, const char* ours) {
        if (g_seconds[reference] > 0 && g_seconds[ours] > 0)
            std::printf("ratio %s %.3f\n", name, g_seconds[reference] / g_seconds[ours]);
    };
    ratio("decode-64MiB", "compress -dc", "decode");
    ratio("prepare-1GiB", "cp -a", "prepare");
    fs::remove_all(g_folder, error);
    return 0;
}
