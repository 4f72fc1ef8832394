/*
 * Turns drawing entities into flat point outlines, counts how many other outlines hold each one,
 * and orders them so that containers come before their contents. DxfEntityOutlines builds one
 * outline per entity slot through DxfBuildOutline, DxfNestOutlines then raises the depths in
 * place, and DxfWritingOrder reads those depths, so the three run in that order. Entity indices
 * tie the steps together: an outline stays at its entity's index, and the members list refers to
 * it by that index.
 */
#include "app/importers/DxfNesting.h"

#include <algorithm>
#include <cmath>

#include "app/core/SmallRoutines.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The included angle of an arc from its chord, as the preview measures it.
double IncludedAngle(double chord, double radius, bool large) {
    double angle = 0;
    if (radius > 0) {
        const double c = 1 - chord * chord / (2 * radius * radius);
        // Rounding can push c just past -1 when the chord is a diameter, and acos would then
        // return NaN.
        angle = c > 0.9999999999999 ? 0 : c < -0.999999999999 ? kPi : std::acos(c);
    }
    return large ? 2 * kPi - angle : angle;
}

// Squared distance of a point from the segment a-b.
double SegmentDistance2(double px, double py, double ax, double ay, double bx, double by) {
    const double dx = bx - ax, dy = by - ay;
    const double len2 = dx * dx + dy * dy;
    // A segment of zero length has no direction, so t = 0 measures the distance to a.
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return ex * ex + ey * ey;
}

// Starting j at the last point includes the closing edge from last to first. The tolerance comes
// in squared, to match SegmentDistance2.
bool OnBoundary(const DxfOutline& a, float x, float y, double tolerance2) {
    const int n = static_cast<int>(a.xy.size() / 2);
    for (int i = 0, j = n - 1; i < n; j = i++)
        if (SegmentDistance2(x, y, a.xy[2 * j], a.xy[2 * j + 1], a.xy[2 * i], a.xy[2 * i + 1]) <= tolerance2)
            return true;
    return false;
}

bool BoxInside(const DxfOutline& inner, const DxfOutline& outer) {
    return inner.minX >= outer.minX && inner.maxX <= outer.maxX && inner.minY >= outer.minY &&
           inner.maxY <= outer.maxY;
}

// Inner lies wholly inside outer: its first point strictly inside, and no
// point outside (points on the boundary count as inside).
bool WhollyInside(const DxfOutline& inner, const DxfOutline& outer) {
    // The cheap box test spares most pairs the walk over the points. Both outlines must hold at
    // least one point, since inner.xy[0] is read next.
    if (!BoxInside(inner, outer)) return false;
    const int n = static_cast<int>(outer.xy.size() / 2);
    if (!PointInFloatPolygon(outer.xy.data(), n, inner.xy[0], inner.xy[1])) return false;
    const double size = std::max(outer.maxX - outer.minX, outer.maxY - outer.minY);
    // Scales with the outer outline: a size of 100 allows 0.0001 off the edge. The floor keeps the
    // tolerance above zero for tiny outlines.
    const double tolerance = std::max(1e-6 * size, 1e-9);
    for (size_t i = 2; i + 1 < inner.xy.size(); i += 2)
        if (!PointInFloatPolygon(outer.xy.data(), n, inner.xy[i], inner.xy[i + 1]) &&
            !OnBoundary(outer, inner.xy[i], inner.xy[i + 1], tolerance * tolerance))
            return false;
    return true;
}

}  // namespace

bool DxfOnLayer(const DxfPrimitive& p, const DxfLayerTable& layers) { return layers.count(p.layer) != 0; }

bool DxfIsHole(const DxfPrimitive& p, const DxfHoleTable& drill, const DxfHoleTable& countersink) {
    if (p.kind != DxfKind::Circle) return false;
    // The layer is part of the key, so a radius listed for one layer does not make a hole on
    // another.
    const DxfHoleKey key{p.layer, DxfRadiusKey(p.radius)};
    return drill.count(key) != 0 || countersink.count(key) != 0;
}

DxfOutline DxfBuildOutline(const DxfEntity& entity, const DxfLayerTable& layers, const DxfHoleTable& drill,
                           const DxfHoleTable& countersink, const DxfOutlineOptions& options) {
    DxfOutline out;
    // A cap in floats, not points: three primitives with sampled arcs give 2 * (12 + 518) = 1060
    // floats, or 530 points. Points past the cap are dropped by add without notice.
    const size_t room = 2 * ((options.sampleArcs ? 4 : 2) * entity.primitives.size() + (options.sampleArcs ? 518 : 516));
    auto add = [&](const DxfPoint& p) {
        if (out.xy.size() + 2 > room) return;
        out.xy.push_back(static_cast<float>(p.x));
        out.xy.push_back(static_cast<float>(p.y));
    };
    auto left = [&] { return static_cast<int>((room - out.xy.size()) / 2); };
    for (const DxfPrimitive& p : entity.primitives) {
        if (!DxfOnLayer(p, layers)) continue;
        if (p.kind == DxfKind::Vertex) {
            add(DXF_CClass::TransformPoint(p.p, entity.placement));
        } else if (p.kind == DxfKind::Arc) {
            const DxfPoint s = DXF_CClass::StartOf(p, entity.placement);
            const DxfPoint e = DXF_CClass::EndOf(p, entity.placement);
            add(s);
            if (!options.sampleArcs) {
                add(e);
                continue;
            }
            const DxfPoint c = DXF_CClass::TransformPoint(p.p, entity.placement);
            // The mean of both end distances, so the sampled points stay close to both ends when
            // these differ slightly.
            const double r = (std::hypot(s.x - c.x, s.y - c.y) + std::hypot(e.x - c.x, e.y - c.y)) / 2;
            const double angle = IncludedAngle(std::hypot(e.x - s.x, e.y - s.y), r, p.largeArc);
            // Radius 50 at scale 1 gives 10 + 10 = 20 steps, hence 19 points between the ends. The
            // 1.0e6 limit keeps the cast within int range.
            int steps = static_cast<int>(std::min(1.0e6, std::floor(r * options.arcScale * 0.2 + 0.5))) + 10;
            // With little room left this falls to 1, and the loop below adds nothing.
            steps = std::max(1, std::min({steps, 64, left() - 4}));
            const double a0 = std::atan2(s.y - c.y, s.x - c.x);
            const double sweep = p.ccw ? angle : -angle;
            for (int k = 1; k < steps; ++k) {
                const double a = a0 + sweep * k / steps;
                add({c.x + r * std::cos(a), c.y + r * std::sin(a), 0});
            }
            add(e);
        } else if (!DxfIsHole(p, drill, countersink)) {
            const DxfPoint c = DXF_CClass::TransformPoint(p.p, entity.placement);
            // The count ignores arcScale and sampleArcs. The start point is not repeated, because
            // the boundary tests close the outline themselves.
            const int count = std::max(1, std::min(64, left()));
            for (int k = 0; k < count; ++k) {
                const double a = 2 * kPi * k / count;
                add({c.x + p.radius * std::cos(a), c.y + p.radius * std::sin(a), 0});
            }
        }
    }
    // The box starts from the first point, as the default zeros would stretch it to the origin.
    if (!out.Empty()) {
        out.minX = out.maxX = out.xy[0];
        out.minY = out.maxY = out.xy[1];
        for (size_t i = 0; i + 1 < out.xy.size(); i += 2) {
            out.minX = std::min(out.minX, out.xy[i]);
            out.maxX = std::max(out.maxX, out.xy[i]);
            out.minY = std::min(out.minY, out.xy[i + 1]);
            out.maxY = std::max(out.maxY, out.xy[i + 1]);
        }
    }
    return out;
}

std::vector<DxfOutline> DxfEntityOutlines(const std::vector<DxfEntity>& entities, bool openToo,
                                          const DxfLayerTable& layers, const DxfHoleTable& drill,
                                          const DxfHoleTable& countersink, const DxfOutlineOptions& options,
                                          std::vector<int>& members, size_t& points) {
    // Skipped entities keep an empty outline, so indices still match; DxfNestOutlines passes over
    // these.
    std::vector<DxfOutline> outlines(entities.size());
    members.clear();
    points = 0;
    for (size_t i = 0; i < entities.size(); ++i) {
        if (!openToo && !entities[i].closed) continue;
        members.push_back(static_cast<int>(i));
        outlines[i] = DxfBuildOutline(entities[i], layers, drill, countersink, options);
        points += outlines[i].xy.size() / 2;
    }
    return outlines;
}

// Each outline's depth grows by one for every outline found to hold it: squares 100, 60 and 20
// wide around one centre get 0, 1 and 2, and 2 is returned. Depths are added to, not reset, so
// they must start at zero.
int DxfNestOutlines(std::vector<DxfOutline>& outlines, bool bothWays) {
    // Candidates by their left edge, so each outline meets only the ones
    // whose boxes can hold it or be held by it.
    std::vector<int> byLeft;
    for (int i = 0; i < static_cast<int>(outlines.size()); ++i)
        if (!outlines[static_cast<size_t>(i)].Empty()) byLeft.push_back(i);
    std::sort(byLeft.begin(), byLeft.end(), [&](int a, int b) {
        return outlines[static_cast<size_t>(a)].minX < outlines[static_cast<size_t>(b)].minX;
    });
    int deepest = 0;
    for (size_t u = 0; u < byLeft.size(); ++u) {
        const DxfOutline& outer = outlines[static_cast<size_t>(byLeft[u])];
        for (size_t v = u + 1; v < byLeft.size(); ++v) {
            DxfOutline& other = outlines[static_cast<size_t>(byLeft[v])];
            // Everything after this one starts at least as far right, so no later box can meet
            // outer either.
            if (other.minX > outer.maxX) break;
            // Equal left edges: either may hold the other.
            const int a = std::min(byLeft[u], byLeft[v]), b = std::max(byLeft[u], byLeft[v]);
            DxfOutline& A = outlines[static_cast<size_t>(a)];
            DxfOutline& B = outlines[static_cast<size_t>(b)];
            // The later entity is tried inside the earlier one first, and a pair raises at most
            // one depth, so two matching outlines cannot each count as inside the other.
            if (WhollyInside(B, A))
                deepest = std::max(deepest, ++B.depth);
            else if (bothWays && WhollyInside(A, B))
                deepest = std::max(deepest, ++A.depth);
        }
    }
    return deepest;
}

std::vector<int> DxfWritingOrder(const std::vector<DxfOutline>& outlines, const std::vector<int>& members) {
    // The stable sort keeps this reversed order within a depth: members 0, 1, 2, 3 with depths 0,
    // 1, 0, 1 come out as 2, 0, 3, 1.
    std::vector<int> order(members.rbegin(), members.rend());
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return outlines[static_cast<size_t>(a)].depth < outlines[static_cast<size_t>(b)].depth;
    });
    return order;
}
