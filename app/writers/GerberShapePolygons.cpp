/*
 * Turns shape records into polygon contours in layer dots, for shapes written as filled regions
 * and for macro flashes that erase. Small builders make circles, boxes, obrounds, hulls and ring
 * sectors as flat x, y lists; ShapePieces picks among them by shape type, while OutlineSweep and
 * ArcSweep cover what a moving aperture paints. Boolean work runs in integer engine units, so
 * contours pass through ToEnginePaths before a union or difference and FromEnginePaths after it.
 * CollectMacroFlash gathers the records that ComposeMacroFlash folds together in list order, each
 * result being the subject of the next step.
 */
#include "app/writers/GerberShapePolygons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <numbers>

#include "app/core/Tarray.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int32_t kMaxPolygonCorners = 100;
// Engine units per dot when primitives are composed.
constexpr double kComposeScale = 256;

// Chords of an arc of `sweep` radians and radius r within the tolerance.
int ChordCount(double r, double sweep, double tolerance) {
    // A radius at or below the tolerance, or NaN, would push the acos argument towards or past its
    // range, so such arcs get chords of 45 degrees instead: a full circle takes 8.
    if (!(r > tolerance)) return std::max(2, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 4))));
    // A chord spanning the angle s strays r (1 - cos(s / 2)) from its arc; solved for s at the
    // tolerance. With r = 100 and tolerance 1 the step is 0.283 rad, so a full circle takes 23
    // chords.
    const double step = 2 * std::acos((r - tolerance) / r);
    // The floor on the step keeps the division finite when the radius dwarfs the tolerance or the
    // tolerance is zero.
    const double n = std::ceil(std::fabs(sweep) / std::max(step, 1e-3));
    return static_cast<int>(std::clamp(n, 2.0, 4096.0));
}

// Points of the arc about (cx, cy) from angle `from` to `to`, both included.
void AppendArc(LayerContour& c, double cx, double cy, double r, double from, double to, double tolerance) {
    const int n = ChordCount(r, to - from, tolerance);
    // n chords need n + 1 points. When `to` is below `from` the points run backwards, which
    // ThermalSectors uses for its inner edge.
    for (int k = 0; k <= n; ++k) {
        const double t = from + (to - from) * k / n;
        c.insert(c.end(), {cx + r * std::cos(t), cy + r * std::sin(t)});
    }
}

LayerContour Circle(double cx, double cy, double r, double tolerance) {
    LayerContour c;
    const int n = std::max(8, ChordCount(r, 2 * kPi, tolerance));
    // Stops before k = n, since that point would repeat the first one and contours are not closed.
    for (int k = 0; k < n; ++k) {
        const double t = 2 * kPi * k / n;
        c.insert(c.end(), {cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return c;
}

LayerContour Box(double cx, double cy, double halfX, double halfY) {
    // Corners run with growing angle, the same sense as Circle, so Reversed turns either of them
    // into a hole.
    return {cx - halfX, cy - halfY, cx + halfX, cy - halfY, cx + halfX, cy + halfY, cx - halfX, cy + halfY};
}

LayerContour Reversed(const LayerContour& c) {
    LayerContour r;
    r.reserve(c.size());
    // Steps back by whole pairs so that x stays in front of y: (x0, y0, x1, y1) becomes (x1, y1,
    // x0, y0).
    for (size_t k = c.size(); k >= 2; k -= 2) r.insert(r.end(), {c[k - 2], c[k - 1]});
    return r;
}

// The stadium of an obround w x h about (cx, cy).
LayerContour Obround(double cx, double cy, double w, double h, double tolerance) {
    // With equal sides the two half arcs would share a centre and double the points where they
    // meet; a plain circle avoids that.
    if (w == h) return Circle(cx, cy, w / 2, tolerance);
    LayerContour c;
    if (w > h) {
        const double d = (w - h) / 2, r = h / 2;
        // The straight sides come from joining the ends of the two half arcs. For 30 x 10, d is 10
        // and r is 5, so the caps sit 10 either side of the centre and reach 15.
        AppendArc(c, cx + d, cy, r, -kPi / 2, kPi / 2, tolerance);
        AppendArc(c, cx - d, cy, r, kPi / 2, 3 * kPi / 2, tolerance);
    } else {
        const double d = (h - w) / 2, r = w / 2;
        AppendArc(c, cx, cy + d, r, 0, kPi, tolerance);
        AppendArc(c, cx, cy - d, r, kPi, 2 * kPi, tolerance);
    }
    return c;
}

// Monotone chain: sorted points are swept once forwards for one side of the hull and once back for
// the other. The result turns with growing angle, like Circle and Box.
LayerContour ConvexHull(std::vector<std::pair<double, double>> p) {
    std::sort(p.begin(), p.end());
    // unique drops only neighbours that are equal, so it depends on the sort before it. Two
    // placements at the same spot shrink to one set of points here.
    p.erase(std::unique(p.begin(), p.end()), p.end());
    if (p.size() < 3) return {};
    auto cross = [](auto o, auto a, auto b) {
        // Positive when the path o, a, b turns with growing angle; zero means the three lie on one
        // line, and the loops below drop the middle point then.
        return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
    };
    std::vector<std::pair<double, double>> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    // t keeps the second pass from popping the last point of the first chain, which both chains
    // share.
    for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
        h[k++] = p[i - 1];
    }
    LayerContour c;
    // The second pass ends on the starting point again, so the last entry is left out. Points all
    // on one line leave just two corners, which ToEnginePaths and the region writer both skip.
    for (size_t i = 0; i + 1 < k; ++i) c.insert(c.end(), {h[i].first, h[i].second});
    return c;
}

LayerContours ThermalSectors(const GerberShape& e, double tolerance) {
    const double cx = e.a + e.offsetX, cy = e.b + e.offsetY;
    const double outer = ThermalOuterDiameter(e) / 2, inner = outer - ThermalRingWidth(e);
    const double gap = std::max(ThermalGapWidth(e), 0.0);
    // Written with negations so that NaN sizes are refused too. A gap as wide as the inner
    // diameter leaves no sectors, and ruling it out keeps both asin arguments below 1.
    if (!(inner > 0) || !(outer > inner) || 2 * inner <= gap) return {};
    // The eighth of a turn centres each sector between two gaps, so that the gaps lie on the axes
    // when the rotation is zero.
    const double rotation = -ThermalRotationDegrees(e) * kPi / 180 + kPi / 4;
    // Each radius has its own half angle because the gap has a constant width, not a constant
    // angle. With a gap of 10, radius 100 gives about 42.1 degrees and radius 50 about 39.3.
    const double outerHalf = (kPi / 2 - 2 * std::asin(gap / (2 * outer))) / 2;
    const double innerHalf = (kPi / 2 - 2 * std::asin(gap / (2 * inner))) / 2;
    LayerContours sectors;
    for (int q = 0; q < 4; ++q) {
        const double c = q * kPi / 2 + rotation;
        LayerContour s;
        AppendArc(s, cx, cy, outer, c - outerHalf, c + outerHalf, tolerance);
        // The inner arc runs back against the outer one, so both together form one loop with
        // straight gap edges.
        AppendArc(s, cx, cy, inner, c + innerHalf, c - innerHalf, tolerance);
        sectors.push_back(std::move(s));
    }
    return sectors;
}

MvVCalcBIB::Paths ToEnginePaths(const LayerContours& contours) {
    MvVCalcBIB::Paths paths;
    for (const LayerContour& c : contours) {
        MvVCalcBIB::Path path;
        for (size_t k = 0; k + 1 < c.size(); k += 2) {
            // Rounds to 1/256 dot: 1.5 dots become 384. A coordinate must stay within about 8.38
            // million dots either way to fit an int32.
            path.emplace_back(static_cast<int32_t>(std::lround(c[k] * kComposeScale)),
                              static_cast<int32_t>(std::lround(c[k + 1] * kComposeScale)));
        }
        // Fewer than three points enclose no area, so an empty hull vanishes here.
        if (path.size() >= 3) paths.push_back(std::move(path));
    }
    return paths;
}

LayerContours FromEnginePaths(const MvVCalcBIB::Paths& paths) {
    LayerContours contours;
    for (const MvVCalcBIB::Path& path : paths) {
        LayerContour c;
        c.reserve(2 * path.size());
        for (const MvVCalcBIB::IntPoint& p : path) c.insert(c.end(), {p.X / kComposeScale, p.Y / kComposeScale});
        contours.push_back(std::move(c));
    }
    return contours;
}

// The outline of a standard rectangle or obround about (x, y).
LayerContour Outline(const GerberShape& e, double x, double y, double tolerance) {
    // Every shape type other than a rectangle is taken as an obround, which comes out as a circle
    // when width and height are equal.
    if (e.shapeType == ApertureShapeType::kRectangle) return Box(x, y, e.width / 2, e.height / 2);
    return Obround(x, y, e.width, e.height, tolerance);
}

// The convex hull of the outline placed at each of the points (xs, ys).
LayerContour HullOfOutlines(const GerberShape& e, std::initializer_list<double> xs, std::initializer_list<double> ys,
                            double tolerance) {
    std::vector<std::pair<double, double>> corners;
    for (auto x = xs.begin(), y = ys.begin(); x != xs.end() && y != ys.end(); ++x, ++y) {
        const LayerContour c = Outline(e, *x, *y, tolerance);
        for (size_t k = 0; k + 1 < c.size(); k += 2) corners.emplace_back(c[k], c[k + 1]);
    }
    // Sliding a convex outline along a straight line covers exactly the hull of its two end
    // positions, so pooling the points of both placements is enough.
    return ConvexHull(std::move(corners));
}

}  // namespace

LayerContour PolygonContour(const GerberShape& e) {
    const int32_t n = std::min(e.vertices, kMaxPolygonCorners);
    if (n < 3) return {};
    const double cx = e.a + e.offsetX, cy = e.b + e.offsetY;
    const double r = std::max(e.radius, 1.0) / 2;
    LayerContour c;
    for (int32_t k = 0; k < n; ++k) {
        // The spacing uses the capped n, so a polygon asking for more than 100 corners still
        // closes evenly.
        const double t = k * 2 * kPi / n - e.rotation;
        c.insert(c.end(), {cx + r * std::cos(t), cy + r * std::sin(t)});
    }
    return c;
}

namespace {

// The hole of a standard shape, at its centre: round with one hole value,
// rectangular with two or more.
LayerContour HoleContour(const GerberShape& e, double tolerance) {
    // Expects PadHoleApplies to have passed: the sizes are used unchecked here.
    return e.innerCount == 1 ? Circle(e.a, e.b, e.inner1 / 2, tolerance) : Box(e.a, e.b, e.inner1 / 2, e.inner2 / 2);
}

}  // namespace

bool SweepsItsOutline(const GerberShape& e) {
    return e.shapeType == ApertureShapeType::kRectangle ||
           (e.shapeType == ApertureShapeType::kObround && e.width != e.height);
}

LayerContours OutlineSweep(const GerberShape& e, double toleranceDots) {
    // Only an element that ends where it starts can show its hole. Without an open hole the hull
    // below of two equal placements is the plain shape.
    if (e.a == e.c && e.b == e.d && PadHoleApplies(e)) return PadWithHole(e, toleranceDots);
    return {HullOfOutlines(e, {e.a, e.c}, {e.b, e.d}, toleranceDots)};
}

LayerContours ArcSweep(const GerberShape& e, double toleranceDots) {
    double from = e.c, to = e.d;
    if (!std::isfinite(from) || !std::isfinite(to) || !std::isfinite(e.radius)) return {};
    // The angles grow from `from` to `to`; equal angles mean a full turn.
    if (from >= to) to += 2 * kPi;
    to = std::min(to, from + 2 * kPi);
    // Each chord of the arc sweeps the hull of the outline at its two ends.
    const int n = ChordCount(e.radius, to - from, toleranceDots);
    MvVCalcBIB::Paths pieces;
    for (int k = 0; k < n; ++k) {
        const double t0 = from + (to - from) * k / n, t1 = from + (to - from) * (k + 1) / n;
        const double xs[2] = {e.a + e.radius * std::cos(t0), e.a + e.radius * std::cos(t1)};
        const double ys[2] = {e.b + e.radius * std::sin(t0), e.b + e.radius * std::sin(t1)};
        MvVCalcBIB::Paths piece = ToEnginePaths({HullOfOutlines(e, {xs[0], xs[1]}, {ys[0], ys[1]}, toleranceDots)});
        pieces.insert(pieces.end(), piece.begin(), piece.end());
    }
    MvVCalcBIB::MvVCalc engine;
    engine.AddPaths(pieces, MvVCalcBIB::RoleSubject, true);
    MvVCalcBIB::Paths solution;
    // The hulls all turn the same way and neighbours overlap, so they need the non-zero rule: an
    // overlap wound twice stays filled, where even-odd would open it.
    engine.Execute(MvVCalcBIB::ClipUnion, solution, MvVCalcBIB::FillNonZero, MvVCalcBIB::FillNonZero);
    return FromEnginePaths(solution);
}

bool PadHoleApplies(const GerberShape& e) {
    // The comparison is strict, so a hole must leave some metal all round: on 60 x 40 a round hole
    // of 39 is open and one of 40 is ignored.
    if (e.innerCount == 1) return e.inner1 > 0 && e.inner1 < std::min(e.width, e.height);
    if (e.innerCount >= 2) return e.inner1 > 0 && e.inner2 > 0 && e.inner1 < e.width && e.inner2 < e.height;
    return false;
}

LayerContours PadWithHole(const GerberShape& e, double toleranceDots) {
    LayerContour outer =
        e.shapeType == ApertureShapeType::kPolygon ? PolygonContour(e) : Outline(e, e.a, e.b, toleranceDots);
    // The caller checks PadHoleApplies first; this adds the hole regardless.
    return {std::move(outer), Reversed(HoleContour(e, toleranceDots))};
}

LayerContours MoireCrossHairs(const GerberShape& e) {
    const double cx = e.a + e.offsetX, cy = e.b + e.offsetY;
    const double halfLength = MoireCrossHairLength(e) / 2, halfThickness = MoireCrossHairThickness(e) / 2;
    LayerContours bars;
    if (!(halfLength > 0) || !(halfThickness > 0)) return bars;
    for (int j = 0; j < 2; ++j) {
        // The second bar is the first one turned by a quarter.
        const double a = MoireRotationDegrees(e) * kPi / 180 + j * kPi / 2;
        const double u[4] = {-halfLength, halfLength, halfLength, -halfLength};
        const double v[4] = {-halfThickness, -halfThickness, halfThickness, halfThickness};
        LayerContour bar;
        for (int k = 0; k < 4; ++k) {
            bar.insert(bar.end(),
                       {cx + u[k] * std::cos(a) + v[k] * std::sin(a), cy + v[k] * std::cos(a) - u[k] * std::sin(a)});
        }
        bars.push_back(std::move(bar));
    }
    return bars;
}

std::vector<LayerContours> ShapePieces(const GerberShape& e, double toleranceDots) {
    const double cx = e.a + e.offsetX, cy = e.b + e.offsetY;
    switch (e.shapeType) {
        case ApertureShapeType::kMacroCircle:
            if (!(e.width > 0)) return {};
            return {{Circle(cx, cy, e.width / 2, toleranceDots)}};
        case ApertureShapeType::kThermal: {
            std::vector<LayerContours> pieces;
            // Each sector is a set of its own, because contours of one set are joined by cut-ins
            // when written as a region.
            for (auto& sector : ThermalSectors(e, toleranceDots)) pieces.push_back({std::move(sector)});
            return pieces;
        }
        case ApertureShapeType::kPolygon:
        case ApertureShapeType::kMacroPolygon: {
            LayerContour c = PolygonContour(e);
            if (c.empty()) return {};
            if (e.shapeType == ApertureShapeType::kPolygon && PadHoleApplies(e)) return {PadWithHole(e, toleranceDots)};
            return {{std::move(c)}};
        }
        case ApertureShapeType::kOutline: {
            if (!e.outlinePoints || e.outlinePointCount < 3) return {};
            LayerContour c;
            c.reserve(2 * static_cast<size_t>(e.outlinePointCount));
            for (int32_t k = 0; k < e.outlinePointCount; ++k) {
                c.insert(c.end(), {e.a + e.outlinePoints[2 * k], e.b + e.outlinePoints[2 * k + 1]});
            }
            return {{std::move(c)}};
        }
        case ApertureShapeType::kLine: {
            LayerContour c;
            for (int k = 0; k < 4; ++k) c.insert(c.end(), {e.a + e.cornerX[k], e.b + e.cornerY[k]});
            LayerContours set{std::move(c)};
            // The four corners stand relative to (a, b), and the hole is centred there as well.
            if (e.innerCount == 1 && e.inner1 > 0)
                set.push_back(Reversed(Circle(e.a, e.b, e.inner1 / 2, toleranceDots)));
            return {set};
        }
        case ApertureShapeType::kMoire: {
            std::vector<LayerContours> pieces;
            const double thickness = MoireRingThickness(e), gap = MoireRingGap(e);
            // rho is the radius of the ring's centre line. Outer diameter 100, thickness 10 and
            // gap 5 give 45 and then 30: rings from 40 to 50 and from 25 to 35.
            double rho = (MoireOuterDiameter(e) - thickness) / 2;
            const int32_t rings = std::clamp(MoireRingCount(e), 0, kMaxMoireRings);
            for (int32_t i = 0; i < rings && rho > 0; ++i) {
                LayerContours ring{Circle(cx, cy, rho + thickness / 2, toleranceDots)};
                // A ring whose inner edge would reach the centre becomes a solid disc.
                if (rho - thickness / 2 > 0)
                    ring.push_back(Reversed(Circle(cx, cy, rho - thickness / 2, toleranceDots)));
                pieces.push_back(std::move(ring));
                // Without a positive step rho would not shrink, and the same or a wider ring would
                // repeat up to the limit.
                if (!(thickness + gap > 0)) break;
                rho -= thickness + gap;
            }
            for (auto& bar : MoireCrossHairs(e)) pieces.push_back({std::move(bar)});
            return pieces;
        }
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
        case ApertureShapeType::kRectangle:
            // These types give no pieces; OutlineSweep, ArcSweep and the writer's strokes draw
            // them.
            return {};
    }
    return {};
}

LayerContours ComposeMacroFlash(const std::vector<GerberShape>& primitives, double toleranceDots) {
    MvVCalcBIB::Paths result;
    MvVCalcBIB::MvVCalc engine;
    for (const GerberShape& primitive : primitives) {
        for (const LayerContours& set : ShapePieces(primitive, toleranceDots)) {
            const MvVCalcBIB::Paths clip = ToEnginePaths(set);
            if (clip.empty()) continue;
            // The engine is reloaded for each set, as the subject is the result of the step
            // before.
            engine.Clear();
            engine.AddPaths(result, MvVCalcBIB::RoleSubject, true);
            engine.AddPaths(clip, MvVCalcBIB::RoleClip, true);
            MvVCalcBIB::Paths solution;
            // The primitive is read even-odd, so a hole in its set stays open whichever way it
            // turns. An erasing primitive at the start has nothing to cut and leaves the result
            // empty.
            engine.Execute(primitive.exposureOff ? MvVCalcBIB::ClipDifference : MvVCalcBIB::ClipUnion, solution,
                           MvVCalcBIB::FillNonZero, MvVCalcBIB::FillEvenOdd);
            result.swap(solution);
        }
    }
    return FromEnginePaths(result);
}

bool CollectMacroFlash(const Tarray& list, int first, std::vector<GerberShape>& primitives) {
    primitives.clear();
    GerberShape next{};
    bool erases = false;
    for (int j = first; j < list.Count() && list.GetAt(j, &next); ++j) {
        // The first record is taken whatever its own fields say; the checks apply from the second
        // on and stop at the next object.
        if (j > first && (next.dCode != -1 || next.kind != kObjectFlash || next.regionState != kOutsideRegion)) break;
        erases = erases || next.exposureOff != 0;
        primitives.push_back(next);
    }
    return erases;
}
