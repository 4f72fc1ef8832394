// Program bodies of a real layer and the nearest-next order.
//   BM_HellboardPrograms: the isolation bodies of hellboard's front copper for
//   8- and 16-mil tools and a rub-out body of a 32-mil tool (its tool path and
//   three shells 0.75 tool widths apart), written into GcodeBuffer: lines/s.
//   BM_Order / BM_OrderNaive: nearest-next order of n random paths (starts
//   and ends on a 1,000 x 1,000 grid, so with ties), tree (up to 10^6) and
//   plain scan (up to 10^5).  ClosedOrderItems gives the same starts with
//   each end at its start, as closed contours and holes have them.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/ContourConversion.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/OffsetPasses.h"
#include "app/toolpath/PathLists.h"
#include "app/toolpath/ToolpathComputation.h"
#include "app/writers/NearestNextOrder.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Times the writing of whole program bodies for a real copper layer, and the nearest-next ordering
// of random paths by tree and by plain scan. Shared prepares the toolpaths once through MakeLayer,
// outside the timed loop, and the writers then fill the global GcodeBuffer, which is cleared along
// with the writer globals on each iteration. The item generators sit between the unnamed
// namespaces because bench_gcode.cpp links to them too.
constexpr const char* kLayer = "gerbv/example/hellboard/hellboard.front.gbr";

// The layer is built with a raw pointer to the registry. Members are destroyed in reverse order,
// so the registry must stay declared before the layer to outlive it.
struct ToolLayer {
    std::unique_ptr<CNCGerber> reader;
    std::unique_ptr<Tarray> registry;
    std::unique_ptr<CNCVector> layer;
};

// Reads the corpus file for one tool width and computes its toolpath. An exception from the
// reader's constructor and a failed parse both come back as false, with `out` possibly half
// filled.
bool MakeLayer(double mil, ToolLayer& out) {
    const std::string path = std::string(MIVRA_CORPUS_DIR) + "/" + kLayer;
    try {
        out.reader = std::make_unique<CNCGerber>(path, true, false);
    } catch (...) {
        return false;
    }
    if (!out.reader->Parse(1000, mil, false, false, 0, false) || !out.reader->Layer()) return false;
    out.registry = NewArcSourceRegistry();
    out.layer = NewGerberToolLayer(*out.reader->Layer(), mil, out.registry.get());
    ComputeToolpath(*out.layer, nullptr, nullptr);
    out.layer->Resolution = 1000;
    // The divisor matches the Resolution set above, so the two must change together: a maxY of
    // 4000 gives a height of 4.
    out.layer->LayerHeight = out.reader->Layer()->maxY / 1000;
    return true;
}

struct Programs {
    ToolLayer tools[2], rubout;
    bool ready = false;
};

Programs& Shared() {
    static Programs programs = [] {
        Programs p;
        // The chain stops at the first failure and leaves later layers null, so callers must check
        // `ready` before they use any of them.
        p.ready = MakeLayer(8, p.tools[0]) && MakeLayer(16, p.tools[1]) && MakeLayer(32, p.rubout);
        if (!p.ready) return p;
        for (ToolLayer& t : p.tools) ContoursToPaths(*t.layer, t.layer->PolyVector.PolyPaths, false);
        CNCVector& layer = *p.rubout.layer;
        MvVCalcBIB::Paths shells = layer.PolyVector.PolyPaths;
        for (int k = 1; k < 4; ++k) {
            MvVCalcBIB::Paths moved;
            // Each shell is offset from the original tool path, not from the shell before it: 0.75
            // * 32 is 24, so the distances are 24, 48 and 72.
            OffsetPolyVector(layer, k, layer.PolyVector.PolyPaths, k * 0.75 * 32, moved);
            AppendPathList(shells, moved);
        }
        // The converted shells are stored in the layer itself, where BM_HellboardPrograms picks
        // them up for WriteRuboutGCode.
        PathsToContourArray(layer, shells, &layer.PolyVector.Rubout[0].Contours, true);
        return p;
    }();
    return programs;
}

void BM_HellboardPrograms(benchmark::State& state) {
    Programs& p = Shared();
    if (!p.ready) {
        state.SkipWithError("the corpus layer is not present");
        return;
    }
    int64_t lines = 0;
    for (auto _ : state) {
        ResetWriterGlobals();
        ClearGcodeBuffer();
        WriteGCodeHeader();
        p.tools[0].layer->WriteIsolationGCode(false, 0, 0, nullptr);
        p.tools[1].layer->WriteIsolationGCode(false, 1, 1, nullptr);
        CNCVector& rubout = *p.rubout.layer;
        rubout.WriteRuboutGCode(rubout.PolyVector.Rubout[0].Contours, false, 0, 0, 0, 2);
        WriteGCodeFooter();
        // Counting the newlines and clearing the buffer happen with the clock stopped, so neither
        // lowers the lines/s rate.
        state.PauseTiming();
        for (int i = 0; i < GcodeBuffer.length; ++i) lines += GcodeBuffer.text[i] == '\n';
        ClearGcodeBuffer();
        state.ResumeTiming();
    }
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HellboardPrograms)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The fixed seed gives the same items for the same n on each call, and a braced list is evaluated
// left to right, so the four draws reach the fields in a fixed order.
std::vector<OrderItem> RandomOrderItems(int n) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, 1000);
    std::vector<OrderItem> items(static_cast<size_t>(n));
    for (OrderItem& item : items)
        item = {double(coordinate(random)), double(coordinate(random)), double(coordinate(random)),
                double(coordinate(random))};
    return items;
}

std::vector<OrderItem> ClosedOrderItems(int n) {
    std::vector<OrderItem> items = RandomOrderItems(n);
    // The ends are drawn first and then overwritten; skipping their draws would shift the random
    // sequence and change the starts.
    for (OrderItem& item : items) item.endX = item.startX, item.endY = item.startY;
    return items;
}

namespace {

void BM_Order(benchmark::State& state) {
    std::vector<OrderItem> items = RandomOrderItems(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(NearestNextOrder(items, 0, 0));
}
BENCHMARK(BM_Order)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_OrderNaive(benchmark::State& state) {
    std::vector<OrderItem> items = RandomOrderItems(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(NearestNextOrderNaive(items, 0, 0));
}
// The scan's work grows with the square of n, so 100,000 paths cost about 100 times as much as
// 10,000; the fixed single iteration keeps the library from repeating it.
BENCHMARK(BM_OrderNaive)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
