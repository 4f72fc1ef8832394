/*
 * Builds closed polygons from lengths in inches, as integer points of a millionth of an inch, and
 * writes finished ones as outline primitives of an aperture macro. A point computed from inches
 * goes through MakeOutlinePoint, and its refusal travels up through AppendOutlinePoint, so that a
 * shape builder gives back an empty path rather than one with a corner missing.
 * WriteOutlinePrimitives lets SplitOutline cut polygons with too many vertices and turns the
 * integers back into inches only as it writes. Nothing is kept between calls.
 */
#include "app/odbpp/SymbolOutlines.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "app/odbpp/MacroOutlines.h"
#include "app/odbpp/Millionths.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr double kArcTolerance = 0.00001;  // inch
constexpr int kMaxArcSteps = 2048;

}  // namespace

std::optional<IntPoint> MakeOutlinePoint(double x, double y) {
    int32_t X, Y;
    if (!ToMillionths(x, X) || !ToMillionths(y, Y)) return std::nullopt;
    return IntPoint(X, Y, 0, -1);
}

bool AppendOutlinePoint(Path& path, double x, double y) {
    const std::optional<IntPoint> point = MakeOutlinePoint(x, y);
    if (!point) return false;
    path.push_back(*point);
    return true;
}

Path CircleOutline(double diameter, int vertices) {
    Path path;
    // The negated comparison refuses NaN too, for which `diameter > 0` is false.
    if (!(diameter > 0) || vertices < 8) return path;
    const double r = diameter / 2;
    for (int i = 0; i < vertices; ++i) {
        const double a = 2 * kPi * i / vertices;
        if (!AppendOutlinePoint(path, r * std::cos(a), r * std::sin(a))) return Path();
    }
    return path;
}

Path RectangleOutline(double width, double height) {
    Path path;
    if (!(width > 0) || !(height > 0)) return path;
    const double a = width / 2, b = height / 2;
    if (!AppendOutlinePoint(path, a, b) || !AppendOutlinePoint(path, -a, b) || !AppendOutlinePoint(path, -a, -b) ||
        !AppendOutlinePoint(path, a, -b))
        return Path();
    return path;
}

Path RoundedRectangleOutline(double width, double height, double radius, int cornerCode) {
    if (!(width > 0) || !(height > 0)) return Path();
    const double a = width / 2, b = height / 2, r = radius;
    // A NaN radius also ends here. A radius of exactly half the shorter side still counts as
    // fitting.
    if (!(r > 1e-12) || r > a || r > b) return RectangleOutline(width, height);
    struct Corner {
        int number;
        double sharpX, sharpY, startX, startY, centreX, centreY, fromDegrees;
    };
    // Clockwise from the top right, in ODB++ corner numbers.
    const Corner corners[] = {
        {1, a, b, a - r, b, a - r, b - r, 90},
        {4, a, -b, a, r - b, a - r, r - b, 0},
        {3, -a, -b, r - a, -b, r - a, r - b, -90},
        {2, -a, b, -a, b - r, r - a, b - r, 180},
    };
    Path path;
    for (const Corner& c : corners) {
        if (!CornerSelected(cornerCode, c.number)) {
            if (!AppendOutlinePoint(path, c.sharpX, c.sharpY)) return Path();
            continue;
        }
        if (!AppendOutlinePoint(path, c.startX, c.startY)) return Path();
        // The start point is already in the path, so k begins at 1; 8 × 11.25° makes the quarter
        // turn, subtracted because the walk is clockwise.
        for (int k = 1; k <= 8; ++k) {
            const double angle = (c.fromDegrees - k * 11.25) * kDegree;
            if (!AppendOutlinePoint(path, c.centreX + r * std::cos(angle), c.centreY + r * std::sin(angle)))
                return Path();
        }
    }
    return path;
}

Path OvalOutline(double width, double height, int steps) {
    if (!(width > 0) || !(height > 0)) return Path();
    // With equal sides the straight parts would shrink to nothing and repeat their vertices, so
    // the shape is made as one circle.
    if (std::fabs(width - height) <= 1e-12) return CircleOutline(width, 2 * steps);
    Path path;
    bool ok = true;
    // Once a point is refused, `ok` stays false and the && keeps later points from being appended;
    // the single test at the end then drops the path.
    auto add = [&](double x, double y) { ok = ok && AppendOutlinePoint(path, x, y); };
    auto halfCircle = [&](double cx, double cy, double r, double fromDegrees, int last) {
        for (int k = 1; k <= last; ++k) {
            const double angle = (fromDegrees + k * 180.0 / steps) * kDegree;
            add(cx + r * std::cos(angle), cy + r * std::sin(angle));
        }
    };
    if (width > height) {
        const double r = height / 2, s = (width - height) / 2;
        add(s, r);
        add(-s, r);
        halfCircle(-s, 0, r, 90, steps);
        add(s, -r);
        // The last step would land on 450°, which is the first vertex (s, r) again, so it is left
        // out. For 0.3 by 0.1, r = 0.05 and s = 0.1: the path runs along the top to (-0.1, 0.05),
        // round the left end to (-0.1, -0.05), along the bottom and round the right end.
        halfCircle(s, 0, r, 270, steps - 1);
    } else {
        const double r = width / 2, s = (height - width) / 2;
        add(r, s);
        halfCircle(0, s, r, 0, steps);
        add(-r, -s);
        // All steps are needed here: this half circle ends at (r, -s), not on the first vertex (r,
        // s), and the right side closes the polygon.
        halfCircle(0, -s, r, 180, steps);
    }
    return ok ? path : Path();
}

// (1, 0) turned by 90 gives (0, -1). x and y are taken by value, so the outputs may be the same
// variables as the inputs.
void RotatePointClockwise(double x, double y, double angle, double& outX, double& outY) {
    const double t = angle * kDegree;
    const double c = std::cos(t), s = std::sin(t);
    outX = x * c + y * s;
    outY = -x * s + y * c;
}

bool AppendArcPoints(Path& path, double cx, double cy, double rx, double ry, double start, double sweep) {
    const double m = std::max(rx, ry);
    // A chord over the angle `step` lies m × (1 - cos(step / 2)) inside the arc; this solves for
    // the step at the tolerance. For m = 0.05 the step is about 0.04 rad, so a full circle takes
    // 158 steps. The test on m keeps the argument of acos within its range for tiny radii.
    double step = m > kArcTolerance ? 2 * std::acos(1 - kArcTolerance / m) : kPi / 12;
    if (step > kPi / 12) step = kPi / 12;
    double steps = std::ceil(std::fabs(sweep) / step);
    // A zero or NaN sweep ends up with one step, so the cast and the division by n below stay
    // defined.
    if (!(steps >= 1)) steps = 1;
    if (steps > kMaxArcSteps) steps = kMaxArcSteps;
    const int n = static_cast<int>(steps);
    for (int i = 0; i <= n; ++i) {
        const double u = start + sweep * i / n;
        if (!AppendOutlinePoint(path, cx + rx * std::cos(u), cy + ry * std::sin(u))) return false;
    }
    return true;
}

// A counter-clockwise square of side 1,000 units gives 2,000,000. Products of two 32-bit
// coordinates reach 2^62, and their sum could overflow 64-bit integers, hence the doubles.
double OutlineDoubledArea(const Path& path) {
    const size_t n = path.size();
    double area = 0;
    for (size_t i = 0, prev = n - 1; i < n; prev = i++)
        area += static_cast<double>(path[prev].X) * path[i].Y - static_cast<double>(path[i].X) * path[prev].Y;
    return area;
}

void EnsureCounterClockwise(Path& path) {
    if (path.size() < 3) return;
    if (OutlineDoubledArea(path) < 0) MvVCalcBIB::ReversePath(path);
}

namespace {

// Bounds the recursion where cutting does not bring the vertex count down; at this depth a polygon
// is written whole.
constexpr int kMaxSplitDepth = 24;

// Pieces of at most kMaxOutlineVertices vertices that tile the polygon: it
// is halved across its longer side at the median vertex, recursively.  A
// polygon that cannot be cut stays whole.
void SplitOutline(const Path& polygon, Paths& pieces, int depth) {
    if (polygon.size() <= static_cast<size_t>(kMaxOutlineVertices) || depth >= kMaxSplitDepth) {
        pieces.push_back(polygon);
        return;
    }
    int64_t minX = polygon[0].X, maxX = minX, minY = polygon[0].Y, maxY = minY;
    for (const IntPoint& p : polygon) {
        minX = std::min<int64_t>(minX, p.X), maxX = std::max<int64_t>(maxX, p.X);
        minY = std::min<int64_t>(minY, p.Y), maxY = std::max<int64_t>(maxY, p.Y);
    }
    const bool alongX = maxX - minX >= maxY - minY;
    std::vector<int32_t> coordinates;
    coordinates.reserve(polygon.size());
    for (const IntPoint& p : polygon) coordinates.push_back(alongX ? p.X : p.Y);
    // Only the middle value has to be in place, so a full sort is not needed. Cutting there, not
    // at the middle of the extent, shares the vertices about evenly.
    std::nth_element(coordinates.begin(), coordinates.begin() + coordinates.size() / 2, coordinates.end());
    const int64_t low = alongX ? minX : minY, high = alongX ? maxX : maxY;
    int64_t cut = coordinates[coordinates.size() / 2];
    // If many vertices lie on one edge, the median can be that edge and would cut nothing off:
    // with low 0, high 100 and median 0 the cut moves to 50. An extent of 1 unit has no integer
    // between its ends, so the polygon stays whole.
    if (cut <= low || cut >= high) cut = low + (high - low) / 2;
    if (cut <= low || cut >= high) {
        pieces.push_back(polygon);
        return;
    }
    Paths halves[2];
    for (int side = 0; side < 2; ++side) {
        const int64_t from = side == 0 ? low : cut, to = side == 0 ? cut : high;
        const int64_t across0 = alongX ? minY : minX, across1 = alongX ? maxY : maxX;
        auto point = [&](int64_t along, int64_t across) {
            return alongX ? IntPoint(static_cast<int32_t>(along), static_cast<int32_t>(across))
                          : IntPoint(static_cast<int32_t>(across), static_cast<int32_t>(along));
        };
        // The band covers the full extent across the cut, and both bands use the same cut
        // coordinate, so the two halves meet along it.
        const Path band = {point(from, across0), point(to, across0), point(to, across1), point(from, across1)};
        MvVCalcBIB::MvVCalc clipper(0);
        clipper.AddPath(polygon, MvVCalcBIB::RoleSubject, true);
        clipper.AddPath(band, MvVCalcBIB::RoleClip, true);
        // On failure the whole polygon is kept and neither half is used, so no area is written
        // twice.
        if (!clipper.Execute(MvVCalcBIB::ClipIntersection, halves[side], MvVCalcBIB::FillNonZero,
                             MvVCalcBIB::FillNonZero)) {
            pieces.push_back(polygon);
            return;
        }
    }
    // A half of a concave polygon can come back as several pieces, each of which may still be too
    // large.
    for (const Paths& half : halves)
        for (const Path& piece : half) SplitOutline(piece, pieces, depth + 1);
}

}  // namespace

void WriteOutlinePrimitives(TextBuffer* text, int32_t* length, const Paths& polygons, double angle, bool mirror) {
    std::vector<double> xs, ys;
    Paths pieces;
    for (const Path& polygon : polygons) {
        if (polygon.size() < 3) continue;
        pieces.clear();
        SplitOutline(polygon, pieces, 0);
        for (const Path& piece : pieces) {
            const size_t n = piece.size();
            if (n < 3) continue;
            xs.resize(n);
            ys.resize(n);
            for (size_t i = 0; i < n; ++i)
                TransformMacroPoint(piece[i].X * 0.000001, piece[i].Y * 0.000001, angle, mirror, xs[i], ys[i]);
            WriteOutlinePrimitive(text, length, 1, xs.data(), ys.data(), static_cast<int>(n));
        }
    }
}
