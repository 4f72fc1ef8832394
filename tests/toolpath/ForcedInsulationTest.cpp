// Forced insulation of hand-made polygon vectors: which polygons take part,
// the rasterised outline, and the centre lines mapped back to the layer.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/Length.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/ForcedInsulation.h"
#include "app/toolpath/PolyVector.h"

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;

constexpr int32_t kUnit = 25400;  // path units a dot
constexpr uint32_t kCopperA = kClipListTagBase + 1;
constexpr uint32_t kCopperB = kClipListTagBase + 2;
constexpr uint32_t kOther = kOffsetResultTagBase + 1;

// A band 40 dots long and 10 dots high: the lower edge from copper a, the
// upper from copper b, each end cap a point of other origin.
Path TaggedBand(uint32_t a, uint32_t b) {
    Path path;
    for (int x = 0; x <= 40; x += 10) path.push_back(IntPoint(x * kUnit, 0, a));
    path.push_back(IntPoint(45 * kUnit, 5 * kUnit, kOther));
    for (int x = 40; x >= 0; x -= 10) path.push_back(IntPoint(x * kUnit, 10 * kUnit, b));
    path.push_back(IntPoint(-5 * kUnit, 5 * kUnit, kOther));
    return path;
}

// The chain ends reach half the route tool, at most 2 mil (2 dots here).
constexpr Length kFiRouteTool = Length::FromMil(6);

class ForcedInsulationTest : public ::testing::Test {
protected:
    ForcedInsulationTest() : layer(0, nullptr, nullptr, nullptr, "fi.gbr", nullptr, 0, 0, 0, 0) {
        ComputationCancelled = 0;
    }
    CNCVector layer;
};

TEST_F(ForcedInsulationTest, CentreLineBetweenTwoOutlines) {
    layer.PolyVector.PolyPaths3 = {TaggedBand(kCopperA, kCopperB)};
    layer.ForcedOriginX = 100;
    layer.ForcedOriginY = 200;
    const ForcedInsulationStats stats = ComputeForcedInsulation(layer, kFiRouteTool, 1000, nullptr);
    EXPECT_EQ(stats.polygons, 1);
    EXPECT_EQ(layer.FiPaths.size(), 1u);
    ASSERT_EQ(layer.GetForcedInsulationCount(), 1);
    const auto& points = (*layer.ForcedInsulationPaths)[0].points;
    ASSERT_GE(points.size(), 2u);
    for (const ForcedInsulationPoint& p : points) EXPECT_NEAR(p.y, 205.0, 0.125);
    float lo = 1e9f, hi = -1e9f;
    for (const ForcedInsulationPoint& p : points) {
        lo = std::min(lo, p.x);
        hi = std::max(hi, p.x);
    }
    EXPECT_NEAR(lo, 100, 1.0);
    EXPECT_NEAR(hi, 140, 1.0);
    // The length is kept in inches of the layer's resolution.
    EXPECT_NEAR(layer.GetForcedInsulationLength(), (hi - lo) / layer.DotsPerInch, 1e-6);
}

TEST_F(ForcedInsulationTest, PolygonsThatTakeNoPart) {
    // One copper outline all round, however narrow; no copper at all.
    Path noCopper = TaggedBand(kOther, kOther);
    layer.PolyVector.PolyPaths3 = {TaggedBand(kCopperA, kCopperA), noCopper};
    const ForcedInsulationStats stats = ComputeForcedInsulation(layer, kFiRouteTool, 1000, nullptr);
    EXPECT_EQ(stats.polygons, 0);
    EXPECT_TRUE(layer.FiPaths.empty());
    ASSERT_TRUE(layer.ForcedInsulationPaths);
    EXPECT_EQ(layer.GetForcedInsulationCount(), 0);
    EXPECT_EQ(layer.GetForcedInsulationLength(), 0);
}

TEST_F(ForcedInsulationTest, CancellationLetsThePolygonLoopFinish) {
    layer.PolyVector.PolyPaths3 = {TaggedBand(kCopperA, kCopperB), TaggedBand(kCopperA, kCopperB)};
    ComputationCancelled = 1;
    EXPECT_EQ(ComputeForcedInsulation(layer, kFiRouteTool, 1000, nullptr).polygons, 2);
    ComputationCancelled = 0;
}

TEST(RasterizeOutline, CopperRunsAsGridChains) {
    struct Case {
        const char* what;
        Path path;
        std::vector<int32_t> cells;
    } cases[] = {
        {"empty path", {}, {}},
        // Only copper: from point 0, closed by visiting it again; each step
        // writes the previous cell again.
        {"closed copper ring",
         {IntPoint(0, 0, kCopperA), IntPoint(2 * kUnit, 0, kCopperA), IntPoint(2 * kUnit, kUnit, kCopperA)},
         {0, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0, 8, 0, 8, 1,
          8, 2, 8, 3, 8, 4, 8, 4, 7, 3, 6, 3, 5, 2, 4, 2, 3, 1, 2, 1, 1, 0, 0, 0}},
        // A point of other origin ends the run; the walk starts there.
        {"run after other point",
         {IntPoint(0, 0, kOther), IntPoint(kUnit, 0, kCopperA), IntPoint(kUnit, kUnit / 2, kCopperA)},
         {4, 0, 4, 0, 4, 1, 4, 2}},
        // Two points in one cell: the cell once more, then one write.
        {"same cell",
         {IntPoint(0, 0, kOther), IntPoint(kUnit, 0, kCopperA), IntPoint(kUnit + 10, 0, kCopperA)},
         {4, 0, 4, 0}},
        // A tag change starts a new run without joining cells.
        {"two outlines",
         {IntPoint(0, 0, kOther), IntPoint(kUnit, 0, kCopperA), IntPoint(3 * kUnit, 0, kCopperB)},
         {4, 0, 12, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(CNCVector::RasterizeOutline(c.path, 4.0f), c.cells) << c.what;
}

}  // namespace
