// The Voronoi sweep against a brute-force nearest-site check and against
// Boost.Polygon's diagram of the same integer sites, and the chain building
// on small outlines whose centre lines are known.

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/polygon/voronoi.hpp>
#include <cmath>
#include <random>
#include <vector>

#include "app/core/Length.h"
#include "app/toolpath/Voronoi.h"

namespace {

using Points = std::vector<int32_t>;

double Dist(double ax, double ay, double bx, double by) {
    return std::hypot(ax - bx, ay - by);
}

// Random distinct sites on a square grid; consecutive ones are far apart,
// so every site is a contour of its own.
Points RandomSites(unsigned seed, int count, int span) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> coordinate(0, span);
    Points points;
    std::vector<std::pair<int, int>> seen;
    while (static_cast<int>(points.size()) < 2 * count) {
        const int x = coordinate(random), y = coordinate(random);
        if (std::find(seen.begin(), seen.end(), std::make_pair(x, y)) != seen.end()) continue;
        seen.push_back({x, y});
        points.push_back(x);
        points.push_back(y);
    }
    return points;
}

// Every finished edge lies on the bisector of its two sites, and no other
// site is nearer to it than those two.
TEST(VoronoiDiagram, EdgesAreBisectorsOfNearestSites) {
    for (unsigned seed = 1; seed <= 12; ++seed) {
        const int count = 40 + static_cast<int>(seed) * 25;
        const Points points = RandomSites(seed, count, 2000);
        TVoronoi voronoi;
        voronoi.RecordEdges(true);
        voronoi.Compute(points.data(), count);
        ASSERT_EQ(voronoi.SiteCount(), count);
        ASSERT_FALSE(voronoi.Edges().empty());
        for (const VoronoiEdgeRecord& edge : voronoi.Edges()) {
            for (double t : {0.0, 0.5, 1.0}) {
                const double x = edge.left.x + t * (edge.right.x - edge.left.x);
                const double y = edge.left.y + t * (edge.right.y - edge.left.y);
                const double d0 = Dist(x, y, edge.site0.x, edge.site0.y);
                const double d1 = Dist(x, y, edge.site1.x, edge.site1.y);
                const double tolerance = 1e-3 * std::max(1.0, d0);
                ASSERT_NEAR(d0, d1, tolerance) << "seed " << seed;
                double nearest = 1e300;
                for (int k = 0; k < count; ++k)
                    nearest = std::min(nearest, Dist(x, y, points[2 * k], points[2 * k + 1]));
                ASSERT_LE(d0, nearest + tolerance) << "seed " << seed << " at " << x << "," << y;
            }
        }
    }
}

struct BoostPoint {
    int x, y;
};

}  // namespace

template <>
struct boost::polygon::geometry_concept<BoostPoint> {
    typedef point_concept type;
};
template <>
struct boost::polygon::point_traits<BoostPoint> {
    typedef int coordinate_type;
    static int get(const BoostPoint& p, orientation_2d o) { return o == HORIZONTAL ? p.x : p.y; }
};

namespace {

// The finite edges of Boost.Polygon's diagram as segments with both sites.
std::vector<VoronoiEdgeRecord> BoostEdges(const Points& points) {
    std::vector<BoostPoint> sites;
    for (size_t i = 0; i + 1 < points.size(); i += 2) sites.push_back({points[i], points[i + 1]});
    boost::polygon::voronoi_diagram<double> diagram;
    boost::polygon::construct_voronoi(sites.begin(), sites.end(), &diagram);
    std::vector<VoronoiEdgeRecord> edges;
    for (const auto& edge : diagram.edges()) {
        if (!edge.is_primary() || !edge.is_finite() || &edge > edge.twin()) continue;
        const BoostPoint a = sites[edge.cell()->source_index()];
        const BoostPoint b = sites[edge.twin()->cell()->source_index()];
        edges.push_back({{float(edge.vertex0()->x()), float(edge.vertex0()->y())},
                         {float(edge.vertex1()->x()), float(edge.vertex1()->y())},
                         {float(a.x), float(a.y)},
                         {float(b.x), float(b.y)},
                         true});
    }
    return edges;
}

double TotalLength(const std::vector<VoronoiEdgeRecord>& edges) {
    double length = 0;
    for (const auto& e : edges) length += Dist(e.left.x, e.left.y, e.right.x, e.right.y);
    return length;
}

// Our finished edges against Boost's finite ones: the same total length and
// every vertex of ours on a vertex of theirs.
TEST(VoronoiDiagram, MatchesBoostPolygonOnRandomSites) {
    for (unsigned seed = 21; seed <= 26; ++seed) {
        const int count = 500;
        const Points points = RandomSites(seed, count, 4000);
        TVoronoi voronoi;
        voronoi.RecordEdges(true);
        voronoi.Compute(points.data(), count);
        const std::vector<VoronoiEdgeRecord> reference = BoostEdges(points);
        EXPECT_NEAR(TotalLength(voronoi.Edges()), TotalLength(reference), 1e-4 * TotalLength(reference));
        std::vector<std::pair<double, double>> vertices;
        for (const auto& e : reference) {
            vertices.push_back({e.left.x, e.left.y});
            vertices.push_back({e.right.x, e.right.y});
        }
        std::sort(vertices.begin(), vertices.end());
        for (const auto& e : voronoi.Edges()) {
            for (VoronoiPoint p : {e.left, e.right}) {
                auto it = std::lower_bound(vertices.begin(), vertices.end(), std::make_pair(p.x - 0.02, -1e300));
                bool found = false;
                for (; it != vertices.end() && it->first <= p.x + 0.02 && !found; ++it)
                    found = Dist(it->first, it->second, p.x, p.y) <= 0.01;
                ASSERT_TRUE(found) << "seed " << seed << " vertex " << p.x << "," << p.y;
            }
        }
    }
}

// ---- chains on small outlines ---------------------------------------------

// Appends the cells of a straight 8-connected run from (x0, y0) to (x1, y1).
void AddRun(Points& chain, int x0, int y0, int x1, int y1) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int k = 0; k <= steps; ++k) {
        chain.push_back(x0 + (steps ? (x1 - x0) * k / steps : 0));
        chain.push_back(y0 + (steps ? (y1 - y0) * k / steps : 0));
    }
}

std::vector<VoronoiChain> ChainsOf(const Points& chain, float reach = 2.0f, int* accepted = nullptr) {
    TVoronoi voronoi(reach);
    voronoi.Compute(chain.data(), static_cast<int>(chain.size() / 2));
    if (accepted) *accepted = voronoi.AcceptedEdgeCount();
    return voronoi.Chains();
}

// Two straight copper edges facing each other across a band.
Points ChainBand(int length, int gap) {
    Points chain;
    AddRun(chain, 0, 0, length, 0);      // contour 1
    AddRun(chain, length, gap, 0, gap);  // contour 2, after a jump
    return chain;
}

TEST(VoronoiChains, ParallelContoursGiveOneCentreLine) {
    int accepted = 0;
    const auto chains = ChainsOf(ChainBand(40, 10), 2.0f, &accepted);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_GT(accepted, 30);
    // Collinear edges thin to one segment; both ends are extended by 2.  The
    // even-odd fill leaves the band's right column out, so the last edge
    // ends at x = 38.5.
    const auto& points = chains[0].points;
    ASSERT_EQ(points.size(), 4u);
    for (VoronoiPoint p : points) EXPECT_FLOAT_EQ(p.y, 5.0f);
    const float lo = std::min(points.front().x, points.back().x);
    const float hi = std::max(points.front().x, points.back().x);
    EXPECT_NEAR(lo, 0.5f - 2.0f, 1e-4);
    EXPECT_NEAR(hi, 38.5f + 2.0f, 1e-4);
}

// A square ring given as an outline with a hole: the centre line runs round
// the hole midway between the two squares, and the hole's inside is not
// part of the region.
TEST(VoronoiChains, AHoleIsARingOfItsOwn) {
    Points chain;
    AddRun(chain, 0, 0, 40, 0);
    AddRun(chain, 40, 1, 40, 40);
    AddRun(chain, 39, 40, 0, 40);
    AddRun(chain, 0, 39, 0, 1);
    const int hole = static_cast<int>(chain.size() / 2);
    AddRun(chain, 10, 10, 30, 10);
    AddRun(chain, 30, 11, 30, 30);
    AddRun(chain, 29, 30, 10, 30);
    AddRun(chain, 10, 29, 10, 11);
    TVoronoi voronoi(0.0f);
    voronoi.Compute(chain.data(), static_cast<int>(chain.size() / 2), {hole});
    ASSERT_FALSE(voronoi.Chains().empty());
    auto toOuter = [](VoronoiPoint p) { return std::min({p.x, 40 - p.x, p.y, 40 - p.y}); };
    auto toInner = [](VoronoiPoint p) {
        const double dx = std::max({10 - p.x, 0.0f, p.x - 30}), dy = std::max({10 - p.y, 0.0f, p.y - 30});
        return std::hypot(dx, dy);
    };
    double length = 0;
    for (const VoronoiChain& c : voronoi.Chains()) {
        for (size_t k = 0; k < c.points.size(); ++k) {
            const VoronoiPoint p = c.points[k];
            EXPECT_FALSE(p.x > 10.5 && p.x < 29.5 && p.y > 10.5 && p.y < 29.5) << p.x << "," << p.y;
            EXPECT_NEAR(toOuter(p), toInner(p), 1.0) << p.x << "," << p.y;
            if (k > 0) length += Dist(p.x, p.y, c.points[k - 1].x, c.points[k - 1].y);
        }
    }
    // Four sides of 30 between the squares, less what the diagonal corners
    // cut off.
    EXPECT_GT(length, 100);
    EXPECT_LT(length, 130);
}

// A long band: thousands of edges joined into one centre line, none lost
// to the depth of the joins.
TEST(VoronoiChains, LongBandJoinsIntoOneChain) {
    const auto chains = ChainsOf(ChainBand(3000, 10), 0.0f);
    ASSERT_EQ(chains.size(), 1u);
    const auto& points = chains[0].points;
    EXPECT_NEAR(std::fabs(points.back().x - points.front().x), 2998.0f, 1e-3);
    for (VoronoiPoint p : points) EXPECT_FLOAT_EQ(p.y, 5.0f);
}

TEST(VoronoiChains, EdgeCases) {
    // One closed contour: every edge separates sites of one contour.
    Points ring;
    AddRun(ring, 0, 0, 30, 0);
    AddRun(ring, 30, 1, 30, 20);
    AddRun(ring, 29, 20, 0, 20);
    AddRun(ring, 0, 19, 0, 1);
    EXPECT_TRUE(ChainsOf(ring).empty());

    // The band's lower edge split by the start of the chain: its head and
    // tail are one contour, so no spur grows between them.
    Points split;
    AddRun(split, 20, 0, 40, 0);
    AddRun(split, 40, 10, 0, 10);
    AddRun(split, 0, 0, 19, 0);
    const auto centre = ChainsOf(split);
    ASSERT_EQ(centre.size(), 1u);
    for (VoronoiPoint p : centre[0].points) EXPECT_FLOAT_EQ(p.y, 5.0f);

    // A chain of one segment: extended without the middle-point check when
    // the reach fits, not at all when every point is nearer than 2e.
    const auto short1 = ChainsOf(ChainBand(3, 4), 0.4f);
    ASSERT_EQ(short1.size(), 1u);
    ASSERT_EQ(short1[0].points.size(), 4u);
    EXPECT_NEAR(std::min(short1[0].points.front().x, short1[0].points.back().x), 0.1f, 1e-5);
    const auto short2 = ChainsOf(ChainBand(3, 4), 2.0f);
    ASSERT_EQ(short2.size(), 1u);
    EXPECT_EQ(short2[0].points.size(), 2u);

    // A point repeating its predecessor adds no site.
    Points doubled = ChainBand(40, 10);
    doubled.insert(doubled.begin() + 2, {doubled[0], doubled[1]});
    TVoronoi voronoi;
    voronoi.Compute(doubled.data(), static_cast<int>(doubled.size() / 2));
    EXPECT_EQ(voronoi.SiteCount(), static_cast<int>(ChainBand(40, 10).size() / 2));
}

TEST(VoronoiChains, PointInChainCountsVerticalCrossings) {
    const Points square{0, 0, 10, 0, 10, 10, 0, 10};
    EXPECT_TRUE(PointInChain(square.data(), 4, 5, 5));
    EXPECT_FALSE(PointInChain(square.data(), 4, 15, 5));
    EXPECT_FALSE(PointInChain(square.data(), 2, 5, 5));
}

TEST(VoronoiChains, EndExtensionFromSettings) {
    EXPECT_FLOAT_EQ(VoronoiEndExtension(Length::FromMil(6), 1000), 2.0f);
    EXPECT_FLOAT_EQ(VoronoiEndExtension(Length::FromMil(2), 1000), 1.0f);
}

}  // namespace
