// Raster benchmarks:
//   Trace/<layer>: trace and vectorise a corpus Gerber layer rasterised by
//     gerbv at 1000 dpi (points/s counts chain points); the largest layer of
//     the corpus unless MIVRA_BENCH_LAYER names another (relative to it).
//   Stamp/<diameter>: footprint stamps per second over every bit phase.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/TBitmapDraw.h"
#include "tests/geometry/GerbvRaster.h"

namespace {

namespace fs = std::filesystem;

const fs::path kCorpus = fs::path(MIVRA_CORPUS_DIR) / "gerbv";

bool IsGerberName(const fs::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {".gbr", ".gbx", ".grb", ".gtl", ".gbl", ".ger", ".art"})
        if (ext == known) return true;
    return false;
}

// A layer named by the environment variable skips the extension and existence tests below. An
// absolute path there replaces the corpus folder, as the path operator / does.
fs::path LayerToTrace() {
    if (const char* chosen = std::getenv("MIVRA_BENCH_LAYER")) return kCorpus / chosen;
    fs::path largest;
    std::uintmax_t largestBytes = 0;
    std::error_code ec;
    if (!fs::exists(kCorpus, ec)) return {};
    for (const auto& entry : fs::recursive_directory_iterator(kCorpus, ec)) {
        if (!entry.is_regular_file(ec) || !IsGerberName(entry.path())) continue;
        // Strictly greater, so the first of several equally large files stays chosen and an empty
        // file never is.
        if (entry.file_size(ec) > largestBytes) {
            largestBytes = entry.file_size(ec);
            largest = entry.path();
        }
    }
    return largest;
}

void BM_Trace(benchmark::State& state) {
    // The library may call this function several times while it settles the iteration count; the
    // statics make the layer search and the gerbv rendering happen once.
    static const fs::path layerPath = LayerToTrace();
    static Raster1 copper;
    if (layerPath.empty()) return state.SkipWithError("corpus not present");
    if (!mivra::test::GerbvAvailable()) return state.SkipWithError("gerbv not installed");
    if (copper.IsNull()) copper = mivra::test::RasterFromGerbv(layerPath, fs::temp_directory_path(), 1000, 4);
    if (copper.IsNull()) return state.SkipWithError("gerbv gave no picture");
    state.SetLabel(layerPath.lexically_relative(kCorpus).string() + " " + std::to_string(copper.Width()) + "x" +
                   std::to_string(copper.Height()));
    int64_t points = 0, elements = 0, chains = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The raster is moved into the layer, so each iteration gives away a clone and `copper`
        // stays whole for the next. Cloning and allocation fall in the paused stretch.
        Raster1 raster = copper.Clone();
        CNCVector layer(2, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0);
        layer.AttachRaster(std::move(raster));
        layer.AllocPointBuffer();
        state.ResumeTiming();
        layer.TraceRaster(nullptr);
        layer.BuildContours();
        state.PauseTiming();
        // Overwritten, not summed, so the "chains" counter is the value of the last iteration,
        // while points and elements accumulate for the rates.
        chains = layer.ChainList->Count();
        int64_t layerPoints = 0, layerElements = 0;
        for (int i = 0; i < chains; ++i) {
            ChainRecord chain;
            ContourRecord contour;
            if (layer.ChainList->GetAt(i, &chain)) layerPoints += chain.count;
            // Chains are walked by position, but a contour is found by its chain's key.
            if (layer.ContourList->Get(&contour, layer.ChainList->KeyAt(i))) layerElements += contour.elementCount;
        }
        points += layerPoints;
        elements += layerElements;
        state.ResumeTiming();
    }
    state.counters["points/s"] = benchmark::Counter(static_cast<double>(points), benchmark::Counter::kIsRate);
    state.counters["elements/s"] = benchmark::Counter(static_cast<double>(elements), benchmark::Counter::kIsRate);
    state.counters["chains"] = static_cast<double>(chains);
    // Divided by the iterations to give the points of a single pass.
    state.counters["points"] = static_cast<double>(points) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Trace)->Name("Trace")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Stamp(benchmark::State& state) {
    const int diameter = static_cast<int>(state.range(0));
    Raster1 raster;
    raster.Create(4096, 4096);
    TBitmapDraw draw(raster);
    draw.SetToolSize(diameter);
    // The margin keeps the footprint inside the raster: diameter 249 gives margin 251 and span
    // 3594, so centres run from 251 to 3844.
    const int margin = diameter + 2, span = 4096 - 2 * margin;
    int64_t stamps = 0;
    int x = 0, y = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i) {
            draw.Stamp(margin + x, margin + y);
            x = (x + 13) % span;  // walks through every bit phase
            // x is below 13 only just after it wrapped, so y moves once per row. With diameter 2
            // the span is 4088: x goes from 4082 to 4095 % 4088 = 7, and y steps by 7.
            if (x < 13) y = (y + 7) % span;
        }
        // One iteration is a batch of 1024 stamps, which makes the loop's own cost small; the
        // reported time is per batch, the counter per stamp.
        stamps += 1024;
        benchmark::DoNotOptimize(raster.Bits());
    }
    state.counters["stamps/s"] = benchmark::Counter(static_cast<double>(stamps), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Stamp)->Name("Stamp")->Arg(2)->Arg(8)->Arg(25)->Arg(64)->Arg(249);

}  // namespace

BENCHMARK_MAIN();
