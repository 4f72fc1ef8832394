// The LPD step: the main pass over a layer's Gerber elements, grouping them
// by polarity, collecting region contours and handing every other element
// to its aperture shape.

#include "app/toolpath/LpdStep.h"

#include <cmath>
#include <cstddef>

#include "app/core/ComputationCancelled.h"
#include "app/core/DebugLog.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/GerberObject.h"

using namespace MvVCalcBIB;

namespace {

// Caps the reported progress: 96.6 rounds to 97, so this pass never reports 100 percent.
constexpr double kHighestProgress = 96.6;
// Room the contour buffer starts with; it grows as a contour needs.
constexpr size_t kContourStartPoints = 128000;

bool IsMacroPrimitive(const GerberShape& e) {
    return e.primitiveCode > 0;
}

// A macro flash starts with its first primitive; the following primitives
// of the same instance carry D code -1.
bool StartsMacroFlash(const GerberShape& e) {
    return e.regionState == kOutsideRegion && e.kind == kObjectFlash && IsMacroPrimitive(e) && e.dCode != -1;
}

bool ContinuesMacroFlash(const GerberShape& e) {
    return e.regionState == kOutsideRegion && e.kind == kObjectFlash && IsMacroPrimitive(e) && e.dCode == -1;
}

}  // namespace

LpdStep::LpdStep(CNCVector& layer, LpdProgress* progress) : layer_(layer), progress_(progress) {}

// Hands the collected points over as one shape, asking for reversal when their area is positive,
// so that both drawing directions end in the same orientation. A lone point is dropped.
// contourClear_ keeps its value, so callers set it for what follows.
void LpdStep::CloseContour(bool doubleCoverage) {
    if (contour_.size() > 1) {
        const auto count = static_cast<int32_t>(contour_.size());
        AddShapePolygon(contourClear_, doubleCoverage, 1, PointListHasPositiveArea(contour_.data(), count), count,
                        contour_.data());
    }
    contour_.clear();
}

// A line runs from a, b to c, d, while an arc has its centre in a, b and its angles in c, d.
// Points gather in contour_ across calls, so segments must arrive in drawing order.
void LpdStep::AddRegionSegment(const GerberShape& e, bool nextIsRegion) {
    // A first segment that arrives while points are still held ends the earlier contour; otherwise
    // both outlines would be joined into one polygon.
    if (e.regionState == kRegionFirst && !contour_.empty()) {
        CloseContour(true);
        contourClear_ = e.clear;
    }
    if (e.kind != kObjectArc) {
        // Only the opening line adds its start. Later lines add just their end and rely on
        // starting where the last segment stopped.
        if (contour_.empty()) {
            contourClear_ = e.clear;
            contour_.push_back({e.a, e.b, 0});
        }
        contour_.push_back({e.c, e.d, 0});
    } else {
        if (contour_.empty()) contourClear_ = e.clear;
        const double from = e.c;
        const double to = e.d;
        if (to != from) {
            const int32_t n = ArcSegmentCount(499, ArcRadius(e.radius), ChordTolerance(ArcPrecision()));
            const int32_t key = RegisterArcSource(e.radius, e.b, e.a);
            const bool upward = e.interpolation == 1;
            auto at = [&](double t) {
                return ShapePoint{e.a + e.radius * std::cos(t), e.b + e.radius * std::sin(t), key};
            };
            // With no segment count to divide by, the arc becomes a single chord between its ends,
            // in drawing direction.
            if (n <= 0) {
                contour_.push_back(at(upward ? from : to));
                contour_.push_back(at(upward ? to : from));
            } else {
                // From 0 to 90 degrees in 3 segments the step is 30: upward travel visits 0, 30,
                // 60, 90, the other way 90, 60, 30, 0. The last point is taken from the end angle
                // itself, so rounding in k * step does not shift the joint with the next segment.
                const double step = (to - from) / n;
                ShapePoint previous = at(upward ? from : to);
                for (int32_t k = 1; k <= n; ++k) {
                    const ShapePoint next =
                        k == n ? at(upward ? to : from) : at(upward ? from + k * step : to - k * step);
                    // A chord of no length is skipped and previous kept, so the next chord still
                    // starts at the last point reached. Each kept chord stores both its ends: 3
                    // chords give 6 points.
                    if (next.x == previous.x && next.y == previous.y) continue;
                    contour_.push_back(previous);
                    contour_.push_back(next);
                    previous = next;
                }
            }
        }
    }
    // The ends must match exactly to close the contour here. One whose ends differ stays open
    // until the main pass closes it, at the next element outside a region, a polarity change or
    // the end of the layer.
    if (!nextIsRegion && contour_.size() >= 2 && contour_.back().x == contour_.front().x &&
        contour_.back().y == contour_.front().y) {
        CloseContour(true);
        contourClear_ = e.clear;
    }
}

// Needs at least one primitive, as the first gives the polarity of the whole flash.
void LpdStep::AddMacroFlash(const std::vector<GerberShape>& primitives) {
    const GerberShape& first = primitives.front();
    const uint8_t polarityClear = first.dark == 0 ? 1 : 0;
    bool anyClear = false;
    for (const GerberShape& p : primitives) anyClear = anyClear || p.exposureOff;
    // The flash's own parts: dark primitives less clear ones, composed in
    // order within the flash; a primitive is widened when it adds copper,
    // that is when its exposure agrees with the layer polarity.
    std::vector<LpdJobPart> parts;
    flashParts_ = &parts;
    for (const GerberShape& p : primitives) {
        GerberShape widened = p;
        const bool exposureOff = p.exposureOff != 0;
        widened.clear = static_cast<uint8_t>(exposureOff != (polarityClear != 0));
        // Whether a part is subtracted depends on its exposure alone, unlike the widening above:
        // the layer polarity is applied later, to the flash as a whole.
        flashPartClear_ = exposureOff;
        AddElementShapes(widened);
    }
    // The list is a local, so the pointer must be reset before returning; later jobs belong to the
    // group again.
    flashParts_ = nullptr;
    flashPartClear_ = false;
    // Without a clear primitive the order within the flash makes no difference, so the parts can
    // join the group as separate jobs.
    if (!anyClear) {
        for (LpdJobPart& part : parts) lpdGroup_.Append(std::move(part.job));
        return;
    }
    LpdJob flash;
    flash.kind = LpdJob::Kind::kComposite;
    flash.parts = std::move(parts);
    lpdGroup_.Append(std::move(flash));
}

void LpdStep::AddElementShapes(const GerberShape& e) {
    const double tool = layer_.ToolWidth;
    const ApertureShapeType kind = e.shapeType;
    // A macro primitive of a code the format does not define draws nothing,
    // as in the layer's raster, whatever sizes its values seem to give.
    if (kind == ApertureShapeType::kUnknown) return;
    const bool standardKind = StrokesWithRoundEnds(kind);
    // A flash whose hole is cut within the flash: its shape and the hole are
    // the flash's two parts (the hole never clears copper beneath).
    auto withHole = [&](auto&& shape, auto&& hole) {
        std::vector<LpdJobPart> parts;
        // A holed shape may itself be a primitive of a macro flash, so the outer destination is
        // saved. It is restored before AppendJob, or the composite would be sent to its own part
        // list.
        std::vector<LpdJobPart>* outer = flashParts_;
        const bool outerClear = flashPartClear_;
        flashParts_ = &parts;
        flashPartClear_ = false;
        shape();
        flashPartClear_ = true;
        hole();
        flashParts_ = outer;
        flashPartClear_ = outerClear;
        LpdJob flash;
        flash.kind = LpdJob::Kind::kComposite;
        flash.parts = std::move(parts);
        AppendJob(std::move(flash));
    };
    auto rectangleHole = [&](double x, double y, double grow) {
        const double hx = e.inner1 / 2 + grow, hy = e.inner2 / 2 + grow;
        // A hole that the tool closes up is left out: 10 wide with a tool of 12 gives 5 - 6 = -1.
        // The polygon below uses multiplier 0 because grow already holds the tool's share.
        if (!(hx > 0 && hy > 0)) return;
        ShapePoint points[5] = {
            {x - hx, y + hy, 0}, {x + hx, y + hy, 0}, {x + hx, y - hy, 0}, {x - hx, y - hy, 0}, {x - hx, y + hy, 0}};
        AddShapePolygon(1, false, 0, PointListHasPositiveArea(points, 5), 5, points);
    };
    auto roundHole = [&](double grow) {
        // A hole of 40 with a tool of 10 gets radius 20 - 5 = 15 in a dark flash and 20 + 5 = 25
        // in a clear one.
        const double r = e.inner1 / 2 + grow;
        if (r > 0) AddCircleShape(1, r, e.b, e.a);
    };
    if (e.kind != kObjectArc && standardKind) {
        if (e.c != e.a || e.d != e.b) {
            AddLineStroke(e);
        } else {
            // A circle with a smaller round hole is drawn as one ring shape, so the hole steps
            // below must pass it by.
            const bool ring =
                kind == ApertureShapeType::kCircle && e.innerCount == 1 && e.inner1 > 0 && e.inner1 < e.width;
            auto flashShape = [&] {
                if (ring) {
                    AddRingFlash(e);
                } else if (e.width == e.height) {
                    if (e.clear) {
                        // A width of 30 with a tool of 10 leaves radius 15 - 10 = 5; a clear flash
                        // no wider than two tools draws nothing.
                        const double r = e.width / 2 - tool;
                        if (r > 0) AddCircleShape(1, r, e.b, e.a);
                    } else {
                        AddRoundFlash(e);
                    }
                } else if (e.width > e.height) {
                    AddObroundFlashHorizontal(e);
                } else {
                    AddObroundFlashVertical(e);
                }
            };
            // The hole shrinks with the copper around it: by the tool radius
            // where the flash adds copper, grown where it takes copper away.
            const double holeGrow = e.clear ? tool / 2 : -tool / 2;
            if (!ring && e.innerCount == 1) {
                withHole(flashShape, [&] { roundHole(holeGrow); });
            } else if (!ring && e.innerCount >= 2) {
                withHole(flashShape, [&] { rectangleHole(e.a, e.b, holeGrow); });
            } else {
                flashShape();
            }
        }
    }
    if (e.kind == kObjectArc) {
        // The angles become points on the circle: d gives the end, c the start.
        AddArcStroke(e.clear, e.a, e.b, e.a + e.radius * std::cos(e.d), e.b + e.radius * std::sin(e.d),
                     e.a + e.radius * std::cos(e.c), e.b + e.radius * std::sin(e.c), e.width);
    }
    switch (kind) {
        case ApertureShapeType::kMacroCircle:
            AddRoundFlash(e);
            break;
        case ApertureShapeType::kRectangle: {
            // The box covers the aperture at both ends: a stroke from x 0 to 100 with width 20
            // spans -10 to 110. For a flash both ends agree and the box is the pad itself.
            const double left = std::min(e.a, e.c) - e.width / 2, right = std::max(e.a, e.c) + e.width / 2;
            const double bottom = std::min(e.b, e.d) - e.height / 2, top = std::max(e.b, e.d) + e.height / 2;
            auto rectangle = [&] {
                ShapePoint points[5] = {
                    {left, top, 0}, {right, top, 0}, {right, bottom, 0}, {left, bottom, 0}, {left, top, 0}};
                AddShapePolygon(e.clear, false, e.clear ? 2 : 0, false, 5, points);
            };
            if (e.innerCount == 1) {
                const double r =
                    layer_.ToolFlag ? e.inner1 / 2 + (e.clear ? tool / 2 : -tool / 2) : e.inner1 / 2 + 1.5 * tool;
                withHole(rectangle, [&] {
                    if (r > 0) AddCircleShape(1, r, e.b, e.a);
                });
            } else if (e.innerCount >= 2) {
                withHole(rectangle, [&] { rectangleHole(e.a, e.b, e.clear ? tool / 2 : -tool / 2); });
            } else {
                rectangle();
            }
            break;
        }
        case ApertureShapeType::kLine: {
            ShapePoint points[5];
            // Corners are offsets from a, b; the fifth point repeats the first to close the
            // outline.
            for (int k = 0; k < 4; ++k) points[k] = {e.a + e.cornerX[k], e.b + e.cornerY[k], 0};
            points[4] = points[0];
            AddShapePolygon(e.clear, false, 1, PointListHasPositiveArea(points, 5), 5, points);
            if (e.clear && !flashParts_) MergeLpdGroup(e.dark == 0);
            break;
        }
        case ApertureShapeType::kPolygon: {
            // A standard polygon's hole, as the other standard flashes'.
            const double holeGrow = e.clear ? tool / 2 : -tool / 2;
            auto polygon = [&] { AddRegularPolygonFlash(e); };
            // A round hole as wide as the polygon or wider is ignored, and the polygon is drawn
            // solid.
            if (e.innerCount == 1 && e.inner1 > 0 && e.inner1 < e.width) {
                withHole(polygon, [&] { roundHole(holeGrow); });
            } else if (e.innerCount >= 2) {
                withHole(polygon, [&] { rectangleHole(e.a, e.b, holeGrow); });
            } else {
                polygon();
            }
            break;
        }
        case ApertureShapeType::kMacroPolygon:
            AddOffsetPolygonFlash(e);
            break;
        case ApertureShapeType::kOutline:
            AddOutlineFlash(e);
            break;
        case ApertureShapeType::kMoire:
            AddMoireFlash(e);
            break;
        case ApertureShapeType::kThermal:
            AddThermalFlash(e);
            break;
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
            break;
    }
}

// Works in two passes: the first counts polarity changes to scale the progress, the second builds
// the shapes and merges the group whenever the polarity turns. Elements must be in file order,
// since each merge acts on the polygons left by the earlier ones.
void LpdStep::ComputeLpdPolygons(uint64_t progressRow) {
    Tarray* elements = layer_.ArrayVectorInfo;
    if (!elements || layer_.DotsPerInch < 200) return;
    layer_.PolyVector.Engine.Clear();
    layer_.PolyVector.PolyPaths.clear();
    contour_.clear();
    contour_.reserve(kContourStartPoints);

    const int count = elements->Count();
    GerberShape e{};
    changes_ = 0;
    runElements_ = 0;
    // No element has been seen yet, so a first element of dark 0 or 1 counts as a change: 1, 1, 0,
    // 1 gives 3.
    int32_t previousDark = -1;
    for (int32_t i = 0, dark = 0; i < count && elements->GetPartAt(i, offsetof(GerberShape, dark), &dark, sizeof dark);
         ++i) {
        if (dark != previousDark) ++changes_;
        previousDark = dark;
    }
    DebugPrintf("LPD changes: %i\n", changes_);
    const double step = 30.0 / (changes_ + 1);

    layer_.PolyVector.Engine.Clear();
    lpdGroup_ = LpdJobList();
    int32_t currentDark = 1;
    uint8_t currentClear = 0;
    int groupChanges = 0;
    GerberShape next{};
    std::vector<GerberShape> flash;
    for (int i = 0; i < count; ++i) {
        if (!elements->GetAt(i, &e)) break;
        const bool hasNext = elements->GetAt(i + 1, &next) != 0;
        // A macro flash is one element of the composition: its polarity is
        // the layer's, whatever the exposure of its primitives.
        const bool macroFlash = StartsMacroFlash(e);
        const uint8_t keyClear = macroFlash ? (e.dark == 0 ? 1 : 0) : e.clear;
        layer_.LpdElementDark = e.dark != 0 ? 1 : 0;
        layer_.LpdElementClear = keyClear;
        // The order matters: the open contour still belongs to the old polarity, so it is closed
        // into the group before the merge, and the merge uses the old currentDark before the new
        // one is stored.
        if (e.dark != currentDark || keyClear != currentClear) {
            if (!contour_.empty()) {
                CloseContour(true);
                contourClear_ = e.clear;
            }
            if (IsComputationCancelled()) break;
            MergeLpdGroup(currentDark != 0);
            currentClear = keyClear;
            currentDark = e.dark;
            // Halfway through the elements, with 3 changes counted, step is 7.5; at groupChanges 1
            // the progress is 5 + 22.5 = 27.5, reported as 28.
            double progress = 10.0 * i / count + 3 * groupChanges * step;
            if (progress >= kHighestProgress) progress = kHighestProgress;
            if (progress_) progress_->ProgressPercent(progressRow, static_cast<int>(std::floor(progress + 0.5)));
            ++groupChanges;
        }
        if (e.regionState != kOutsideRegion) {
            AddRegionSegment(e, hasNext && next.regionState != kOutsideRegion);
            continue;
        }
        // An element outside a region ends a contour still held, even one whose ends do not meet.
        if (!contour_.empty()) {
            CloseContour(true);
            contourClear_ = e.clear;
        }
        const int runEnd = StartsSimpleRun(e) ? AddSimpleRun(i, count, e.dark) : i;
        if (runEnd > i) {
            // The loop adds one again: a run from 10 that returns 14 took 10 to 13, so i becomes
            // 13 and the next element is 14.
            i = runEnd - 1;
        } else if (macroFlash) {
            flash.assign(1, e);
            // Reads ahead before advancing, so i stops on the last primitive of this flash and the
            // element that ends it is handled in its own turn.
            while (i + 1 < count && elements->GetAt(i + 1, &next) && ContinuesMacroFlash(next)) {
                flash.push_back(next);
                ++i;
            }
            AddMacroFlash(flash);
        } else {
            AddElementShapes(e);
        }
    }
    if (contour_.size() > 1) CloseContour(false);
    contour_ = {};
    // The loop merges only on a change of polarity, so the last stretch is merged here.
    MergeLpdGroup(currentDark != 0);
}
