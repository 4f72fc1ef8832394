#pragma once
// The shapes of the ODB++ standard and stencil-design symbols built from
// their definitions with Clipper 6.4.2, an outside reference that shares no
// code with the converter: arcs are sampled finely, rings, gaps and fillets
// come from boolean operations and offsets.  Lengths in inches, the symbol's
// centre at the origin, y up; ODB++ angles turn clockwise.

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <polyclipping/clipper.hpp>
#include <utility>
#include <vector>

namespace mivra::test::reference {

using ClipperLib::Paths;

constexpr double kUnitsPerInch = 1e7;
constexpr double kPi = 3.14159265358979323846;
constexpr int kCircleSteps = 720;  // a chord lies within 0.00001 of a radius inside the arc

inline ClipperLib::IntPoint At(double x, double y) {
    return ClipperLib::IntPoint(static_cast<ClipperLib::cInt>(std::llround(x * kUnitsPerInch)),
                                static_cast<ClipperLib::cInt>(std::llround(y * kUnitsPerInch)));
}

inline Paths Polygon(std::initializer_list<std::pair<double, double>> points) {
    ClipperLib::Path path;
    for (const auto& [x, y] : points) path.push_back(At(x, y));
    if (!ClipperLib::Orientation(path)) ClipperLib::ReversePath(path);
    return {path};
}

inline Paths Ellipse(double cx, double cy, double rx, double ry) {
    ClipperLib::Path path;
    for (int i = 0; i < kCircleSteps; ++i) {
        const double a = 2 * kPi * i / kCircleSteps;
        path.push_back(At(cx + rx * std::cos(a), cy + ry * std::sin(a)));
    }
    return {path};
}

inline Paths Circle(double cx, double cy, double r) {
    return Ellipse(cx, cy, r, r);
}

inline Paths Rect(double cx, double cy, double w, double h) {
    return Polygon(
        {{cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}});
}

inline Paths Boolean(ClipperLib::ClipType type, const Paths& subject, const Paths& clip) {
    ClipperLib::Clipper clipper;
    clipper.AddPaths(subject, ClipperLib::ptSubject, true);
    clipper.AddPaths(clip, ClipperLib::ptClip, true);
    Paths result;
    clipper.Execute(type, result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    return result;
}

inline Paths Union(std::initializer_list<Paths> parts) {
    Paths all;
    for (const Paths& part : parts) all.insert(all.end(), part.begin(), part.end());
    return Boolean(ClipperLib::ctUnion, all, {});
}

inline Paths Minus(const Paths& a, const Paths& b) {
    return Boolean(ClipperLib::ctDifference, a, b);
}

inline Paths Intersect(const Paths& a, const Paths& b) {
    return Boolean(ClipperLib::ctIntersection, a, b);
}

// Grown (delta > 0) or shrunk by delta inches with round corners; open
// paths become strokes with round ends.
inline Paths Offset(const Paths& paths, double delta, bool open = false) {
    ClipperLib::ClipperOffset offset(2.0, 5);  // arcs within 5e-7 inch
    offset.AddPaths(paths, ClipperLib::jtRound, open ? ClipperLib::etOpenRound : ClipperLib::etClosedPolygon);
    Paths result;
    offset.Execute(result, delta * kUnitsPerInch);
    return result;
}

// Every convex corner rounded by r.
inline Paths Opening(const Paths& paths, double r) {
    return Offset(Offset(paths, -r), r);
}

// Every concave corner rounded by r.
inline Paths Closing(const Paths& paths, double r) {
    return Offset(Offset(paths, r), -r);
}

inline double Area(const Paths& paths) {
    double area = 0;
    for (const ClipperLib::Path& path : paths) area += ClipperLib::Area(path);
    return area / (kUnitsPerInch * kUnitsPerInch);
}

// An obround: a bar with half-circle ends along its longer side.
inline Paths Stadium(double cx, double cy, double w, double h) {
    if (w == h) return Circle(cx, cy, w / 2);
    const double r = std::min(w, h) / 2, s = std::fabs(w - h) / 2;
    const bool wide = w > h;
    return Union({Rect(cx, cy, wide ? w - h : w, wide ? h : h - w), Circle(cx + (wide ? s : 0), cy + (wide ? 0 : s), r),
                  Circle(cx - (wide ? s : 0), cy - (wide ? 0 : s), r)});
}

inline bool CornerInCode(int code, int corner) {
    if (code <= 0) return true;
    for (; code > 0; code /= 10)
        if (code % 10 == corner) return true;
    return false;
}

// A rectangle whose corners of the code (1 top right, 2 top left, 3 bottom
// left, 4 bottom right) are rounded by t, or cut by t along both sides.
inline Paths CornerRect(double w, double h, double t, int code, bool chamfer = false) {
    Paths shape = Rect(0, 0, w, h);
    if (t <= 0) return shape;
    const double sx[] = {1, -1, -1, 1}, sy[] = {1, 1, -1, -1};
    for (int k = 0; k < 4; ++k) {
        if (!CornerInCode(code, k + 1)) continue;
        const double cx = sx[k] * (w / 2 - t), cy = sy[k] * (h / 2 - t);
        const double gx = sx[k] * w / 2, gy = sy[k] * h / 2;
        const Paths corner = Polygon({{cx, cy}, {gx, cy}, {gx, gy}, {cx, gy}});
        const Paths kept = chamfer ? Polygon({{cx, cy}, {gx, cy}, {cx, gy}}) : Circle(cx, cy, t);
        shape = Union({Minus(shape, corner), Intersect(kept, corner)});
    }
    return shape;
}

// A bar of width w from (x, y) along the ODB++ angle (clockwise from +x).
inline Paths Bar(double x, double y, double angle, double length, double w) {
    const double c = std::cos(angle * kPi / 180), s = -std::sin(angle * kPi / 180);
    const double nx = -s * w / 2, ny = c * w / 2;
    return Polygon({{x + nx, y + ny},
                    {x - nx, y - ny},
                    {x + c * length - nx, y + s * length - ny},
                    {x + c * length + nx, y + s * length + ny}});
}

// n spokes of width g from (0, 0), the first at `angle`.
inline Paths Spokes(double angle, int n, double g) {
    Paths spokes;
    for (int k = 0; k < n; ++k) {
        const Paths bar = Bar(0, 0, angle + k * 360.0 / n, 1, g);
        spokes.insert(spokes.end(), bar.begin(), bar.end());
    }
    return spokes;
}

// A round thermal with round-ended gaps: ring pieces of the mid circle,
// stroked with round ends, each gap g wide between parallel edges.
inline Paths RoundedRing(double od, double id, double angle, int n, double g) {
    const double m = (od + id) / 4, t = (od - id) / 4;
    const double h = std::asin((g / 2 + t) / m);
    Paths arcs;
    for (int i = 0; i < n; ++i) {
        const double from = i * 2 * kPi / n - angle * kPi / 180 + h, to = from + 2 * kPi / n - 2 * h;
        ClipperLib::Path arc;
        for (int j = 0; j <= 120; ++j) {
            const double a = from + (to - from) * j / 120;
            arc.push_back(At(m * std::cos(a), m * std::sin(a)));
        }
        arcs.push_back(arc);
    }
    return Union({Offset(arcs, t, true)});
}

// The open thermals: four bars along the sides of the ring between W × H
// and w × h, each shorter than the inner side by the gap (across square
// ends, the gap's diagonal).
inline Paths OpenBars(double W, double H, double w, double h, double g, bool round) {
    const double e = round ? g : g * std::sqrt(2.0), tx = (W - w) / 2, ty = (H - h) / 2;
    auto bar = [&](double cx, double cy, double length, double thickness, bool upright) {
        const double bw = upright ? thickness : length, bh = upright ? length : thickness;
        return round ? Stadium(cx, cy, bw, bh) : Rect(cx, cy, bw, bh);
    };
    return Union({bar(0, (H + h) / 4, w - e, ty, false), bar(0, -(H + h) / 4, w - e, ty, false),
                  bar(-(W + w) / 4, 0, h - e, tx, true), bar((W + w) / 4, 0, h - e, tx, true)});
}

// Turned clockwise by an ODB++ angle.
inline Paths Turned(const Paths& paths, double angle) {
    const double a = angle * kPi / 180, c = std::cos(a), s = std::sin(a);
    Paths turned;
    for (const ClipperLib::Path& path : paths) {
        ClipperLib::Path out;
        for (const ClipperLib::IntPoint& p : path) {
            const double x = p.X / kUnitsPerInch, y = p.Y / kUnitsPerInch;
            out.push_back(At(x * c + y * s, -x * s + y * c));
        }
        turned.push_back(out);
    }
    return turned;
}

// The point turned and flipped as an ODB++ orientation code says: clockwise
// by its angle, then mirrored about the Y axis for codes 4 to 7 and 9.
inline std::pair<double, double> Oriented(double x, double y, int code, double angle) {
    const double degrees = code <= 7 ? (code & 3) * 90.0 : angle, a = degrees * kPi / 180;
    double rx = x * std::cos(a) + y * std::sin(a), ry = -x * std::sin(a) + y * std::cos(a);
    if ((code >= 4 && code <= 7) || code == 9) rx = -rx;
    return {rx, ry};
}

struct Box {
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
};

inline Box OrientedBox(const Paths& paths, int code, double angle) {
    Box box;
    for (const ClipperLib::Path& path : paths)
        for (const ClipperLib::IntPoint& p : path) {
            const auto [x, y] = Oriented(p.X / kUnitsPerInch, p.Y / kUnitsPerInch, code, angle);
            box = {std::min(box.minX, x), std::min(box.minY, y), std::max(box.maxX, x), std::max(box.maxY, y)};
        }
    return box;
}

}  // namespace mivra::test::reference
