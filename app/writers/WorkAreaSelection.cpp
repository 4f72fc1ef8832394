#include "app/writers/WorkAreaSelection.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// An inch value in engine units, truncated toward zero (rectangle corners).
int32_t Truncated(double inches, double scale) {
    return static_cast<int32_t>(std::trunc(inches * scale));
}

// The union of the added subject paths, a point inside where the winding
// number is negative; then every ring turned clockwise and united again, so
// that a hole the first union left is filled.
void UniteFilled(MvVCalcBIB::MvVCalc& clipper, Paths& out) {
    clipper.Execute(MvVCalcBIB::ClipUnion, out, MvVCalcBIB::FillNegative, MvVCalcBIB::FillPositive);
    clipper.Clear();
    for (Path& path : out)
        if (MvVCalcBIB::Orientation(path)) MvVCalcBIB::ReversePath(path);
    clipper.AddPaths(out, MvVCalcBIB::RoleSubject, true);
    clipper.Execute(MvVCalcBIB::ClipUnion, out, MvVCalcBIB::FillNegative, MvVCalcBIB::FillPositive);
}

}  // namespace

bool TCNCSelect::AddRect(double x1, double y1, double x2, double y2) {
    if (count_ >= kMaxRectangles) return false;
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    rects_.resize(static_cast<size_t>(count_));
    rects_.push_back({x1, y1, x2, y2});
    ++count_;
    redoLimit_ = count_;
    RebuildOutline();
    return true;
}

bool TCNCSelect::Undo() {
    if (count_ < 1) return false;
    --count_;
    RebuildOutline();
    return true;
}

bool TCNCSelect::Redo() {
    if (count_ >= redoLimit_) return false;
    ++count_;
    RebuildOutline();
    return true;
}

bool TCNCSelect::RebuildOutline() {
    excluded_.clear();
    included_.clear();
    excludedBoxes_.clear();
    includedBoxes_.clear();
    if (count_ == 0 && !UseMechanicalLayersAsRegions && !UseMechanicalLayerCutouts) return false;
    const double s = Scale();
    MvVCalcBIB::MvVCalc clipper;
    // Each rectangle clockwise (Y up), so its inside winds -1.
    for (int i = 0; i < count_; ++i) {
        const Rect& r = rects_[static_cast<size_t>(i)];
        const int32_t x0 = Truncated(r.x0, s), y0 = Truncated(r.y0, s);
        const int32_t x1 = Truncated(r.x1, s), y1 = Truncated(r.y1, s);
        clipper.AddPath(Path{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}}, MvVCalcBIB::RoleSubject, true);
    }
    if (UseMechanicalLayersAsRegions && Mechanical) {
        // A contour grows into its tool's cut: a counter-clockwise one
        // shrinks by the tool radius, a clockwise one grows by it.  A result
        // turned like its source is a cut-out, any other a region (the
        // offsetter turns every result counter-clockwise).
        for (const MechanicalContour& contour : Mechanical()) {
            Path cleaned;
            MvVCalcBIB::CleanPolygon(contour.path, cleaned, 990.6);
            if (cleaned.size() < 3) continue;
            MvVCalcBIB::MvVCalcOffset offsetter(2.0, 0.25 * 127000.0);
            offsetter.AddPath(cleaned, MvVCalcBIB::JoinRound, MvVCalcBIB::EndPolygon);
            const bool positive = MvVCalcBIB::Orientation(cleaned);
            Paths grown;
            offsetter.Execute(grown, positive ? -contour.radius : contour.radius);
            for (Path& path : grown) {
                if (MvVCalcBIB::Orientation(path) == positive) {
                    excluded_.push_back(std::move(path));
                    continue;
                }
                // A region winds as the rectangles do, clockwise, so that
                // the negative fill takes it.
                if (MvVCalcBIB::Orientation(path)) MvVCalcBIB::ReversePath(path);
                clipper.AddPath(path, MvVCalcBIB::RoleSubject, true);
            }
        }
    }
    UniteFilled(clipper, included_);
    auto boxes = [](const Paths& paths, std::vector<Box>& out) {
        for (const Path& path : paths) {
            Box b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (const IntPoint& p : path)
                b = {std::min(b.x0, p.X), std::min(b.y0, p.Y), std::max(b.x1, p.X), std::max(b.y1, p.Y)};
            out.push_back(b);
        }
    };
    boxes(included_, includedBoxes_);
    boxes(excluded_, excludedBoxes_);
    return true;
}

bool TCNCSelect::InsideAny(const Paths& paths, const std::vector<Box>& boxes, const IntPoint& p) const {
    for (size_t i = paths.size(); i-- > 0;) {
        const Box& b = boxes[i];
        if (p.X <= b.x0 || p.X >= b.x1 || p.Y <= b.y0 || p.Y >= b.y1) continue;
        if (MvVCalcBIB::PointInPolygon(p, paths[i]) == 1) return true;
    }
    return false;
}

bool TCNCSelect::Contains(double x, double y) const {
    const double s = Scale();
    const double fx = std::floor(x * s + 0.5), fy = std::floor(y * s + 0.5);
    // Beyond the engine's range nothing is inside.
    if (!(std::fabs(fx) < 2147483647.0) || !(std::fabs(fy) < 2147483647.0)) return false;
    const IntPoint p(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
    if (UseMechanicalLayerCutouts && InsideAny(excluded_, excludedBoxes_, p)) return false;
    return InsideAny(included_, includedBoxes_, p);
}

bool TCNCSelect::IsActive() const {
    if (count_ > 0) return true;
    return (UseMechanicalLayersAsRegions || UseMechanicalLayerCutouts) && !(included_.empty() && excluded_.empty());
}

BoardPoint TCNCSelect::ToBoard(const IntPoint& point) const {
    return {point.X / Scale(), point.Y / Scale()};
}

bool TRectSelect::AddRect(BoardPoint a, BoardPoint b) {
    if (Rectangles.size() >= kMaxRectangles) return false;
    Rectangles.push_back({{std::min(a.x, b.x), std::min(a.y, b.y)}, {std::max(a.x, b.x), std::max(a.y, b.y)}});
    return true;
}

bool TRectSelect::Contains(BoardPoint point) const {
    return std::any_of(Rectangles.begin(), Rectangles.end(), [&](const Rectangle& r) {
        return point.x >= std::min(r.a.x, r.b.x) && point.x <= std::max(r.a.x, r.b.x) &&
               point.y >= std::min(r.a.y, r.b.y) && point.y <= std::max(r.a.y, r.b.y);
    });
}
