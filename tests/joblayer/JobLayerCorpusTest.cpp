// A real copper layer isolated with tools of 8 and 16 mil: the 8-mil tool's
// path keeps half its width from the copper, and the 16-mil tool's path lies
// outside what the 8-mil tool cuts.  Skipped without the corpus.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>

#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;

// The edges of closed paths in cells of a grid, for the distance from a point
// to the nearest edge within a search radius (dots).
class EdgeGrid {
public:
    EdgeGrid(const MvVCalcBIB::Paths& paths, double cell) : cell_(cell) {
        for (const auto& path : paths) {
            for (size_t i = 0; i < path.size(); ++i) {
                const Edge edge{Dots(path[i]), Dots(path[(i + 1) % path.size()])};
                const auto [x0, x1] = std::minmax(edge.a.first, edge.b.first);
                const auto [y0, y1] = std::minmax(edge.a.second, edge.b.second);
                for (long cx = Cell(x0); cx <= Cell(x1); ++cx)
                    for (long cy = Cell(y0); cy <= Cell(y1); ++cy) cells_[{cx, cy}].push_back(edge);
            }
        }
    }

    // Distance to the nearest edge, or `radius` when none is nearer.
    double Distance(std::pair<double, double> p, double radius) const {
        double best = radius;
        for (long cx = Cell(p.first - radius); cx <= Cell(p.first + radius); ++cx) {
            for (long cy = Cell(p.second - radius); cy <= Cell(p.second + radius); ++cy) {
                auto it = cells_.find({cx, cy});
                if (it == cells_.end()) continue;
                for (const Edge& e : it->second) best = std::min(best, SegmentDistance(p, e));
            }
        }
        return best;
    }

    static std::pair<double, double> Dots(const MvVCalcBIB::IntPoint& point) {
        return {point.X / kUnitsPerDot, point.Y / kUnitsPerDot};
    }

private:
    struct Edge {
        std::pair<double, double> a, b;
    };
    long Cell(double v) const { return static_cast<long>(std::floor(v / cell_)); }
    static double SegmentDistance(std::pair<double, double> p, const Edge& e) {
        const double dx = e.b.first - e.a.first, dy = e.b.second - e.a.second;
        const double length2 = dx * dx + dy * dy;
        double t = length2 > 0 ? ((p.first - e.a.first) * dx + (p.second - e.a.second) * dy) / length2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        return std::hypot(p.first - (e.a.first + t * dx), p.second - (e.a.second + t * dy));
    }

    double cell_;
    std::map<std::pair<long, long>, std::vector<Edge>> cells_;
};

class JobLayerCorpusTest : public JobLayerTest {};

TEST_F(JobLayerCorpusTest, ToolPathsKeepTheirDistanceFromCopper) {
    const auto file = mivra::test::CorpusPath("gerbv/example/dan/top.gbx");
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus) is not present";
    UseTools({8, 16});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object, file->string())) << object.LoadFailure;
    ASSERT_NE(object.CopperLayer(), nullptr);
    ASSERT_NE(object.GetToolLayer(1), nullptr);
    const MvVCalcBIB::Paths& copper = object.CopperLayer()->PolyVector.PolyPaths;
    const MvVCalcBIB::Paths& cut8 = object.GetToolLayer(0)->PolyVector.PolyPaths;
    const MvVCalcBIB::Paths& cut16 = object.GetToolLayer(1)->PolyVector.PolyPaths;
    ASSERT_FALSE(copper.empty());
    ASSERT_FALSE(cut8.empty());
    ASSERT_FALSE(cut16.empty());

    // The copper layer's outline lies 0.05 dot outside the copper; chords of
    // arcs lie within the arc precision (0.1 dot) inside their circles.  A
    // rectangular pad grows by the tool into a rectangle, so the path near
    // its corners lies up to 4 x sqrt(2) from the copper; it never comes
    // nearer than the tool's radius, and most of it lies at the radius.
    const EdgeGrid grid(copper, 16);
    constexpr double kTolerance = 0.25;
    const double farthest = 4.0 * std::sqrt(2.0) + kTolerance;
    int failures = 0, edges = 0, atRadius = 0;
    for (const auto& path : cut8) {
        for (size_t i = 0; i < path.size() && failures < 20; ++i) {
            const auto a = EdgeGrid::Dots(path[i]);
            const auto b = EdgeGrid::Dots(path[(i + 1) % path.size()]);
            const double vertex = grid.Distance(a, 12) + 0.05;
            const double middle = grid.Distance({(a.first + b.first) / 2, (a.second + b.second) / 2}, 12) + 0.05;
            const bool good =
                vertex > 4.0 - kTolerance && vertex < farthest && middle > 4.0 - kTolerance && middle < farthest;
            EXPECT_TRUE(good) << "vertex " << vertex << " middle " << middle << " at " << a.first << ", " << a.second;
            failures += good ? 0 : 1;
            ++edges;
            atRadius += std::abs(middle - 4.0) < kTolerance ? 1 : 0;
        }
    }
    EXPECT_GT(atRadius, edges / 2);
    // The 8-mil tool cuts everything within 8 dots of the copper; the 16-mil
    // tool's centre stays on or beyond that edge.
    for (const auto& path : cut16) {
        for (const auto& point : path) {
            const double d = grid.Distance(EdgeGrid::Dots(point), 12) + 0.05;
            EXPECT_GE(d, 8.0 - kTolerance) << point.X / kUnitsPerDot << ", " << point.Y / kUnitsPerDot;
            if (d < 8.0 - kTolerance && ++failures > 20) return;
        }
    }
}

}  // namespace
