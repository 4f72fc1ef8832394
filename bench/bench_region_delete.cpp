// bench_region_delete: a layer of 10^6 round flashes (a 1000 x 1000 grid,
// 10 dots apart); 32 region deletes of 100 x 100 flashes each (the marking
// of the whole layer and the push), then 32 undos.  Reports the slowest
// push and undo in ms and the bytes the history holds against the layer's
// records (the target: pushes and undos under 50 ms, the history under the
// layer's size).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/RegionDelete.h"

namespace {

constexpr int kSide = 1000;

std::unique_ptr<CNCVector> GridLayer() {
    Tarray list(sizeof(GerberShape), 1, 1000000);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            GerberShape e{};
            e.a = e.c = x * 10;
            e.b = e.d = -y * 10;
            e.kind = kObjectFlash;
            e.width = e.height = 6;
            e.shapeType = ApertureShapeType::kCircle;
            e.dCode = 10;
            list.Append(&e, static_cast<uint64_t>(y) * kSide + x + 1);
        }
    GerberLayerInfo info{0, 0, 0, 0, 1000, 1};
    auto layer = std::make_unique<CNCVector>(0, nullptr, &info, nullptr, nullptr, &list, 0, 0, 0, 0);
    layer->Resolution = 1000;
    return layer;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// This thread's processor time in ms: on a shared machine the wall time of
// one step also holds the waits for a core.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

void ThirtyTwoPushesAndUndos(benchmark::State& state) {
    std::unique_ptr<CNCVector> layer = GridLayer();
    const double layerBytes = static_cast<double>(layer->ArrayVectorInfo->Count()) * sizeof(GerberShape);
    double slowestMark = 0, slowestPush = 0, slowestUndo = 0, heldRatio = 0;
    double slowestPushCpu = 0, slowestUndoCpu = 0;
    for (auto _ : state) {
        RegionDeleteHistory history;
        for (int k = 0; k < RegionDeleteHistory::kMaxSteps; ++k) {
            // Block k of 100 x 100 flashes, on the diagonal of 10 x 10 blocks and beside it.
            const double x0 = (k % 10) * 1.0 - 0.001, y0 = (k / 10) * 1.0 - 0.001;
            auto start = std::chrono::steady_clock::now();
            HitTestView(*layer, {x0, y0, x0 + 0.995, y0 + 0.995}, false);
            slowestMark = std::max(slowestMark, MsSince(start));
            start = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuMs();
            history.PushRegionDelete(*layer, nullptr);
            slowestPush = std::max(slowestPush, MsSince(start));
            slowestPushCpu = std::max(slowestPushCpu, ThreadCpuMs() - cpu);
        }
        heldRatio = static_cast<double>(history.HeldBytes()) / layerBytes;
        for (int k = 0; k < RegionDeleteHistory::kMaxSteps; ++k) {
            const auto start = std::chrono::steady_clock::now();
            const double cpu = ThreadCpuMs();
            history.UndoRegionDelete(*layer, nullptr);
            slowestUndo = std::max(slowestUndo, MsSince(start));
            slowestUndoCpu = std::max(slowestUndoCpu, ThreadCpuMs() - cpu);
        }
    }
    state.counters["mark_ms"] = slowestMark;
    state.counters["push_ms"] = slowestPush;
    state.counters["undo_ms"] = slowestUndo;
    state.counters["push_cpu_ms"] = slowestPushCpu;
    state.counters["undo_cpu_ms"] = slowestUndoCpu;
    state.counters["history_per_layer"] = heldRatio;
    state.counters["elements"] = static_cast<double>(layer->ArrayVectorInfo->Count());
}

BENCHMARK(ThirtyTwoPushesAndUndos)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
