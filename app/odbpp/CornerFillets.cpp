/*
 * Turns cornered polygons into integer outlines with rounded corners, and merges outlines into
 * their union. FilletPolygon first measures every corner and checks that neighbouring arcs fit on
 * their shared edge, and only then writes points. RoundedRectangleContour feeds it four corners
 * with equal radii.
 */
#include "app/odbpp/CornerFillets.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kFoldBackLimit = std::numbers::pi - 1e-9;
constexpr double kShortestEdge = 1e-12;
constexpr double kFitSlack = 1e-10;

}  // namespace

bool FilletPolygon(const std::vector<ODB_StencilPoint>& corners, const std::vector<double>& radii, Path& path,
                   bool allowTouching) {
    const size_t n = corners.size();
    if (n < 3 || radii.size() != n) return false;
    std::vector<double> turn(n), tangent(n), edge(n);
    for (size_t i = 0; i < n; ++i) {
        const ODB_StencilPoint& p = corners[(i + n - 1) % n];
        const ODB_StencilPoint& c = corners[i];
        const ODB_StencilPoint& q = corners[(i + 1) % n];
        const double d1x = c.x - p.x, d1y = c.y - p.y, d2x = q.x - c.x, d2y = q.y - c.y;
        if (std::hypot(d1x, d1y) < kShortestEdge || std::hypot(d2x, d2y) < kShortestEdge) return false;
        if (radii[i] < 0 || std::isnan(radii[i])) return false;
        // The signed angle between the incoming and outgoing edge, from cross and dot product:
        // positive for a left turn, near pi in size when the path folds back.
        turn[i] = std::atan2(d1x * d2y - d1y * d2x, d1x * d2x + d1y * d2y);
        if (std::fabs(turn[i]) > kFoldBackLimit) return false;
        // How far from the corner the arc touches each edge. For a square corner tan(45°) is 1, so
        // the distance equals the radius.
        tangent[i] = std::tan(std::fabs(turn[i]) / 2) * radii[i];
        edge[i] = std::hypot(d2x, d2y);
    }
    for (size_t i = 0; i < n; ++i) {
        const size_t q = (i + 1) % n;
        // An edge of length 1 between two square corners of radius 0.5 needs exactly 1: it fits,
        // but passes only when touching is allowed.
        if (edge[i] + kFitSlack < tangent[i] + tangent[q]) return false;
        if (!allowTouching && tangent[i] > 0 && tangent[q] > 0 && edge[i] - kFitSlack <= tangent[i] + tangent[q])
            return false;
    }
    path.clear();
    for (size_t i = 0; i < n; ++i) {
        const ODB_StencilPoint& c = corners[i];
        if (radii[i] <= 0 || std::fabs(turn[i]) < 1e-9) {
            if (!AppendOutlinePoint(path, c.x, c.y)) return false;
            continue;
        }
        const size_t p = (i + n - 1) % n;
        // edge[p] is the length of the edge arriving at this corner, as edge[i] holds the one
        // leaving it.
        const double ux = (c.x - corners[p].x) / edge[p], uy = (c.y - corners[p].y) / edge[p];
        const double sx = c.x - tangent[i] * ux, sy = c.y - tangent[i] * uy;
        const double sigma = turn[i] > 0 ? 1.0 : -1.0;
        // The centre lies one radius from the tangent point, to the left of the incoming edge for
        // a left turn and to the right otherwise.
        const double centreX = sx - sigma * uy * radii[i], centreY = sy + sigma * ux * radii[i];
        const double start = std::atan2(sy - centreY, sx - centreX);
        if (!AppendArcPoints(path, centreX, centreY, radii[i], radii[i], start, turn[i])) return false;
    }
    // Rounding to integers can make the ends meet, and the outline closes implicitly.
    if (path.size() >= 2 && path.back() == path.front()) path.pop_back();
    return path.size() >= 3;
}

bool RoundedRectangleContour(Paths& list, double cx, double cy, double width, double height, double radius) {
    if (!(width > 0) || !(height > 0) || !(radius >= 0) || radius > width / 2 + kFitSlack ||
        radius > height / 2 + kFitSlack)
        return false;
    const std::vector<ODB_StencilPoint> corners = {{cx - width / 2, cy - height / 2},
                                                   {cx + width / 2, cy - height / 2},
                                                   {cx + width / 2, cy + height / 2},
                                                   {cx - width / 2, cy + height / 2}};
    Path path;
    // Touching must be allowed here, because a radius of half a side leaves no straight piece.
    if (!FilletPolygon(corners, std::vector<double>(4, radius), path, true)) return false;
    list.push_back(std::move(path));
    return true;
}

bool UnionOutlines(const Paths& list, Paths& result) {
    MvVCalcBIB::MvVCalc clipper(0);
    clipper.AddPaths(list, MvVCalcBIB::RoleSubject, true);
    if (!clipper.Execute(MvVCalcBIB::ClipUnion, result, MvVCalcBIB::FillNonZero, MvVCalcBIB::FillNonZero)) return false;
    return !result.empty();
}
