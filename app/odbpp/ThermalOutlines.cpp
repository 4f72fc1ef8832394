/*
 * Computes thermal-relief shapes in inches and keeps them as polygons with integer vertices of a
 * millionth of an inch. Shapes with straight gaps go through clipping: spoke bars are laid out,
 * united with the hole and taken from the outer outline. Round-ended ring segments and open bars
 * are computed vertex by vertex without it. Builders that return a path report failure with an
 * empty one, the others with false, for instance when a vertex does not fit the integer range.
 * Nothing is kept between calls.
 */
#include "app/odbpp/ThermalOutlines.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDegree = kPi / 180.0;
constexpr double kSpokeOverlap = 0.00001;  // inch at each end of a spoke
constexpr int kMaxSpokes = 32;

// Adds a shift to every vertex; false when one leaves the 32-bit range.
bool ShiftPath(Path& path, const IntPoint& shift) {
    // On failure the vertices before the offending one are already moved, so the caller must drop
    // the path. The sums are made in 64 bits, where two 32-bit values cannot overflow.
    for (IntPoint& p : path) {
        const int64_t x = static_cast<int64_t>(p.X) + shift.X, y = static_cast<int64_t>(p.Y) + shift.Y;
        if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max() ||
            y < std::numeric_limits<int32_t>::min() || y > std::numeric_limits<int32_t>::max())
            return false;
        p.X = static_cast<int32_t>(x);
        p.Y = static_cast<int32_t>(y);
    }
    return true;
}

// One clipping run over closed paths into `result`.
bool Clip(MvVCalcBIB::ClipOperation operation, const Paths& subjects, const Paths& clips, Paths& result) {
    MvVCalcBIB::MvVCalc clipper(0);
    clipper.AddPaths(subjects, MvVCalcBIB::RoleSubject, true);
    if (!clips.empty()) clipper.AddPaths(clips, MvVCalcBIB::RoleClip, true);
    // With the non-zero rule, overlapping contours of the same direction merge, while opposite
    // directions can cancel out. The paths passed in must therefore be turned the same way first.
    return clipper.Execute(operation, result, MvVCalcBIB::FillNonZero, MvVCalcBIB::FillNonZero);
}

}  // namespace

Path SpokeBarOutline(double angle, double inner, double outer, double width) {
    Path path;
    if (!(outer > inner) || !(width > 0)) return path;
    // The bar is laid along +x and then turned. From 0 to 0.07 with width 0.02, c is 0.035 and L
    // 0.07002, so it spans x from -0.00001 to 0.07001 and y from -0.01 to 0.01.
    const double c = (inner + outer) / 2, L = outer - inner + 2 * kSpokeOverlap;
    const double corners[4][2] = {
        {c - L / 2, width / 2}, {c - L / 2, -width / 2}, {c + L / 2, -width / 2}, {c + L / 2, width / 2}};
    for (const auto& corner : corners) {
        double x, y;
        RotatePointClockwise(corner[0], corner[1], angle, x, y);
        if (!AppendOutlinePoint(path, x, y)) return Path();
    }
    return path;
}

Path OffsetSpokeBarOutline(double sizeX, double sizeY, double angle, double length, double width) {
    Path path = SpokeBarOutline(angle, 0, length, width);
    if (path.empty()) return path;
    double dx = 0, dy = 0;
    // The direction of the spoke as x and y parts. Despite its name, `downward` is negative for a
    // spoke that points down: at 90 degrees it is -1.
    const double c = std::cos(angle * kDegree), downward = -std::sin(angle * kDegree);
    if (sizeX > sizeY) {
        // A 0.2 by 0.1 rectangle moves a spoke at 0 degrees by 0.05 to the right and one at 180 by
        // as much to the left. At 90 degrees the cosine is only rounding noise, below 1e-12, and
        // the spoke stays in the middle.
        if (c > 1e-12) dx = (sizeX - sizeY) / 2;
        if (c < -1e-12) dx = -(sizeX - sizeY) / 2;
    } else if (sizeX < sizeY) {
        if (downward > 1e-12) dy = (sizeY - sizeX) / 2;
        if (downward < -1e-12) dy = -(sizeY - sizeX) / 2;
    }
    // The shift is turned into integers once and added to every vertex, so the bar keeps its exact
    // shape.
    const std::optional<IntPoint> shift = MakeOutlinePoint(dx, dy);
    if (!shift || !ShiftPath(path, *shift)) return Path();
    return path;
}

void BuildSpokeBars(Paths& bars, double startAngle, int count, double inner, double outer, double width) {
    bars.clear();
    if (count < 1 || count > kMaxSpokes || !(width > 0) || !(outer > inner)) return;
    for (int i = 0; i < count; ++i) {
        Path bar = SpokeBarOutline(startAngle + i * 360.0 / count, inner, outer, width);
        if (bar.size() >= 3) bars.push_back(std::move(bar));
    }
}

bool SubtractOutlines(const Path& outer, const Path& hole, const Paths& cuts, Paths& result) {
    result.clear();
    if (outer.size() < 3) return false;
    Path subject = outer;
    // EnsureCounterClockwise changes the path it is given, so it works on a copy and the caller's
    // outline stays as it was.
    EnsureCounterClockwise(subject);
    Paths clips;
    if (hole.size() >= 3) clips.push_back(hole);
    for (const Path& cut : cuts)
        if (cut.size() >= 3) clips.push_back(cut);
    // A clockwise spoke over a counter-clockwise hole would give the overlap a winding of zero,
    // and that part would not be cut.
    for (Path& clip : clips) EnsureCounterClockwise(clip);
    Paths joined;
    if (!clips.empty()) {
        if (!Clip(MvVCalcBIB::ClipUnion, clips, {}, joined)) return false;
        // Holes of the union count as cut as well.
        for (Path& polygon : joined) EnsureCounterClockwise(polygon);
    }
    if (!Clip(MvVCalcBIB::ClipDifference, {subject}, joined, result)) {
        result.clear();
        return false;
    }
    return !result.empty();
}

bool WriteSquaredThermal(TextBuffer* text, int32_t* length, const Path& outer, const Path& hole, double startAngle,
                         int count, double width, double innerRadius, double outerRadius, double rotation,
                         bool mirror) {
    Paths spokes, result;
    // An empty bar list is no failure: the ring is then written whole. Callers must check count,
    // width and radii beforehand.
    BuildSpokeBars(spokes, startAngle, count, innerRadius, outerRadius, width);
    if (!SubtractOutlines(outer, hole, spokes, result)) return false;
    WriteOutlinePrimitives(text, length, result, rotation, mirror);
    return true;
}

bool RoundedThermalSegments(Paths& segments, double outerDiameter, double innerDiameter, double angle, int count,
                            double gap) {
    segments.clear();
    if (!(outerDiameter > 0) || !(innerDiameter > 0) || !(outerDiameter > innerDiameter) || count < 1 ||
        count > kMaxSpokes || !(gap >= 0))
        return false;
    const double R = outerDiameter / 2, r = innerDiameter / 2;
    // t is half the ring's thickness and the radius of the round ends; m is the radius of the
    // circle on which their centres lie.
    const double t = (R - r) / 2, m = (R + r) / 2;
    if (!(R - r > 0) || !(m > 0)) return false;
    // The end centres must lie gap/2 + t from the gap's centre line, so that the round ends come
    // within gap/2 of it. With diameters 0.1 and 0.06 and gap 0.01, t is 0.01, m is 0.04, s is
    // 0.375 and h about 22 degrees.
    double s = (gap / 2 + t) / m;
    if (!(s < 1)) return false;
    if (s < 0) s = 0;
    const double h = std::asin(s);
    const double delta = 2 * kPi / count;
    // The end centres take h on both sides of each gap; when that uses up the whole pitch, no arc
    // is left between two gaps.
    if (2 * h >= delta) return false;
    for (int i = 0; i < count; ++i) {
        // The centre line of gap i. The angle is subtracted because symbol angles run clockwise
        // and these run counter-clockwise.
        const double B = i * delta - angle * kDegree;
        const double C = B + h, E = B + delta - h, S = E - C;
        // Steps of at most 5 degrees, and at least four: an arc of 46 degrees gets 10.
        const int k = std::max(4, static_cast<int>(std::ceil(S * 36 / kPi)));
        Path segment;
        bool ok = true;
        auto add = [&](double x, double y) { ok = ok && AppendOutlinePoint(segment, x, y); };
        for (int j = 0; j <= k; ++j) add(R * std::cos(C + j * S / k), R * std::sin(C + j * S / k));
        // Half a circle from the outer radius to the inner one in steps of 18 degrees. Its last
        // point is the start of the inner arc, which therefore begins at j = 1.
        for (int j = 1; j <= 10; ++j) {
            const double a = E + j * 18 * kDegree;
            add(m * std::cos(E) + t * std::cos(a), m * std::sin(E) + t * std::sin(a));
        }
        for (int j = 1; j <= k; ++j) add(r * std::cos(E - j * S / k), r * std::sin(E - j * S / k));
        // Stops at nine steps, as the tenth would repeat the first vertex of the segment.
        for (int j = 1; j <= 9; ++j) {
            const double a = C + kPi + j * 18 * kDegree;
            add(m * std::cos(C) + t * std::cos(a), m * std::sin(C) + t * std::sin(a));
        }
        if (!ok) return false;
        segments.push_back(std::move(segment));
    }
    return static_cast<int>(segments.size()) == count;
}

Path BarOutline(double cx, double cy, double length, double width, bool roundEnds) {
    Path path;
    if (!(length > 0) || !(width > 0)) return path;
    const double r = width / 2;
    bool ok = true;
    auto add = [&](double x, double y) { ok = ok && AppendOutlinePoint(path, x, y); };
    if (!roundEnds) {
        add(cx + length / 2, cy + r);
        add(cx - length / 2, cy + r);
        add(cx - length / 2, cy - r);
        add(cx + length / 2, cy - r);
        return ok ? path : Path();
    }
    const double s = (length - width) / 2;
    // The circle has the bar's width as diameter, so it is longer than asked: a bar of length 0.01
    // and width 0.02 becomes a circle of 0.02.
    if (s < 0) {
        for (int i = 0; i < 24; ++i) {
            const double a = 2 * kPi * i / 24;
            add(cx + r * std::cos(a), cy + r * std::sin(a));
        }
        return ok ? path : Path();
    }
    add(cx + s, cy + r);
    add(cx - s, cy + r);
    for (int k = 1; k <= 8; ++k) {
        const double a = (90 + k * 22.5) * kDegree;
        add(cx - s + r * std::cos(a), cy + r * std::sin(a));
    }
    add(cx + s, cy - r);
    // The eighth step would fall on the first vertex again.
    for (int k = 1; k <= 7; ++k) {
        const double a = (270 + k * 22.5) * kDegree;
        add(cx + s + r * std::cos(a), cy + r * std::sin(a));
    }
    return ok ? path : Path();
}

bool WriteOpenThermalBars(TextBuffer* text, int32_t* length, double outerWidth, double outerHeight, double innerWidth,
                          double innerHeight, double gap, bool roundEnds, double rotation, bool mirror) {
    const double W = outerWidth, H = outerHeight, w = innerWidth, h = innerHeight;
    const double tx = (W - w) / 2, ty = (H - h) / 2;
    if (!(tx > 0) || !(ty > 0)) return false;
    // Square ends face each other across the corner diagonally: each bar gives up gap/√2 at its
    // end, and the two offsets at right angles make a distance of exactly `gap`.
    const double e = roundEnds ? gap : gap * std::sqrt(2.0);
    const double lengthX = w - e, lengthY = h - e;
    if (!(lengthX > 0) || !(lengthY > 0)) return false;
    Paths bars;
    // (H + h) / 4 is the middle between the inner and outer edge: for 0.1 and 0.06 it is 0.04,
    // with a bar 0.02 thick.
    bars.push_back(BarOutline(0, (H + h) / 4, lengthX, ty, roundEnds));
    bars.push_back(BarOutline(0, -(H + h) / 4, lengthX, ty, roundEnds));
    // The side bars: a horizontal bar turned a quarter turn counter-clockwise.
    const Path upright = BarOutline(0, 0, lengthY, tx, roundEnds);
    // The vertices of `upright` are integers, so they are scaled back to inches before being
    // appended again.
    for (const double side : {-1.0, 1.0}) {
        Path bar;
        for (const IntPoint& p : upright)
            if (!AppendOutlinePoint(bar, side * (W + w) / 4 - p.Y * 0.000001, p.X * 0.000001)) return false;
        bars.push_back(std::move(bar));
    }
    for (const Path& bar : bars)
        if (bar.size() < 3) return false;
    WriteOutlinePrimitives(text, length, bars, rotation, mirror);
    return true;
}
