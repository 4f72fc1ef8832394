#pragma once
// The LPD step of one layer: the layer's Gerber elements, in file order,
// become shapes widened (dark) or narrowed (clear) by the layer's tool, and
// the shapes are composed by polarity into the layer's polygons
// (CNCVector::PolyVector.PolyPaths).  Lengths are dots in the shape builders
// and 1/25,400 dot in the integer paths.
//
// Shapes of one polarity stretch are collected as jobs in the group and
// merged into the polygons at every change of polarity: union for a dark
// stretch, difference for a clear one.  A job is one shape's contribution,
// a proper polygon set (every point covered at most once); jobs are offset
// and united on worker threads, in spatially bounded groups merged
// pairwise, so that no single union holds most of a layer's edges.
//
// One object serves one computation of one layer, on the thread that runs
// it; the arc-source registry is shared between layers and locked per
// registration.

#include <atomic>
#include <cstdint>
#include <vector>

#include "app/gerber/GerberShape.h"
#include "app/toolpath/LpdGroupMerge.h"
#include "app/toolpath/LpdJobList.h"
#include "app/toolpath/LpdShapeRecipe.h"
#include "app/toolpath/ShapePoint.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class Tarray;

// Where the step reports its progress; the step works without one.
class LpdProgress {
public:
    virtual ~LpdProgress() = default;
    virtual void ProgressPercent(uint64_t rowId, int percent) = 0;
};

class LpdStep {
public:
    explicit LpdStep(CNCVector& layer, LpdProgress* progress = nullptr);

    // ---- the step -------------------------------------------------------
    // Replaces the layer's polygons by the composition of its elements; the
    // polygons stay as they are on a layer under 200 dots per inch or
    // without elements.
    void ComputeLpdPolygons(uint64_t progressRow);
    // The "LPD changes" count of the last ComputeLpdPolygons.
    int Changes() const { return changes_; }

    // ---- shape insertion (clear: the shape is clear; multiplier 0, 1 or 2
    // tool radii; reverse: take the points last to first) ----------------
    void AddShapePolygon(uint8_t clear, bool doubleCoverage, int32_t multiplier, bool reverse, int32_t count,
                         const ShapePoint* points);
    void AddShapePolygonNegative(uint8_t clear, bool doubleCoverage, int32_t multiplier, bool reverse, int32_t count,
                                 const ShapePoint* points);
    // Merges the group into the polygons (union when dark, else difference)
    // and empties it.
    void MergeLpdGroup(bool dark);

    // ---- aperture shapes (sizes in dots) ----------------------------------
    // The key of a new arc source, 0 without a registry or below 1.1 x the
    // arc tolerance.
    int32_t RegisterArcSource(double radius, double centreY, double centreX);
    void AddCircleShape(uint8_t clear, double radius, double centreY, double centreX);
    void AddRoundFlash(const GerberShape& element);
    void AddRingFlash(const GerberShape& element);
    void AddObroundFlashHorizontal(const GerberShape& element);
    void AddObroundFlashVertical(const GerberShape& element);
    void AddObroundFlash(const GerberShape& element, bool horizontal);
    void AddLineStroke(const GerberShape& element);
    void AddArcStroke(uint8_t clear, double centreX, double centreY, double endX, double endY, double startX,
                      double startY, double width);
    void AddRegularPolygonFlash(const GerberShape& element);
    void AddOffsetPolygonFlash(const GerberShape& element);
    void AddOutlineFlash(const GerberShape& element);
    void AddThermalFlash(const GerberShape& element);
    void AddRingSector(uint8_t clear, double centreX, double centreY, double outerFrom, double outerTo,
                       double innerFrom, double innerTo, double outerRadius, double innerRadius);
    void AddMoireFlash(const GerberShape& element);

    // ---- state, for the step's callers and tests --------------------------
    // Copies of the group's jobs, made anew at each call (the group holds
    // its plain jobs packed).
    const std::vector<LpdJob>& Group() const {
        groupCopy_ = lpdGroup_.Jobs();
        return groupCopy_;
    }
    // Jobs realised so far by group merges.
    int64_t RealisedJobs() const { return realisedJobs_; }
    // Elements of the last ComputeLpdPolygons taken in runs on worker threads.
    int64_t RunElements() const { return runElements_; }

    // Most rings a moire draws, whatever its file says.
    static constexpr int32_t kMaxMoireRings = 1000;
    // A shape point beyond this many dots from the origin cannot be held in
    // integer units.
    static constexpr double kMaxCoordinateDots = 84546.0;

private:
    // One element of the main pass (everything but region segments).
    void AddElementShapes(const GerberShape& element);
    // The shapes of one macro flash: its dark primitives less its clear
    // ones, composed within the flash, become one job of the group.
    void AddMacroFlash(const std::vector<GerberShape>& primitives);
    // A circle or a round-capped stroke, its arc sources registered: as
    // AddShapePolygon of its points (plain, unreversed).
    void AddRecipeShape(uint8_t clear, const LpdShapeRecipe& recipe);
    // Whether element `e`, read by the main pass, starts a run of dark
    // round flashes and strokes of its polarity that need no merge.
    bool StartsSimpleRun(const GerberShape& e) const;
    // The run of elements of polarity `dark` that starts at element `first`
    // (of `count`), its shapes made on worker threads and appended to the
    // group in order, as one by one; the index of the first element after
    // it (`first` when none was taken, as when the computation is being
    // stopped).
    int AddSimpleRun(int first, int count, int32_t dark);
    // Registers the recipe's arc sources (RecipeArc) and keys it to them.
    void RegisterRecipeArcs(LpdShapeRecipe& recipe);
    void AppendJob(LpdJob job);
    void CloseContour(bool doubleCoverage);
    void AddRegionSegment(const GerberShape& element, bool nextIsRegion);
    double ArcPrecision() const;

    CNCVector& layer_;
    LpdProgress* progress_;
    LpdJobList lpdGroup_;
    mutable std::vector<LpdJob> groupCopy_;
    // While a macro flash is composed, its primitives' jobs go here, each
    // with the subtract flag of its primitive.
    std::vector<LpdJobPart>* flashParts_ = nullptr;
    bool flashPartClear_ = false;
    // The open region contour and the clear flag of the element that opened it.
    std::vector<ShapePoint> contour_;
    uint8_t contourClear_ = 0;
    int changes_ = 0;
    int64_t realisedJobs_ = 0;
    int64_t runElements_ = 0;
};

namespace LpdTestHooks {
// Set by tests only: the main pass takes every element by itself, so that
// the runs made on worker threads can be compared with it.
extern std::atomic<bool> OneElementAtATime;
}  // namespace LpdTestHooks

// True when the list has at least 3 points and a positive signed area (in
// the sense of MvVCalcBIB::PathArea).
bool PointListHasPositiveArea(const ShapePoint* points, int32_t count);
