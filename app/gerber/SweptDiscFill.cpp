// The outline swept by a round tool, row by row: the end discs and the band
// between them are convex and overlap, so each row of their union is one run
// from the leftmost to the rightmost of their crossings.

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "app/gerber/ExactFill.h"
#include "app/gerber/ExactFillSpans.h"

using exact_fill::kSampleShiftX;
using exact_fill::kSampleShiftY;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxArcChords = 1 << 20;

// The leftmost and rightmost crossing seen on one row.
struct RowRun {
    double left = std::numeric_limits<double>::infinity();
    double right = -std::numeric_limits<double>::infinity();

    void Take(double from, double to) {
        left = std::min(left, from);
        right = std::max(right, to);
    }
};

void CrossDisc(double cx, double cy, double radius, double y, RowRun& run) {
    const double dy = y - cy;
    const double reach = radius * radius - dy * dy;
    if (reach < 0) return;
    const double half = std::sqrt(reach);
    run.Take(cx - half, cx + half);
}

void CrossEdge(const DotPoint& a, const DotPoint& b, double y, RowRun& run) {
    if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) return;
    if (a.y == b.y) {
        run.Take(std::min(a.x, b.x), std::max(a.x, b.x));
        return;
    }
    const double x = a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
    run.Take(x, x);
}

}  // namespace

void FillSweptDisc(const BitRaster& target, double x0, double y0, double x1, double y1, double diameter, bool set) {
    if (!target.bits || !(diameter > 0) || !std::isfinite(diameter) || !std::isfinite(x0) || !std::isfinite(y0) ||
        !std::isfinite(x1) || !std::isfinite(y1))
        return;
    const double r = diameter / 2;
    x0 += kSampleShiftX;
    y0 += kSampleShiftY;
    x1 += kSampleShiftX;
    y1 += kSampleShiftY;
    if (std::max(x0, x1) + r < 0 || std::min(x0, x1) - r > target.width - 1) return;
    int64_t firstRow, lastRow;
    exact_fill::RowsWithin(target, std::min(y0, y1) - r, std::max(y0, y1) + r, firstRow, lastRow);
    if (firstRow > lastRow) return;
    // The band: the segment moved by the radius to either side.
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::hypot(dx, dy);
    const bool band = length > 0 && std::isfinite(length);
    DotPoint corners[4] = {};
    if (band) {
        const double nx = -dy / length * r;
        const double ny = dx / length * r;
        corners[0] = {x0 + nx, y0 + ny};
        corners[1] = {x1 + nx, y1 + ny};
        corners[2] = {x1 - nx, y1 - ny};
        corners[3] = {x0 - nx, y0 - ny};
    }
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const double y = static_cast<double>(row);
        RowRun run;
        CrossDisc(x0, y0, r, y, run);
        CrossDisc(x1, y1, r, y, run);
        if (band)
            for (int k = 0; k < 4; ++k) CrossEdge(corners[k], corners[(k + 1) % 4], y, run);
        exact_fill::WriteDotSpan(target, row, run.left, run.right, set);
    }
}

int ArcChordCount(double radius, double sweep) {
    if (!(sweep > 0) || !std::isfinite(sweep) || !std::isfinite(radius)) return 1;
    // Below twice the allowed sag even a half turn is close enough in two
    // chords; the chord angle 2 acos(1 - sag / r) keeps the middle of each
    // chord within the sag of the arc.
    const double chordAngle =
        radius <= 2 * kArcChordSagDots ? kPi / 2 : 2 * std::acos(1 - kArcChordSagDots / std::fabs(radius));
    const double chords = std::ceil(sweep / chordAngle);
    return chords >= kMaxArcChords ? kMaxArcChords : std::max(1, static_cast<int>(chords));
}

void AppendArcPoints(std::vector<DotPoint>& contour, DotPoint centre, double radius, double from, double to,
                     int minimumChords) {
    const int chords = std::min(std::max(ArcChordCount(radius, std::fabs(to - from)), minimumChords), kMaxArcChords);
    const double step = (to - from) / chords;
    for (int k = 0; k <= chords; ++k) {
        const double angle = k == chords ? to : from + k * step;
        contour.push_back({centre.x + std::cos(angle) * radius, centre.y + std::sin(angle) * radius});
    }
}

void FillSweptArc(const BitRaster& target, double cx, double cy, double radius, double from, double to, double diameter,
                  bool set) {
    if (!target.bits || !(diameter > 0) || !std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(radius) ||
        !std::isfinite(from) || !std::isfinite(to) || !(to >= from))
        return;
    // A circle that cannot reach the raster is not walked.
    const double reach = std::fabs(radius) + diameter / 2 + 1;
    if (cx + reach < 0 || cx - reach > target.width || cy + reach < 0 || cy - reach > target.height) return;
    std::vector<DotPoint> points;
    AppendArcPoints(points, {cx, cy}, radius, from, to);
    for (size_t k = 1; k < points.size(); ++k)
        FillSweptDisc(target, points[k - 1].x, points[k - 1].y, points[k].x, points[k].y, diameter, set);
}
