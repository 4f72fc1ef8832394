// Outline normalisation and the floating-point geometry of the evaluation.

#include "app/stencil/ContourGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace StencilReport {

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;

// Starting value for the searches for a least value, so the first finite distance, extent or area
// that is smaller replaces it.
constexpr double kLargest = std::numeric_limits<double>::max();
// Each level halves the segment, so at depth 20 a piece is about a millionth of the original edge.
// A stretch still undecided there counts as not following.
constexpr int kMaxFollowDepth = 20;

// Cancellation is polled every 256 steps of an inner loop.
inline void PollCancelled(size_t step) {
    // Step 0 polls too, so a loop that passes its index from 0 checks for cancellation on entry,
    // even when it is short.
    if (step % 256 == 0) ThrowIfCancelled();
}

// The box of segment a-b grown by tol holds p.
bool GrownBoxHolds(const Point& a, const Point& b, double tol, const Point& p) {
    // A cheap filter ahead of DistanceToSegment: a point within tol of the segment is also inside
    // this box, so the filter only spares work and does not change the answer.
    return p.X >= std::min(a.X, b.X) - tol && p.X <= std::max(a.X, b.X) + tol && p.Y >= std::min(a.Y, b.Y) - tol &&
           p.Y <= std::max(a.Y, b.Y) + tol;
}

int Sign(double value) {
    return (value > 0) - (value < 0);
}

// Whether two edges of the closed outline that share no vertex by position
// in the ring (edge i and i + 1, and the last and the first, do) cross or
// touch.  Edges are swept by their least X, so only edges whose X ranges
// overlap are compared: the answer of the scan over every pair, in about
// n log n for the outlines of apertures.
bool HasSelfContact(const Path& path, double scale) {
    std::vector<Point> points;
    PathToPoints(path, scale, points);
    const size_t n = points.size();
    struct Edge {
        double minX, maxX, minY, maxY;
        size_t index;
    };
    // Each entry keeps the index of its start vertex, because sorting destroys the ring order that
    // the neighbour test below relies on.
    std::vector<Edge> edges(n);
    for (size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[(i + 1) % n];
        edges[i] = {std::min(a.X, b.X), std::max(a.X, b.X), std::min(a.Y, b.Y), std::max(a.Y, b.Y), i};
    }
    // Ties on minX are settled by index, which gives one fixed order for a given outline.
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.minX < b.minX || (a.minX == b.minX && a.index < b.index); });
    std::vector<const Edge*> active;
    size_t step = 0;
    for (const Edge& e : edges) {
        // Compacts the active list in place. Later edges start at the same X or further right, so
        // an edge that ends left of e.minX can meet none of them and is dropped for good.
        size_t kept = 0;
        for (const Edge* other : active)
            if (other->maxX >= e.minX) active[kept++] = other;
        active.resize(kept);
        for (const Edge* other : active) {
            PollCancelled(++step);
            // Only strictly separate Y ranges are skipped. Ranges that share a single value go on
            // to the exact test, since the edges may touch there.
            if (other->minY > e.maxY || other->maxY < e.minY) continue;
            // Putting the smaller index first lets one test recognise neighbours, and since i < j
            // <= n - 1, points[i + 1] needs no wrap while j + 1 does. With n = 4, edges 0 and 3
            // are neighbours through the closing vertex.
            const size_t i = std::min(e.index, other->index), j = std::max(e.index, other->index);
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;
            if (SegmentsTouch(points[i], points[i + 1], points[j], points[(j + 1) % n], 0)) return true;
        }
        active.push_back(&e);
    }
    return false;
}

}  // namespace

// Shoelace sum over the implicitly closed ring, positive when it runs counter-clockwise. For
// (0,0), (10,0), (10,10), (0,10) the terms are 0, 100, 100 and 0, so the area is 100. Fewer than
// three vertices give 0.
long double PathArea(const Path& path) {
    const size_t n = path.size();
    if (n < 3) return 0;
    // Coordinates are taken relative to the first vertex. This keeps the products small for an
    // outline far from the origin, where large terms would cancel and lose digits.
    const long double x0 = path[0].X, y0 = path[0].Y;
    long double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const IntPoint& p = path[i];
        const IntPoint& q = path[(i + 1) % n];
        sum += (p.X - x0) * (q.Y - y0) - (p.Y - y0) * (q.X - x0);
    }
    return sum / 2;
}

Point ToPoint(const IntPoint& point, double scale) {
    return {point.X / scale, point.Y / scale};
}

void PathToPoints(const Path& path, double scale, std::vector<Point>& points) {
    points.clear();
    points.reserve(path.size());
    for (const IntPoint& p : path) points.push_back(ToPoint(p, scale));
}

// Twice the signed area of triangle a, b, c: positive when c lies left of the line from a to b,
// zero when the three are collinear. For (0,0), (2,0), (1,1) it is 2.
double Cross(const Point& a, const Point& b, const Point& c) {
    return (b.X - a.X) * (c.Y - a.Y) - (b.Y - a.Y) * (c.X - a.X);
}

double Distance(const Point& a, const Point& b) {
    const double dx = a.X - b.X;
    const double dy = a.Y - b.Y;
    return std::sqrt(dx * dx + dy * dy);
}

double DistanceToSegment(const Point& p, const Point& a, const Point& b, Point* nearest) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double length2 = dx * dx + dy * dy;
    // t is the position of the perpendicular foot along a-b, 0 at a and 1 at b. A segment of zero
    // length has no direction, so t stays 0 and the distance is the one to a.
    double t = length2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / length2 : 0.0;
    // Clamping moves the foot to the nearer end when the perpendicular misses the segment. The
    // negated comparison also turns a NaN into 0.
    if (!(t >= 0)) t = 0;
    if (t > 1) t = 1;
    const Point foot{a.X + t * dx, a.Y + t * dy};
    if (nearest) *nearest = foot;
    return Distance(p, foot);
}

// Scans every edge, the closing one included. On equal distances the earlier edge wins, and an
// empty polygon yields (0, 0), so callers need a polygon with vertices.
Point ClosestBoundaryPoint(const Point& p, const std::vector<Point>& polygon) {
    double best = kLargest;
    Point bestPoint{0, 0};
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        PollCancelled(i);
        Point foot;
        const double d = DistanceToSegment(p, polygon[i], polygon[(i + 1) % n], &foot);
        if (d < best) {
            best = d;
            bestPoint = foot;
        }
    }
    return bestPoint;
}

bool SegmentsTouch(const Point& p1, const Point& p2, const Point& q1, const Point& q2, double tol) {
    // Boxes further apart than tol on either axis rule out contact before any cross product is
    // computed.
    if (std::min(q1.X, q2.X) > std::max(p1.X, p2.X) + tol || std::min(p1.X, p2.X) > std::max(q1.X, q2.X) + tol ||
        std::min(q1.Y, q2.Y) > std::max(p1.Y, p2.Y) + tol || std::min(p1.Y, p2.Y) > std::max(q1.Y, q2.Y) + tol)
        return false;
    const int d1 = Sign(Cross(p1, p2, q1)), d2 = Sign(Cross(p1, p2, q2));
    const int d3 = Sign(Cross(q1, q2, p1)), d4 = Sign(Cross(q1, q2, p2));
    // A proper crossing has the ends of each segment strictly on opposite sides of the other. A
    // zero sign, from an end on the line or collinear segments, is left to the distance tests.
    if (d1 * d2 < 0 && d3 * d4 < 0) return true;
    // When two segments do not cross, their least distance is reached at one of the four ends, so
    // these four tests are enough.
    return DistanceToSegment(p1, q1, q2) <= tol || DistanceToSegment(p2, q1, q2) <= tol ||
           DistanceToSegment(q1, p1, p2) <= tol || DistanceToSegment(q2, p1, p2) <= tol;
}

// Tests whether the whole of a-b stays within tol of the outline by halving it until each piece
// lies along one edge. If the outline has a vertex at 3 on a straight run from 0 to 8, the pieces
// 0-2, 2-3, 3-4 and 4-8 each match an edge. BoundaryWithin checks the end points first.
bool SegmentFollowsBoundary(const Point& a, const Point& b, const std::vector<Point>& polygon, double tol, int depth) {
    ThrowIfCancelled();
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; ++i) {
        PollCancelled(i);
        const Point& e1 = polygon[i];
        const Point& e2 = polygon[(i + 1) % n];
        // The points within tol of one edge form a convex region, so when both ends are in it the
        // whole segment is. Ends near two different edges prove nothing about the middle.
        if (GrownBoxHolds(e1, e2, tol, a) && GrownBoxHolds(e1, e2, tol, b) && DistanceToSegment(a, e1, e2) <= tol &&
            DistanceToSegment(b, e1, e2) <= tol)
            return true;
    }
    const Point m{(a.X + b.X) / 2, (a.Y + b.Y) / 2};
    const Point c = ClosestBoundaryPoint(m, polygon);
    // A midpoint off the outline settles the answer at once. Otherwise both halves must pass, each
    // with its own search for a matching edge.
    if (Distance(m, c) > tol || depth >= kMaxFollowDepth) return false;
    return SegmentFollowsBoundary(a, m, polygon, tol, depth + 1) &&
           SegmentFollowsBoundary(m, b, polygon, tol, depth + 1);
}

// One-way test that s stays within tol of t. The vertices go first because they are cheap and
// reject most mismatches before the recursive edge test. An empty s passes, and a non-empty s
// against an empty t fails.
bool BoundaryWithin(const std::vector<Point>& s, const std::vector<Point>& t, double tol) {
    const size_t n = t.size();
    for (const Point& p : s) {
        bool near = false;
        for (size_t i = 0; i < n && !near; ++i) {
            PollCancelled(i);
            const Point& e1 = t[i];
            const Point& e2 = t[(i + 1) % n];
            near = GrownBoxHolds(e1, e2, tol, p) && DistanceToSegment(p, e1, e2) <= tol;
        }
        if (!near) return false;
    }
    // Vertices close to t are not enough, since an edge between two of them can cut across a notch
    // or corner of t.
    for (size_t j = 0; j < s.size(); ++j)
        if (!SegmentFollowsBoundary(s[j], s[(j + 1) % s.size()], t, tol, 0)) return false;
    return true;
}

// Both directions are needed: an outline that follows only part of the other passes one way and
// fails the other.
bool ContoursCoincide(const Path& a, const Path& b, double scale, double tol) {
    std::vector<Point> pa, pb;
    PathToPoints(a, scale, pa);
    PathToPoints(b, scale, pb);
    return BoundaryWithin(pa, pb, tol) && BoundaryWithin(pb, pa, tol);
}

// Turns counter-clockwise about the origin first and shifts afterwards. The point (1, 0) with a
// quarter turn and a shift of (5, 0) lands on (5, 1).
Point RotateTranslate(double x, double y, double angle, double tx, double ty) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    return {x * c - y * s + tx, x * s + y * c + ty};
}

// Boxes are stored as least X, least Y, greatest X, greatest Y. Shared edges count as contained.
bool BoxContains(const double outer[4], const double inner[4]) {
    return outer[0] <= inner[0] && outer[2] >= inner[2] && outer[1] <= inner[1] && outer[3] >= inner[3];
}

bool ContoursTouch(const Contour& c1, const Contour& c2, const Settings& settings) {
    // Outer and inner name the loops, not nesting. The outline with more vertices drives the outer
    // loop, where each edge can be skipped by the other's box before the inner loop starts.
    const bool firstOuter = c1.path.size() > c2.path.size();
    const Contour& outer = firstOuter ? c1 : c2;
    const Contour& inner = firstOuter ? c2 : c1;
    const double tol = settings.nestingTolerance;
    std::vector<Point> po, pi;
    PathToPoints(outer.path, settings.scale, po);
    PathToPoints(inner.path, settings.scale, pi);
    const size_t n = po.size(), m = pi.size();
    for (size_t i = 0; i < n; ++i) {
        ThrowIfCancelled();
        const Point& a = po[i];
        const Point& b = po[(i + 1) % n];
        if (std::min(a.X, b.X) - tol > inner.bounds[2] || std::max(a.X, b.X) + tol < inner.bounds[0] ||
            std::min(a.Y, b.Y) - tol > inner.bounds[3] || std::max(a.Y, b.Y) + tol < inner.bounds[1])
            continue;
        for (size_t j = 0; j < m; ++j) {
            PollCancelled(j);
            if (SegmentsTouch(a, b, pi[j], pi[(j + 1) % m], tol)) return true;
        }
    }
    return false;
}

// Builds the hull by a monotone chain, then tries a rectangle flush with each hull edge, as a
// minimum-area rectangle has a side on one. Without hull edges minWidth stays at kLargest and the
// rectangle fields are left as they were.
void FitMinimumAreaRectangle(Contour& contour, double scale, bool plainCompare) {
    ThrowIfCancelled();
    std::vector<Point> points;
    PathToPoints(contour.path, scale, points);
    // The chain needs the points by X and then Y: the forward pass builds the lower side, the
    // backward pass the upper. Popping on a cross product of 0 also removes duplicates and
    // collinear points.
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return a.X < b.X || (a.X == b.X && a.Y < b.Y); });
    std::vector<Point> hull;
    hull.reserve(points.size() + 1);
    for (size_t i = 0; i < points.size(); ++i) {
        PollCancelled(i);
        while (hull.size() >= 2 && Cross(hull[hull.size() - 2], hull.back(), points[i]) <= 0) hull.pop_back();
        hull.push_back(points[i]);
    }
    // Protects the finished lower chain: the upper pass may pop only points it has added itself.
    const size_t lower = hull.size() + 1;
    for (size_t k = points.size(); k-- > 1;) {
        const size_t i = k - 1;
        PollCancelled(i);
        while (hull.size() >= lower && Cross(hull[hull.size() - 2], hull.back(), points[i]) <= 0) hull.pop_back();
        hull.push_back(points[i]);
    }
    // The backward pass ends on the starting point again, and the hull is implicitly closed, so
    // the repeat goes.
    if (!hull.empty()) hull.pop_back();

    contour.minWidth = kLargest;
    double bestArea = kLargest;
    const size_t m = hull.size();
    // Extents along and across each hull edge.  A large hull is walked by
    // rotating calipers: the extreme points move forward around the hull
    // as the edge turns, so each edge costs a few steps, not a pass.
    const bool calipers = m > 64;
    // The maximum keeps the modulo off zero when the hull is empty. The three indices persist
    // across edges, which is what makes the calipers cheap.
    size_t far = 1 % std::max<size_t>(m, 1), ahead = far, behind = 0;
    for (size_t k = 0; k < m; ++k) {
        ThrowIfCancelled();
        const Point& origin = hull[k];
        const Point& next = hull[(k + 1) % m];
        const double theta = std::atan2(next.Y - origin.Y, next.X - origin.X);
        // Rotating by -theta lays the edge on the positive X axis with its start at 0. The hull
        // runs counter-clockwise, so its other points have across values of zero or more, apart
        // from rounding.
        const double c = std::cos(-theta), s = std::sin(-theta);
        auto along = [&](size_t i) { return c * (hull[i].X - origin.X) - s * (hull[i].Y - origin.Y); };
        auto across = [&](size_t i) { return s * (hull[i].X - origin.X) + c * (hull[i].Y - origin.Y); };
        double minX = kLargest, maxX = -kLargest, minY = kLargest, maxY = -kLargest;
        if (calipers) {
            auto advance = [&](size_t& i, auto value, bool up) {
                // Equal values move on, so an edge parallel to the base does not stop the walk
                // early. The cap of m steps ends it if all values tie.
                for (size_t steps = 0; steps < m; ++steps) {
                    const size_t j = (i + 1) % m;
                    if (up ? value(j) >= value(i) : value(j) <= value(i))
                        i = j;
                    else
                        break;
                }
            };
            // The first edge has no earlier positions to continue from: far climbs to the top,
            // ahead climbs from the edge's end, and behind descends from far.
            if (k == 0) {
                advance(far, across, true);
                ahead = k + 1;
                advance(ahead, along, true);
                behind = far;
                advance(behind, along, false);
            } else {
                advance(far, across, true);
                advance(ahead, along, true);
                advance(behind, along, false);
            }
            // The edge's start has the value 0 along and across, so neither minimum may lie above
            // 0.
            minX = std::min(0.0, along(behind));
            maxX = along(ahead);
            minY = std::min(0.0, across((k + 1) % m));
            maxY = across(far);
        } else {
            for (size_t i = 0; i < m; ++i) {
                PollCancelled(i);
                const double x = along(i), y = across(i);
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
        const double w = maxX - minX, h = maxY - minY;
        contour.minWidth = std::min(contour.minWidth, h);
        // Equal candidates, such as the four sides of a square, differ only by rounding. The
        // margin keeps the first of them, so the angle does not depend on that noise.
        if (plainCompare ? w * h < bestArea : w * h < bestArea - 1e-12) {
            bestArea = w * h;
            contour.rectLength = std::max(w, h);
            contour.rectWidth = std::min(w, h);
            // Turning by rectAngle brings the long side parallel to X. With theta 0, w 2 and h 5
            // the long side runs across the edge, so a quarter turn is added.
            contour.rectAngle = -theta + (w < h ? M_PI / 2 : 0.0);
        }
    }
}

// The steps build on each other: cleaning, contact test, simplification and orientation must
// precede the measures. Every rejection returns before area is assigned, though bounds and path
// may already have changed.
bool NormalizeContour(Contour& contour, const Settings& settings, std::string& diagnostic) {
    ThrowIfCancelled();
    const Path& input = contour.inputPath;
    const double scale = settings.scale;
    if (input.empty()) {
        diagnostic = "Empty contour.";
        return false;
    }
    const Point first = ToPoint(input[0], scale);
    double* bounds = contour.bounds;
    bounds[0] = bounds[2] = first.X;
    bounds[1] = bounds[3] = first.Y;
    for (const IntPoint& ip : input) {
        const Point p = ToPoint(ip, scale);
        bounds[0] = std::min(bounds[0], p.X);
        bounds[1] = std::min(bounds[1], p.Y);
        bounds[2] = std::max(bounds[2], p.X);
        bounds[3] = std::max(bounds[3], p.Y);
    }

    Path& path = contour.path;
    path.clear();
    path.reserve(input.size());
    for (const IntPoint& p : input)
        if (path.empty() || !(p == path.back())) path.push_back(p);
    // The ring closes implicitly, so a repeated first vertex is dropped. One pop is enough,
    // because consecutive duplicates are already gone.
    if (path.size() > 1 && path.back() == path.front()) path.pop_back();
    if (path.size() < 3) {
        diagnostic = "Fewer than three distinct vertices.";
        return false;
    }

    // The distance applies to integer coordinates, so 1.0 means 1 / scale mm.
    MvVCalcBIB::CleanPolygonInPlace(path, 1.0);

    // Tested before simplification, whose result no longer shows the contact. The path itself
    // stays unchanged until the comparison below is done.
    const bool contact = HasSelfContact(path, scale);

    MvVCalcBIB::Paths simple;
    MvVCalcBIB::SimplifyPolygon(path, simple, MvVCalcBIB::FillNonZero);
    ThrowIfCancelled();
    if (simple.size() != 1 || simple[0].size() < 3) {
        diagnostic = "Contour does not describe one simple aperture.";
        return false;
    }
    // Simplification may have altered the shape where the outline met itself. That is accepted
    // only if both boundaries agree within normTolerance in both directions.
    if (contact) {
        if (!ContoursCoincide(path, simple[0], scale, settings.normTolerance)) {
            diagnostic = "Self-intersection/contact exceeds the native normalization tolerance.";
            return false;
        }
        contour.notes = "Native Clean/Simplify normalizes a sub-tolerance boundary contact; original input retained. ";
    }
    path = std::move(simple[0]);
    if (!MvVCalcBIB::Orientation(path)) MvVCalcBIB::ReversePath(path);

    const long double a = StencilReport::PathArea(path);
    if (!(a > 0)) {
        diagnostic = "Zero-area contour.";
        return false;
    }
    // Dividing twice by scale converts square units to mm²: at scale 1000 an area of 1,000,000
    // units becomes 1 mm².
    contour.area = static_cast<double>(a / scale / scale);

    const size_t n = path.size();
    double perimeter = 0;
    for (size_t i = 0; i < n; ++i) perimeter += Distance(ToPoint(path[i], scale), ToPoint(path[(i + 1) % n], scale));
    contour.perimeter = perimeter;

    // Sums the triangles from the first vertex, each weighted by its signed area. For the 10 by 10
    // square sx is 3000 and a is 100, so the centroid lies 3000 / 600 = 5 from x0. The a > 0 check
    // above keeps the divisor from being zero.
    const long double x0 = path[0].X, y0 = path[0].Y;
    long double sx = 0, sy = 0;
    for (size_t i = 0; i < n; ++i) {
        const long double ux = path[i].X - x0, uy = path[i].Y - y0;
        const long double vx = path[(i + 1) % n].X - x0, vy = path[(i + 1) % n].Y - y0;
        const long double c = ux * vy - uy * vx;
        sx += c * (ux + vx);
        sy += c * (uy + vy);
    }
    contour.centroid = {static_cast<double>((x0 + sx / (6 * a)) / scale),
                        static_cast<double>((y0 + sy / (6 * a)) / scale)};

    // Needs the centroid from the step above. The edges are straight, so the farthest point of the
    // outline is a vertex.
    contour.maxRadius = 0;
    for (const IntPoint& p : path)
        contour.maxRadius = std::max(contour.maxRadius, Distance(contour.centroid, ToPoint(p, scale)));

    FitMinimumAreaRectangle(contour, scale, false);
    return true;
}

}  // namespace StencilReport
