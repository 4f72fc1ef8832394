// Forced insulation as the joined job computes it from a Gerber layer: every
// path point lies midway between its two nearest copper outlines, and the
// diagram behind it agrees with Boost.Polygon's of the same grid sites.

#include <algorithm>
#include <boost/polygon/voronoi.hpp>
#include <cmath>
#include <map>
#include <unordered_set>
#include <vector>

#include "app/toolpath/ForcedInsulation.h"
#include "app/toolpath/PolyVector.h"
#include "app/toolpath/Voronoi.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using joblayer_test::JobLayerTest;
using joblayer_test::LoadBoard;
using joblayer_test::UseTools;

constexpr double kUnit = 25400.0;

struct Segment {
    double x1, y1, x2, y2;
};

double SegmentDistance(const Segment& s, double x, double y) {
    const double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((x - s.x1) * dx + (y - s.y1) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(s.x1 + t * dx - x, s.y1 + t * dy - y);
}

// The copper pieces of the polygons' outlines (layer dots), by outline.
std::map<uint32_t, std::vector<Segment>> CopperOutlines(const CNCVector& layer) {
    std::map<uint32_t, std::vector<Segment>> outlines;
    for (const auto& polygon : layer.FiPaths) {
        for (size_t i = 0; i < polygon.size(); ++i) {
            const auto& a = polygon[i];
            const auto& b = polygon[(i + 1) % polygon.size()];
            if (a.Tag1 < kClipListTagBase) continue;
            const double ax = a.X / kUnit + layer.ForcedOriginX, ay = a.Y / kUnit + layer.ForcedOriginY;
            if (b.Tag1 == a.Tag1) {
                outlines[a.Tag1].push_back(
                    {ax, ay, b.X / kUnit + layer.ForcedOriginX, b.Y / kUnit + layer.ForcedOriginY});
            } else {
                outlines[a.Tag1].push_back({ax, ay, ax, ay});
            }
        }
    }
    return outlines;
}

// Every path point but the two ends (which may be extensions) is equally far
// from its two nearest copper outlines within half a dot.
void ExpectMidway(const CNCVector& layer) {
    ASSERT_TRUE(layer.ForcedInsulationPaths);
    const auto outlines = CopperOutlines(layer);
    ASSERT_GE(outlines.size(), 2u);
    int checked = 0;
    for (const ForcedInsulationPath& path : *layer.ForcedInsulationPaths) {
        for (size_t k = 1; k + 1 < path.points.size(); ++k) {
            std::vector<double> distances;
            for (const auto& [tag, segments] : outlines) {
                double nearest = 1e300;
                for (const Segment& s : segments)
                    nearest = std::min(nearest, SegmentDistance(s, path.points[k].x, path.points[k].y));
                distances.push_back(nearest);
            }
            std::partial_sort(distances.begin(), distances.begin() + 2, distances.end());
            EXPECT_NEAR(distances[0], distances[1], 0.5) << "at " << path.points[k].x << "," << path.points[k].y;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

struct BoostSite {
    int x, y;
};

}  // namespace

template <>
struct boost::polygon::geometry_concept<BoostSite> {
    typedef point_concept type;
};
template <>
struct boost::polygon::point_traits<BoostSite> {
    typedef int coordinate_type;
    static int get(const BoostSite& p, orientation_2d o) { return o == HORIZONTAL ? p.x : p.y; }
};

namespace {

// For the grid chain of every `step`-th region (an outline with its holes):
// Boost.Polygon's finite edges against ours (total length within 1 %, each
// of our vertices within 0.01 grid unit of one of theirs).
void ExpectBoostDiagram(const MvVCalcBIB::Paths& polygons, size_t step = 1) {
    const auto regions = ForcedInsulationRegions(polygons);
    for (size_t r = 0; r < regions.size(); r += step) {
        const ForcedInsulationChain chain = ForcedInsulationChainOf(polygons, regions[r]);
        if (chain.cells.size() < 8) continue;
        std::vector<BoostSite> sites;
        for (size_t i = 0; i + 1 < chain.cells.size(); i += 2) sites.push_back({chain.cells[i], chain.cells[i + 1]});
        TVoronoi ours;
        ours.RecordEdges(true);
        ours.Compute(chain.cells.data(), static_cast<int>(sites.size()), chain.holeStarts);
        boost::polygon::voronoi_diagram<double> diagram;
        boost::polygon::construct_voronoi(sites.begin(), sites.end(), &diagram);
        double theirLength = 0, ourLength = 0;
        std::vector<std::pair<double, double>> vertices;
        for (const auto& vertex : diagram.vertices()) vertices.push_back({vertex.x(), vertex.y()});
        std::sort(vertices.begin(), vertices.end());
        for (const auto& edge : diagram.edges())
            if (edge.is_finite() && &edge < edge.twin())
                theirLength +=
                    std::hypot(edge.vertex1()->x() - edge.vertex0()->x(), edge.vertex1()->y() - edge.vertex0()->y());
        for (const VoronoiEdgeRecord& e : ours.Edges()) {
            ourLength += std::hypot(e.right.x - e.left.x, e.right.y - e.left.y);
            for (VoronoiPoint p : {e.left, e.right}) {
                auto it = std::lower_bound(vertices.begin(), vertices.end(), std::make_pair(p.x - 0.02, -1e300));
                bool found = false;
                for (; it != vertices.end() && it->first <= p.x + 0.02 && !found; ++it)
                    found = std::hypot(it->first - p.x, it->second - p.y) <= 0.01;
                ASSERT_TRUE(found) << "vertex " << p.x << "," << p.y;
            }
        }
        EXPECT_NEAR(ourLength, theirLength, 0.01 * theirLength);
    }
}

class ForcedInsulationJob : public JobLayerTest {};

TEST_F(ForcedInsulationJob, TwoPadsTheSmallBoardAndAKiCadBoard) {
    struct Case {
        std::string file;
        double tool;
        int paths;
    } cases[] = {
        {mivra::test::TestDataPath("toolpath/two-pads.gbr").string(), 16, 1},
        {joblayer_test::SmallBoard(), 180, 6},
        // KiCad 6's plot of a board's front copper (tests/data/excellon's script).
        {mivra::test::TestDataPath("excellon/board-F_Cu.gbr").string(), 8, 4},
        // A pad in a pour's clearance narrower than the tool: the ring's
        // outline (the pour) and hole (the pad) are separate paths.
        {mivra::test::TestDataPath("toolpath/pad-in-pour.gbr").string(), 32, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        UseTools({c.tool});
        CNCObject object;
        ASSERT_TRUE(LoadBoard(object, c.file));
        ASSERT_TRUE(object.JoinedDone.load());
        const CNCVector& copper = *object.CopperLayer();
        if (c.paths >= 0) {
            EXPECT_EQ(copper.GetForcedInsulationCount(), c.paths);
        }
        EXPECT_GT(copper.GetForcedInsulationLength(), 0);
        ExpectMidway(copper);
        ExpectBoostDiagram(copper.FiPaths);
    }
}

TEST_F(ForcedInsulationJob, APadInAPourClearanceIsRingedMidway) {
    UseTools({32});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object, mivra::test::TestDataPath("toolpath/pad-in-pour.gbr").string()));
    ASSERT_TRUE(object.JoinedDone.load());
    const CNCVector& copper = *object.CopperLayer();
    ASSERT_EQ(copper.FiPaths.size(), 2u) << "the ring's outline and its hole";
    // Pad radius 30 mil, clearance radius 50 mil: the circle of 40 mil.
    EXPECT_NEAR(copper.GetForcedInsulationLength(), 2 * M_PI * 0.040, 0.01 * 2 * M_PI * 0.040);
    ASSERT_GT(copper.GetForcedInsulationCount(), 0);
    const double r = 0.040 * copper.DotsPerInch;
    // About the middle of the paths' box, within a dot of the raster.
    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const ForcedInsulationPath& path : *copper.ForcedInsulationPaths)
        for (const auto& p : path.points)
            x0 = std::min<double>(x0, p.x), x1 = std::max<double>(x1, p.x), y0 = std::min<double>(y0, p.y),
            y1 = std::max<double>(y1, p.y);
    for (const ForcedInsulationPath& path : *copper.ForcedInsulationPaths)
        for (const auto& p : path.points) EXPECT_NEAR(std::hypot(p.x - (x0 + x1) / 2, p.y - (y0 + y1) / 2), r, 1.0);
}

// Both copper layers of hellboard are one pour with every pad joined to it
// by thermal spokes: each band polygon (a gap between spokes) borders one
// copper outline, so no tool width gives forced insulation.  The diagram of
// those polygons' chains still agrees with Boost.Polygon's.  The back is
// built the same way; the front alone keeps the case short.
TEST_F(ForcedInsulationJob, HellboardIsOneCopperBody) {
    for (const char* side : {"front"}) {
        SCOPED_TRACE(side);
        const auto file = mivra::test::CorpusPath(std::string("gerbv/example/hellboard/hellboard.") + side + ".gbr");
        if (!file) GTEST_SKIP() << "the corpus (../shared/corpus) is not present";
        UseTools({32});
        CNCObject object;
        ASSERT_TRUE(LoadBoard(object, file->string()));
        ASSERT_TRUE(object.JoinedDone.load());
        const CNCVector& copper = *object.CopperLayer();
        const MvVCalcBIB::Paths& polygons = copper.PolyVector.PolyPaths3;
        ASSERT_GE(polygons.size(), 1440u);
        EXPECT_EQ(copper.GetForcedInsulationCount(), 0);
        EXPECT_TRUE(copper.FiPaths.empty());
        for (const auto& polygon : polygons) {
            std::unordered_set<uint32_t> tags;
            for (const auto& p : polygon)
                if (p.Tag1 >= kClipListTagBase) tags.insert(p.Tag1);
            ASSERT_EQ(tags.size(), 1u);
        }
        ExpectBoostDiagram(polygons, 97);
    }
}

TEST_F(ForcedInsulationJob, CorpusCopperLayer) {
    const auto file = mivra::test::CorpusPath("gerbv/example/protel-pnp/SE_SG_IF_V2.GTL");
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus) is not present";
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object, file->string()));
    ASSERT_TRUE(object.JoinedDone.load());
    const CNCVector& copper = *object.CopperLayer();
    EXPECT_GT(copper.GetForcedInsulationCount(), 0);
    ExpectMidway(copper);
    ExpectBoostDiagram(copper.FiPaths);
}

}  // namespace
