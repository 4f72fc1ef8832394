// Facing edge pairs of each polygon and its holes, the least distance
// across.

#include "app/toolpath/NarrowestWidth.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Edge {
    double ax, ay, bx, by;  // from a to b
    double nx, ny;          // unit normal pointing out of the material
    double length;
    double box[4];  // minX, minY, maxX, maxY
};

// Two edges face each other when their outward normals are within this
// angle of opposite.
const double kFacingCosine = std::cos(20.0 * 3.14159265358979323846 / 180.0);

// The edges of one ring; outward: which side of the direction of travel
// the material's outside lies on.
void AddRing(const MvVCalcBIB::Path& ring, double outward, std::vector<Edge>& edges) {
    const size_t n = ring.size();
    if (n < 3) return;
    for (size_t i = 0; i < n; ++i) {
        const MvVCalcBIB::IntPoint& a = ring[i];
        const MvVCalcBIB::IntPoint& b = ring[(i + 1) % n];
        Edge edge{double(a.X), double(a.Y), double(b.X), double(b.Y), 0, 0, 0, {}};
        const double dx = edge.bx - edge.ax, dy = edge.by - edge.ay;
        edge.length = std::hypot(dx, dy);
        if (edge.length == 0) continue;
        edge.nx = outward * dy / edge.length;
        edge.ny = -outward * dx / edge.length;
        edge.box[0] = std::min(edge.ax, edge.bx);
        edge.box[1] = std::min(edge.ay, edge.by);
        edge.box[2] = std::max(edge.ax, edge.bx);
        edge.box[3] = std::max(edge.ay, edge.by);
        edges.push_back(edge);
    }
}

// A tool centred between two facing edges may stand this much closer to
// another edge (a fraction of its radius): the chords of a round outline.
constexpr double kClearanceSlack = 0.02;

double SegmentDistance(double x, double y, const Edge& e) {
    const double dx = e.bx - e.ax, dy = e.by - e.ay;
    const double t = std::clamp(((x - e.ax) * dx + (y - e.ay) * dy) / (e.length * e.length), 0.0, 1.0);
    return std::hypot(x - (e.ax + t * dx), y - (e.ay + t * dy));
}

double BoxGap(const Edge& p, const Edge& q) {
    const double gx = std::max({0.0, q.box[0] - p.box[2], p.box[0] - q.box[2]});
    const double gy = std::max({0.0, q.box[1] - p.box[3], p.box[1] - q.box[3]});
    return std::hypot(gx, gy);
}

// The least distance from p across the material to the part of q that
// lies in front of p, and where: false when q is not in front of p or not
// on p's material side.
bool Across(const Edge& p, const Edge& q, double& distance, double& mx, double& my) {
    const double ux = (p.bx - p.ax) / p.length, uy = (p.by - p.ay) / p.length;
    // q's end points along p and their depth into the material (against
    // p's outward normal).
    const double s0 = (q.ax - p.ax) * ux + (q.ay - p.ay) * uy;
    const double s1 = (q.bx - p.ax) * ux + (q.by - p.ay) * uy;
    const double d0 = -((q.ax - p.ax) * p.nx + (q.ay - p.ay) * p.ny);
    const double d1 = -((q.bx - p.ax) * p.nx + (q.by - p.ay) * p.ny);
    const double from = std::max(0.0, std::min(s0, s1)), to = std::min(p.length, std::max(s0, s1));
    if (!(to > from) || s1 == s0) return false;
    auto depthAt = [&](double s) { return d0 + (d1 - d0) * (s - s0) / (s1 - s0); };
    const double depthFrom = depthAt(from), depthTo = depthAt(to);
    distance = std::min(depthFrom, depthTo);
    if (!(distance > 0)) return false;
    // The middle of the part in front: where a tool between the two would
    // stand.
    const double s = (from + to) / 2;
    const double depth = depthAt(s);
    mx = p.ax + ux * s - p.nx * depth / 2;
    my = p.ay + uy * s - p.ny * depth / 2;
    return true;
}

}  // namespace

NarrowestWidth FindNarrowestWidth(const MvVCalcBIB::Paths& polygons) {
    NarrowestWidth result;
    // Outer rings carry the sign of the largest ring; the material lies on
    // their inner side and outside the holes, so one rule turns every edge's
    // normal outward.
    double largest = 0;
    for (const MvVCalcBIB::Path& ring : polygons) {
        const double area = MvVCalcBIB::PathArea(ring);
        if (std::fabs(area) > std::fabs(largest)) largest = area;
    }
    if (largest == 0) return result;
    const double outward = largest > 0 ? 1 : -1;
    // Holes pair with the edges of any ring whose box holds them; each ring
    // with itself.
    struct Ring {
        std::vector<Edge> edges;
        double box[4];
        bool hole;
    };
    std::vector<Ring> rings;
    for (const MvVCalcBIB::Path& ring : polygons) {
        Ring r;
        AddRing(ring, outward, r.edges);
        if (r.edges.empty()) continue;
        r.box[0] = r.box[1] = 1e300;
        r.box[2] = r.box[3] = -1e300;
        for (const Edge& e : r.edges) {
            r.box[0] = std::min(r.box[0], e.box[0]);
            r.box[1] = std::min(r.box[1], e.box[1]);
            r.box[2] = std::max(r.box[2], e.box[2]);
            r.box[3] = std::max(r.box[3], e.box[3]);
        }
        r.hole = (MvVCalcBIB::PathArea(ring) > 0) != (largest > 0);
        rings.push_back(std::move(r));
    }
    // A pair measures a narrow place only when the round tool of that width
    // fits between them: its centre, half way across, stands that far from
    // every edge.  Two edges that face each other across the end of a pad,
    // where its outline turns, span a short way, not a narrow place.
    auto clearance = [](double x, double y, const std::vector<Edge>& a, const std::vector<Edge>& b) {
        double least = 1e300;
        for (const std::vector<Edge>* edges : {&a, &b})
            for (const Edge& e : *edges) least = std::min(least, SegmentDistance(x, y, e));
        return least;
    };
    auto consider = [&](const std::vector<Edge>& first, const std::vector<Edge>& second) {
        for (const Edge& p : first)
            for (const Edge& q : second) {
                if (p.nx * q.nx + p.ny * q.ny > -kFacingCosine) continue;
                if (result.found && BoxGap(p, q) >= result.width) continue;
                double distance = 0, mx = 0, my = 0;
                if (!Across(p, q, distance, mx, my)) continue;
                double back = 0, bx = 0, by = 0;
                if (!Across(q, p, back, bx, by)) continue;
                if (result.found && distance >= result.width) continue;
                if (clearance(mx, my, first, second) < distance / 2 * (1 - kClearanceSlack)) continue;
                if (!result.found || distance < result.width) {
                    result.found = true;
                    result.width = distance;
                    result.x = mx;
                    result.y = my;
                }
            }
    };
    for (const Ring& ring : rings) consider(ring.edges, ring.edges);
    for (const Ring& hole : rings) {
        if (!hole.hole) continue;
        for (const Ring& outer : rings) {
            if (&outer == &hole) continue;
            if (outer.box[0] > hole.box[0] || outer.box[1] > hole.box[1] || outer.box[2] < hole.box[2] ||
                outer.box[3] < hole.box[3])
                continue;
            consider(hole.edges, outer.edges);
        }
    }
    return result;
}
