// Runs of dark round flashes and strokes, the bulk of a copper layer: their
// shapes made on worker threads.  Each element draws one circle or one
// round-capped stroke as a plain job and needs no merge, so a run's jobs
// can be made apart and appended in element order, their arc sources
// registered in the same order as one by one: the group and the registry
// end up as the element-by-element pass leaves them.

#include <algorithm>
#include <atomic>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/GerberObject.h"
#include "app/toolpath/LpdStep.h"

namespace {

// Elements of a window of the run whose shapes are made together; the
// first window is small, so that a short run costs little, and each next
// one twice as large.
constexpr int kFirstWindow = 256;
constexpr int kLargestWindow = 65536;
// Elements a worker item makes the shapes of.
constexpr int kChunkElements = 512;

// Whether AddElementShapes draws `e` as one dark round flash (no hole) or
// one round-capped stroke of a standard aperture, and nothing else.
bool IsSimpleDarkShape(const GerberShape& e, int32_t dark) {
    if (e.regionState != kOutsideRegion || e.primitiveCode > 0 || e.clear || e.dark != dark || e.kind == kObjectArc)
        return false;
    if (!StrokesWithRoundEnds(e.shapeType)) return false;
    if (e.c != e.a || e.d != e.b) return true;
    return e.innerCount <= 0 && e.width == e.height;
}

// The shape such an element draws (AddLineStroke, AddRoundFlash), its arc
// sources not yet registered; false when it draws none.
bool SimpleShapeRecipe(const GerberShape& e, double precision, LpdShapeRecipe& recipe) {
    if (e.c != e.a || e.d != e.b) {
        const double r = std::min(e.width, e.height) / 2;
        if (!(r > 0)) return false;
        recipe = StrokeRecipe(e, r, precision);
        return true;
    }
    recipe = CircleRecipe(e.a, e.b, e.width / 2, precision);
    return recipe.segments > 0;
}

}  // namespace

std::atomic<bool> LpdTestHooks::OneElementAtATime{false};

bool LpdStep::StartsSimpleRun(const GerberShape& e) const {
    return layer_.ToolFlag && !flashParts_ && IsSimpleDarkShape(e, e.dark) &&
           !LpdTestHooks::OneElementAtATime.load(std::memory_order_relaxed);
}

int LpdStep::AddSimpleRun(int first, int count, int32_t dark) {
    Tarray* elements = layer_.ArrayVectorInfo;
    Tarray* registry = layer_.SourceList;
    int window = kFirstWindow;
    int from = first;
    while (from < count && !IsComputationCancelled()) {
        const int size = std::min(window, count - from);
        window = std::min(2 * window, kLargestWindow);
        const double precision = ArcPrecision();
        // The window's shapes, up to its first element that is not one.
        std::vector<LpdShapeRecipe> recipes(static_cast<size_t>(size));
        std::vector<uint8_t> drawn(static_cast<size_t>(size));
        std::vector<uint8_t> simple(static_cast<size_t>(size));
        const size_t chunks = (static_cast<size_t>(size) + kChunkElements - 1) / kChunkElements;
        ParallelFor(chunks, [&](size_t c) {
            GerberShape e{};
            const size_t begin = c * kChunkElements, stop = std::min(begin + kChunkElements, recipes.size());
            for (size_t k = begin; k < stop; ++k) {
                if (!elements->GetAt(from + static_cast<int>(k), &e) || !IsSimpleDarkShape(e, dark)) break;
                simple[k] = 1;
                drawn[k] = SimpleShapeRecipe(e, precision, recipes[k]);
            }
        });
        const auto taken = static_cast<size_t>(std::find(simple.begin(), simple.end(), 0) - simple.begin());
        // Their arc sources, in element order, the registry's (re-entrant)
        // lock held over the window.
        if (registry) registry->Lock();
        for (size_t k = 0; k < taken; ++k)
            if (drawn[k]) RegisterRecipeArcs(recipes[k]);
        if (registry) registry->Unlock();
        // Their jobs: each worker item's paths packed in a list of its own,
        // in a block taken on this thread, whose heap takes up the blocks
        // again as the union frees them; the lists appended in order.
        const size_t takenChunks = (taken + kChunkElements - 1) / kChunkElements;
        std::vector<std::vector<MvVCalcBIB::Path>> paths(takenChunks);
        std::vector<LpdJobList> lists(takenChunks);
        std::vector<size_t> bytes(takenChunks);
        ParallelFor(takenChunks, [&](size_t c) {
            std::vector<ShapePoint> points;
            const size_t begin = c * kChunkElements, stop = std::min(begin + kChunkElements, taken);
            paths[c].reserve(stop - begin);
            for (size_t k = begin; k < stop; ++k) {
                if (!drawn[k]) continue;
                LpdShapePoints(recipes[k], points);
                paths[c].emplace_back();
                if (!BuildPlainShapePath(static_cast<int32_t>(points.size()), points.data(), paths[c].back()))
                    paths[c].pop_back();
            }
            bytes[c] = lists[c].PlainPathsBytes(paths[c]);
        });
        for (size_t c = 0; c < takenChunks; ++c) lists[c].ReserveBlock(bytes[c]);
        ParallelFor(takenChunks, [&](size_t c) {
            lists[c].AppendPlainPaths(paths[c]);
            std::vector<MvVCalcBIB::Path>().swap(paths[c]);
        });
        for (LpdJobList& list : lists) lpdGroup_.Splice(std::move(list));
        from += static_cast<int>(taken);
        runElements_ += static_cast<int64_t>(taken);
        if (taken < recipes.size()) break;
    }
    return from;
}
