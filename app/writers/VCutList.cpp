/*
 * Reduces a layer's Gerber elements to polyline text and can save it as a file. BuildVCutLines
 * reads the element list in order and hands each undeleted record to VCutWalk, which collects
 * region outlines until they close and writes draws, flashes and arcs at once. The points end up
 * in VCutText, whose last written point decides whether a new polyline has to start. Finish has to
 * follow the last record, or an outline that is still open would be lost.
 */
#include "app/writers/VCutList.h"

#include <cmath>
#include <numbers>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/ApertureShapeType.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/ElementViewPoints.h"
#include "app/writers/GcodeNumbers.h"
#include "platform/AtomicFileWrite.h"

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

bool Same(BoardPoint a, BoardPoint b) {
    // Exact comparison: points a rounding error apart count as different even if they print the
    // same.
    return a.x == b.x && a.y == b.y;
}

void AppendPointLine(std::string& text, BoardPoint p) {
    text += 'X';
    AppendFixed(text, p.x, 5);
    text += 'Y';
    AppendFixed(text, p.y, 5);
    text += "\r\n";
}

// The points WriteVCutArc writes, in its order (growing angle).
std::vector<BoardPoint> SampleArc(BoardPoint start, BoardPoint end, BoardPoint centre) {
    double r, a0, a1;
    if (Same(start, end)) {
        r = std::hypot(start.x - centre.x, start.y - centre.y);
        if (r < 0.0001) return {centre, centre};
        // A full circle starts at angle 0, whatever point on it was given.
        a0 = 0;
        a1 = kTwoPi;
    } else {
        // The two radii are averaged, so when they differ the first and last samples lie near the
        // given ends, not on them.
        r = (std::hypot(start.x - centre.x, start.y - centre.y) + std::hypot(end.x - centre.x, end.y - centre.y)) / 2;
        if (!(r > 0.0001)) return {start, end};
        a0 = std::atan2(start.y - centre.y, start.x - centre.x);
        a1 = std::atan2(end.y - centre.y, end.x - centre.x);
        if (a0 < 0) a0 += kTwoPi;
        if (a1 < 0) a1 += kTwoPi;
        // The end angle must lie beyond the start: from 270 to 90 degrees the end becomes 450, a
        // sweep of 180.
        if (!(a1 > a0)) a1 += kTwoPi;
    }
    // A radius of 0.5 gives floor(100.5) + 11 = 111 chords and so 112 points.
    const int n = static_cast<int>(std::floor(200 * r + 0.5)) + 11;
    const double step = (a1 - a0) / n;
    std::vector<BoardPoint> points;
    points.reserve(static_cast<size_t>(n) + 1);
    for (int k = 0; k <= n; ++k) {
        const double angle = a0 + k * step;
        points.push_back({centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)});
    }
    return points;
}

void WriteRun(VCutText& out, const std::vector<BoardPoint>& points) {
    out.StartRun(points.front());
    for (size_t k = 1; k < points.size(); ++k) out.AddPoint(points[k]);
}

// An arc's points: its first point once, after "U" when it starts a new
// polyline.
void WriteArcPoints(VCutText& out, const std::vector<BoardPoint>& points) {
    out.ContinueOrStart(points.front());
    for (size_t k = 1; k < points.size(); ++k) out.AddPoint(points[k]);
}

// The walk of one layer: region outlines gathered whole, everything else
// written as it comes.
class VCutWalk {
public:
    VCutWalk(const CNCVector& layer, VCutText& out) : view_(layer), out_(out) {}

    void Record(const GerberShape& e) {
        if (e.regionState != kOutsideRegion) {
            RegionPiece(e);
            return;
        }
        // A record outside a region ends the outline being gathered, closed or not, which keeps
        // the output in list order.
        FlushRegion();
        if (e.kind == kObjectArc) {
            Arc(e);
        } else if (!IsShapeOfItsOwn(e.shapeType)) {
            Straight(e);
        }
    }

    void Finish() { FlushRegion(); }

private:
    void FlushRegion() {
        if (region_.size() >= 2) WriteVCutPolyline(out_, region_);
        region_.clear();
    }

    void RegionPiece(const GerberShape& e) {
        // A first piece starts a new outline, so a pending one is written even if it never closed.
        if (e.regionState == kRegionFirst && !region_.empty()) FlushRegion();
        if (e.kind != kObjectArc) {
            // The first piece adds its start as well; later straight pieces add their end alone,
            // so they are taken to follow on from the last point.
            if (region_.empty()) region_.push_back(view_.At(e.a, e.b));
            const BoardPoint end = view_.At(e.c, e.d);
            region_.push_back(end);
            if (Same(end, region_.front())) FlushRegion();
            return;
        }
        view_.AppendRegionArc(e, false, region_);
        // The size test is needed because a single point would equal itself and look closed.
        if (region_.size() >= 2 && Same(region_.back(), region_.front())) FlushRegion();
    }

    void Straight(const GerberShape& e) {
        // Different ends mean a draw; equal ends mean a flash.
        if (e.a != e.c || e.b != e.d) {
            // A rectangle's draw sweeps an area, which is no cut line.
            if (StrokesWithRoundEnds(e.shapeType)) WriteRun(out_, {view_.At(e.a, e.b), view_.At(e.c, e.d)});
            return;
        }
        BoardPoint first, second;
        view_.FlashLine(e, &first, &second);
        WriteRun(out_, {first, second});
        switch (HoleKindOf(e)) {
            case HoleKind::kNone:
                break;
            case HoleKind::kRound: {
                const BoardPoint centre = view_.At(e.a, e.b);
                // A round hole becomes a mark at its centre: as a new run it takes one U and three
                // equal point lines.
                WriteRun(out_, {centre, centre});
                break;
            }
            case HoleKind::kRectangular:
                WriteRun(out_, view_.HoleRectangle(e));
                break;
        }
    }

    // The record covers the layer angles c .. d (growing in the y-down
    // frame), which run the other way once Y is turned over: sampled from
    // the point at d to the point at c, the sampler's growing angle covers
    // the arc itself, and a record drawn from c to d is written in reverse so
    // that it continues the polyline it was drawn in.
    void Arc(const GerberShape& e) {
        const BoardPoint atC = view_.OnArc(e, e.c), atD = view_.OnArc(e, e.d);
        // The slack lets a sweep that rounding left just short of a full turn count as a circle.
        const bool full = e.d - e.c >= kTwoPi - 1e-9;
        const BoardPoint centre = view_.At(e.a, e.b);
        if (full || e.interpolation != 1) {
            // For a full circle both ends are the same point, which sends SampleArc into its
            // full-circle branch.
            WriteVCutArc(out_, full ? atC : atD, atC, centre);
            return;
        }
        std::vector<BoardPoint> points = SampleArc(atD, atC, centre);
        WriteArcPoints(out_, std::vector<BoardPoint>(points.rbegin(), points.rend()));
    }

    ElementViewPoints view_;
    VCutText& out_;
    std::vector<BoardPoint> region_;
};

}  // namespace

void VCutText::StartRun(BoardPoint point) {
    if (point.x != lastX || point.y != lastY) {
        text += "U\r\n";
        ++polylines;
        AppendPointLine(text, point);
        ++points;
    }
    AddPoint(point);
}

void VCutText::ContinueOrStart(BoardPoint point) {
    if (point.x != lastX || point.y != lastY) {
        text += "U\r\n";
        ++polylines;
    }
    AddPoint(point);
}

void VCutText::AddPoint(BoardPoint point) {
    AppendPointLine(text, point);
    ++points;
    lastX = point.x;
    lastY = point.y;
}

void WriteVCutPolyline(VCutText& out, const std::vector<BoardPoint>& points) {
    if (points.size() < 2) return;
    WriteRun(out, points);
}

void WriteVCutArc(VCutText& out, BoardPoint start, BoardPoint end, BoardPoint centre) {
    WriteArcPoints(out, SampleArc(start, end, centre));
}

bool BuildVCutLines(const CNCVector& layer, VCutText& out) {
    const Tarray* list = layer.ArrayVectorInfo;
    if (!list) return false;
    VCutWalk walk(layer, out);
    for (int i = 0; i < list->Count(); ++i) {
        GerberShape e;
        if (!list->GetAt(i, &e)) break;
        if (e.deleted) continue;
        walk.Record(e);
    }
    walk.Finish();
    // Looks at the whole text, so lines already in out before the call also make this true.
    return !out.text.empty();
}

bool ExtractVCutLines(const CNCVector& layer, const std::string& path, VCutText* written) {
    VCutText out;
    const bool any = BuildVCutLines(layer, out);
    // Copied before the early return, so the caller gets the counts even when there is nothing to
    // save; in that case the file at path is not touched.
    if (written) *written = out;
    if (!any) return false;
    return mivra::platform::ReplaceFileContents(path, out.text.data(), out.text.size(),
                                                mivra::platform::TargetLink::Follow) ==
           mivra::platform::ReplaceResult::Replaced;
}
