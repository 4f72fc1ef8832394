// Gerber reading benchmarks:
//   Read/<file>: the reader on the five largest Gerber layers of the corpus,
//     from memory, at 1000 dpi; bytes/s is the reading speed and objects/s
//     counts graphic objects made.  No outside reference reads without
//     rendering, so no ratio is printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/gerber/Gerber.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(MIVRA_CORPUS_DIR) / "gerbv";

bool IsGerberName(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension keeps its dot, so the list does too; a name without an extension yields an
    // empty string and matches nothing.
    for (const char* known : {".gbr", ".gbx", ".grb", ".ger", ".gtl", ".gbl"}) {
        if (extension == known) return true;
    }
    return false;
}

// Returns fewer than `count` paths when the corpus holds fewer, and none when it is absent.
std::vector<fs::path> LargestLayers(size_t count) {
    std::vector<std::pair<std::uintmax_t, fs::path>> layers;
    std::error_code error;
    if (!fs::exists(kCorpus, error)) return {};
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus, error)) {
        if (entry.is_regular_file(error) && IsGerberName(entry.path())) {
            layers.emplace_back(entry.file_size(error), entry.path());
        }
    }
    std::sort(layers.rbegin(), layers.rend());
    std::vector<fs::path> paths;
    for (size_t i = 0; i < layers.size() && i < count; ++i) paths.push_back(layers[i].second);
    return paths;
}

void ReadLayer(benchmark::State& state, const fs::path& path) {
    // The whole file is loaded before the loop, so disk access stays out of the timing.
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int64_t objects = 0;
    for (auto _ : state) {
        // A fresh stream over the same bytes starts each iteration at offset 0. The reading
        // happens in the constructor, and the stream is closed here before the results are looked
        // at.
        std::FILE* file = fmemopen(text.data(), text.size(), "rb");
        Gerber layer(file, 1000.0, 0.0, false, false, false, 0, false);
        std::fclose(file);
        if (layer.failed) {
            state.SkipWithError("the layer failed to read");
            // SkipWithError only marks the run as failed; the break is what leaves the loop.
            break;
        }
        objects += layer.ObjectCount();
        benchmark::DoNotOptimize(layer.maxX);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    // The count is summed over all iterations and kIsRate divides it by the measured time: 20
    // iterations of 5,000 objects in 2 s give 50,000 objects/s.
    state.counters["objects/s"] = benchmark::Counter(static_cast<double>(objects), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::vector<fs::path> layers = LargestLayers(5);
    if (layers.empty()) {
        // An absent corpus ends with status 0, so it does not count as a failed run.
        std::fprintf(stderr, "bench_gerber: corpus %s not present\n", kCorpus.c_str());
        return 0;
    }
    for (const fs::path& layer : layers) {
        // The path relative to the corpus keeps files of the same name in different folders apart.
        std::string name = "Read/" + fs::relative(layer, kCorpus).string();
        // The lambda holds its own copy of the path, as it is called only later, from
        // RunSpecifiedBenchmarks.
        benchmark::RegisterBenchmark(name.c_str(), [layer](benchmark::State& state) {
            ReadLayer(state, layer);
        })->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
