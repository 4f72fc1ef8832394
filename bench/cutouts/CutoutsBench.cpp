// The cut-outs history: file writing and reading, the union of many stored
// sets, and drawing the largest path the board view draws.

#include <benchmark/benchmark.h>

#include <QImage>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/geometry/CanvasService.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/CutoutsDrawing.h"
#include "app/writers/CutoutsFile.h"
#include "app/writers/CutoutsHistory.h"

namespace {

namespace fs = std::filesystem;
using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// Coordinates are stored as integers, 25400 to the inch, so one unit is a micrometre and 5 in
// becomes 127000.
constexpr int32_t kInch = 25400;

// A star-shaped ring of n points around (cx, cy) inches.
Path Ring(double cx, double cy, double radius, int n) {
    Path path;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        // Odd points sit 3% nearer the centre, so the outline zigzags: radius 0.4 in gives 10160
        // and about 9855 units in turn. With an odd n the first and last points both lie at the
        // full radius.
        const double r = radius * (k % 2 ? 0.97 : 1.0);
        path.emplace_back(static_cast<int32_t>((cx + r * std::cos(a)) * kInch),
                          static_cast<int32_t>((cy + r * std::sin(a)) * kInch));
    }
    return path;
}

// Creates the process's own folder on each call but not the named entry in it, so callers make
// files or subfolders themselves. The process id keeps runs side by side apart.
fs::path Scratch(const char* name) {
    fs::path folder = fs::temp_directory_path() / ("bench_cutouts_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    return folder / name;
}

// One million points in all. The rings stand 1 in apart with radius 0.4 in, so they don't touch;
// ring 37 is centred at (8, 4).
Paths BigSet() {
    Paths paths;
    for (int i = 0; i < 100; ++i) paths.push_back(Ring(1 + (i % 10), 1 + i / 10, 0.4, 10000));
    return paths;
}

void BM_SavePco(benchmark::State& state) {
    const Paths paths = BigSet();
    const fs::path file = Scratch("big.PCO");
    for (auto _ : state) benchmark::DoNotOptimize(SavePco(file.c_str(), paths));
    // The size can be read only after the loop, since it is the loop that writes the file.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_SavePco)->Unit(benchmark::kMillisecond);

void BM_LoadPco(benchmark::State& state) {
    const fs::path file = Scratch("big.PCO");
    // Written here, outside the timing, so that this benchmark also works when a filter leaves
    // BM_SavePco out.
    SavePco(file.c_str(), BigSet());
    for (auto _ : state) {
        // A new list per pass keeps an earlier pass's paths out of the measurement.
        Paths read;
        benchmark::DoNotOptimize(LoadPco(file.c_str(), read));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_LoadPco)->Unit(benchmark::kMillisecond);

// 200 stored sets of one 3,000-point area each, overlapping their
// neighbours, read and united.
void BM_ReloadHistory(benchmark::State& state) {
    const fs::path folder = Scratch("sets");
    fs::create_directories(folder);
    for (int i = 0; i < 200; ++i) {
        // Counting from 1000 gives every name four digits, so order by name is also order by i.
        const std::string name = "set " + std::to_string(1000 + i) + ".PCO";
        // Centres are 0.3 in apart and the rings 0.5 in wide, hence the overlap. Set 45 is centred
        // at (2.5, 1.6).
        SavePco((folder / name).c_str(), {Ring(1 + 0.3 * (i % 20), 1 + 0.3 * (i / 20), 0.25, 3000)});
    }
    TCutoutsHistory history(folder.string());
    for (auto _ : state) benchmark::DoNotOptimize(history.Reload());
}
BENCHMARK(BM_ReloadHistory)->Unit(benchmark::kMillisecond);

void DrawLargest(benchmark::State& state, bool materialPlaced) {
    const fs::path folder = Scratch("draw");
    // Both drawing benchmarks use this folder, and the library may call each more than once, so
    // sets left by an earlier call are cleared first.
    fs::remove_all(folder);
    TCutoutsHistory history(folder.string());
    history.AddCurrent(false, [](Paths& out) {
        out = {Ring(5, 4, 3, 65535)};
        return true;
    });
    QImage image(1920, 1080, QImage::Format_RGB32);
    QImageCanvas canvas(&image);
    // The drawing code reaches its target through this global. It points at a local object, so it
    // is set back to null before the function returns.
    BoardCanvas = &canvas;
    SaveCanvasState();
    BoardViewState view;
    view.dotsPerInch = 1000;
    view.inverseScale = 0.1;
    view.deskHeightIn = 10;
    const CutoutsView v = MakeCutoutsView(view, 0x005000, 0, materialPlaced);
    // Only the drawing is timed; the history, image and view are prepared once above.
    for (auto _ : state) benchmark::DoNotOptimize(DrawCutoutPaths(&history, v));
    EndCanvasDrawing();
    BoardCanvas = nullptr;
}

void BM_DrawFilled(benchmark::State& state) {
    DrawLargest(state, true);
}
BENCHMARK(BM_DrawFilled)->Unit(benchmark::kMillisecond);

void BM_DrawDashed(benchmark::State& state) {
    DrawLargest(state, false);
}
BENCHMARK(BM_DrawDashed)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    // Scratch is called just for its parent folder. The error code overload reports a failed
    // removal without throwing, so it can't change the exit code.
    fs::remove_all(Scratch("x").parent_path(), ignored);
    return 0;
}
