// Shape insertion: a shape's points become an integer path, widened or
// narrowed by the layer's tool, appended to the polarity group as a job;
// and the group merge into the layer's polygons.

#include <cmath>
#include <utility>

#include "app/core/ComputationCancelled.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/LpdShapeRecipe.h"
#include "app/toolpath/LpdStep.h"
#include "app/toolpath/PathDirection.h"

using namespace MvVCalcBIB;

namespace {

constexpr double kUnitsPerDot = 25400.0;
// Arc deviations of the offsets, units.
constexpr double kPositiveArcDeviation = 635;
constexpr double kNegativeArcDeviation = 31750;
// The negative layer's distance is short of the tool radius by this (0.002 dot).
constexpr double kNegativeShortfall = 50.8;

}  // namespace

bool PointListHasPositiveArea(const ShapePoint* points, int32_t count) {
    if (count < 3) return false;
    double sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const ShapePoint& a = points[i];
        const ShapePoint& b = points[i + 1 < count ? i + 1 : 0];
        sum += (a.x + b.x) * (a.y - b.y);
    }
    return sum < 0;
}

void LpdStep::AppendJob(LpdJob job) {
    if (flashParts_) {
        flashParts_->push_back({std::move(job), flashPartClear_});
        return;
    }
    lpdGroup_.Append(std::move(job));
}

void LpdStep::AddShapePolygon(uint8_t clear, bool doubleCoverage, int32_t multiplier, bool reverse, int32_t count,
                              const ShapePoint* points) {
    if (count <= 0) return;
    if (!layer_.ToolFlag) {
        AddShapePolygonNegative(clear, doubleCoverage, multiplier, reverse, count, points);
        return;
    }
    Path path;
    if (!BuildCleanShapePath(reverse, count, points, path)) return;
    // A dark shape of a clear element, or a clear shape of a dark one, takes
    // effect with the opposite polarity of the element.  Inside a macro
    // flash the flash composes its own parts instead.
    const bool composing = flashParts_ != nullptr;
    if (!composing && layer_.LpdElementClear && layer_.LpdElementClear != clear) MergeLpdGroup(!layer_.LpdElementDark);
    const double d = std::floor(layer_.ToolWidth * 0.5 * kUnitsPerDot * multiplier + 0.5);
    LpdJob job;
    if (multiplier != 0) {
        job.kind = LpdJob::Kind::kOffset;
        job.delta = clear ? -d : d;
        job.arcDeviation = kPositiveArcDeviation;
    } else if (!PathOrientation(path)) {
        ReversePath(path);
    }
    if (doubleCoverage) {
        job.kind = LpdJob::Kind::kOffset;
        job.arcDeviation = kPositiveArcDeviation;
        job.doubleCoverage = true;
        job.coverageDelta = clear ? d : -d;
    }
    job.paths.push_back(std::move(path));
    AppendJob(std::move(job));
    if (!composing && clear && clear != layer_.LpdElementClear) MergeLpdGroup(!layer_.LpdElementDark);
}

void LpdStep::AddRecipeShape(uint8_t clear, const LpdShapeRecipe& recipe) {
    std::vector<ShapePoint> points;
    LpdShapePoints(recipe, points);
    AddShapePolygon(clear, false, 0, false, static_cast<int32_t>(points.size()), points.data());
}

void LpdStep::AddShapePolygonNegative(uint8_t clear, bool doubleCoverage, int32_t multiplier, bool reverse,
                                      int32_t count, const ShapePoint* points) {
    if (count <= 0) return;
    layer_.InvertApplied = layer_.PenOverride;
    double base = layer_.ToolWidth * 0.5 * kUnitsPerDot;
    if (!layer_.PenOverride) base -= kNegativeShortfall;
    if (base < 0) base = 0;
    Path path;
    if (!BuildShapePath(reverse, count, points, path)) return;
    if (multiplier == 0) multiplier = 2;
    const double d = std::floor(layer_.ToolWidth * 0.5 * kUnitsPerDot * multiplier + 0.5);
    const double offset = std::floor(base * multiplier + 0.5);
    LpdJob job;
    job.kind = LpdJob::Kind::kOffset;
    job.delta = clear ? offset : -offset;
    job.arcDeviation = kNegativeArcDeviation;
    job.doubleCoverage = doubleCoverage;
    job.coverageDelta = clear ? d : -d;
    job.paths.push_back(std::move(path));
    AppendJob(std::move(job));
}

void LpdStep::MergeLpdGroup(bool dark) {
    if (lpdGroup_.Empty()) return;
    realisedJobs_ += static_cast<int64_t>(lpdGroup_.Size());
    Paths united = UniteJobs(std::exchange(lpdGroup_, LpdJobList()));
    // A merge made while the computation was being stopped is dropped whole.
    if (IsComputationCancelled()) return;
    Paths merged = MergeSets(layer_.PolyVector.PolyPaths, std::move(united), !dark);
    if (IsComputationCancelled()) return;
    layer_.PolyVector.PolyPaths = std::move(merged);
}
