// The rub-out computation of a job layer: the area under the settings "MRO",
// "ExRO" and "ROPOL", the job order of the four pass families, the insulation
// band, and on real boards paths that stay inside the area, clear of the
// copper, and cover what isolation leaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <tuple>

#include "app/core/Tarray.h"
#include "app/joblayer/RubOutTools.h"
#include "app/toolpath/PolylineContour.h"
#include "app/toolpath/RubOutCoverage.h"
#include "app/toolpath/clipping/StripExecution.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;
using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

// A rectangle in T1 dots as a path (path units).
Path Box(int left, int top, int right, int bottom) {
    const auto u = [](int v) { return static_cast<int32_t>(v * kUnitsPerDot); };
    return {IntPoint(u(left), u(top)), IntPoint(u(right), u(top)), IntPoint(u(right), u(bottom)),
            IntPoint(u(left), u(bottom))};
}

double AreaDots(const Paths& paths) {
    double area = 0;
    for (const auto& path : paths) area += MvVCalcBIB::PathArea(path);
    return std::abs(area) / (kUnitsPerDot * kUnitsPerDot);
}

class RubOutTest : public JobLayerTest {
protected:
    void TearDown() override {
        SetUsableRubOutTools({});
        JobLayerTest::TearDown();
    }
    // One operator region, given in T1 dots.
    static void SetRegion(CNCObject& object, int left, int top, int right, int bottom) {
        const CNCVector& t1 = *object.GetToolLayer(0);
        const double R = object.View.ViewResolution;
        object.RubOutRegionCount = 1;
        object.RubOutRegions[0] = {(left + t1.PositionX) / R, (top + t1.PositionY) / R, (right + t1.PositionX) / R,
                                   (bottom + t1.PositionY) / R};
    }
    static void UseRubOut(std::vector<double> mil, bool full, bool mro = true, bool exro = false, bool ropol = true) {
        JobLayerSettings s = CurrentJobLayerSettings();
        s.fullRubOut = full;
        s.rubOutToMechanical = mro;
        s.excludeRubOutRegions = exro;
        s.positiveRubOutRegions = ropol;
        SetJobLayerSettings(s);
        std::vector<double> inch;
        for (double d : mil) inch.push_back(d * 0.001);
        SetUsableRubOutTools(inch);
    }
};

TEST_F(RubOutTest, AreaFollowsTheMechanicalOutlineTheRegionsLayerAndTheOperatorRegions) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    // Mechanical outline 400 x 200, a regions-layer rectangle 200 x 100 at
    // (100, 50), and the operator region 200 x 200 at the origin (dots).
    const Paths mechanical = {Box(0, 0, 400, 200)};
    const Paths regions = {Box(100, 50, 300, 150)};
    struct Case {
        bool mro, exro, ropol;
        double area;  // dots
    } cases[] = {
        // Negative regions are cut out of the subject (outline or region
        // box); positive ones select, limited by the outline or the box.
        {true, false, false, 30000}, {true, true, false, 30000}, {false, false, false, 30000}, {false, true, false, 0},
        {true, false, true, 10000},  {true, true, true, 10000},  {false, false, true, 10000},  {false, true, true, 0},
    };
    int request = 1;
    for (const Case& c : cases) {
        UseRubOut({}, true, c.mro, c.exro, c.ropol);
        SetRegion(object, 0, 0, 200, 200);
        ASSERT_TRUE(object.BuildRubOut(request++, {&mechanical, &regions}));
        EXPECT_NEAR(AreaDots(object.LastRubOutArea), c.area, 1)
            << "MRO " << c.mro << " ExRO " << c.exro << " ROPOL " << c.ropol;
    }

    // Without siblings and without regions nothing is rubbed out.
    UseRubOut({}, true, false);
    object.RubOutRegionCount = 0;
    ASSERT_TRUE(object.BuildRubOut(request++));
    EXPECT_TRUE(object.LastRubOutArea.empty());
    // A regions layer without operator regions: nothing, or with "ExRO" the
    // whole subject (the negative regions layer cut out of the outline).
    UseRubOut({}, true, true, false, false);
    ASSERT_TRUE(object.BuildRubOut(request++, {&mechanical, &regions}));
    EXPECT_TRUE(object.LastRubOutArea.empty());
    UseRubOut({}, true, true, true, false);
    ASSERT_TRUE(object.BuildRubOut(request++, {&mechanical, &regions}));
    EXPECT_NEAR(AreaDots(object.LastRubOutArea), 60000, 1);
}

TEST_F(RubOutTest, FamiliesRunInOrderAndAnEqualRequestChangesNothing) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    UseRubOut({32, 16, 62}, true);
    SetRegion(object, 0, 0, object.WidthDots, object.HeightDots);
    JobRecorder recorder;
    ASSERT_TRUE(object.BuildRubOut(7));
    EXPECT_EQ(recorder.StartOrder(), (std::vector<int>{19, 18, 17, 34, 35, 51, 52, 53, 68, 69, 70}));
    const CNCVector& t1 = *object.GetToolLayer(0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(t1.PolyVector.Rubout[i].Computed, 1) << i;
        EXPECT_EQ(t1.PolyVector.Rubout[i].Diameter, std::vector<double>({16, 32, 62})[static_cast<size_t>(i)]);
        EXPECT_TRUE(t1.PolyVector.Rubout[i].AreaPaths.empty());
    }
    EXPECT_TRUE(t1.PolyVector.RubOutArea.empty());

    object.LastRubOutParameter = 7;
    const int count = t1.PolyVector.Rubout[2].ContourCount;
    EXPECT_TRUE(object.BuildRubOut(7));
    EXPECT_EQ(recorder.StartOrder().size(), 11u);
    EXPECT_EQ(t1.PolyVector.Rubout[2].ContourCount, count);
    EXPECT_TRUE(object.ResetRubOutResults());
    EXPECT_EQ(object.LastRubOutParameter, -1);
    EXPECT_EQ(t1.PolyVector.Rubout[2].Contours, nullptr);
    EXPECT_EQ(t1.PolyVector.Rubout[2].Computed, 0);

    CNCObject empty;
    EXPECT_FALSE(empty.BuildRubOut(1));
    EXPECT_FALSE(empty.ResetRubOutResults());
}

TEST_F(RubOutTest, OneToolHasNoSecondPassAndACancelledRunEndsEmptyButCounted) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    UseRubOut({16}, true);
    SetRegion(object, 0, 0, object.WidthDots, object.HeightDots);
    {
        JobRecorder recorder;
        ASSERT_TRUE(object.BuildRubOut(1));
        EXPECT_EQ(recorder.StartOrder(), (std::vector<int>{17, 51, 68}));
    }
    EXPECT_GT(object.GetToolLayer(0)->PolyVector.Rubout[0].ContourCount, 0);

    const int changes = RubOutRegionChangeCount.load();
    ComputationCancelled = 1;
    EXPECT_TRUE(object.BuildRubOut(2));
    ComputationCancelled = 0;
    EXPECT_EQ(RubOutRegionChangeCount.load(), changes + 1);
    EXPECT_EQ(object.GetToolLayer(0)->PolyVector.Rubout[0].ContourCount, 0);
    EXPECT_EQ(object.GetToolLayer(0)->PolyVector.Rubout[0].PathLength, 0);
}

TEST_F(RubOutTest, HatchLinesRunOneStepApartFromHalfADiameterInsideTheWidenedBounds) {
    // A 100 x 50 dot area; d = 10, step 8: along Y the lines stand at
    // x = -8 + 5, -3 + 8k while below 108 - 5 = 103, and at 103.
    const Paths area = {Box(0, 0, 100, 50)};
    const Paths across = CNCObject::HatchSegments(false, area, 10, 8);
    std::vector<double> xs;
    for (const auto& path : across) {
        ASSERT_EQ(path.size(), 2u);
        EXPECT_EQ(path[0].X, path[1].X);
        EXPECT_EQ(std::abs(path[0].Y - path[1].Y), 50 * 25400);
        xs.push_back(path[0].X / kUnitsPerDot);
    }
    std::sort(xs.begin(), xs.end());
    // Lines outside the area (x = -3, 103) clip to nothing.
    std::vector<double> expected;
    for (double x = 5; x < 100; x += 8) expected.push_back(x);
    EXPECT_EQ(xs, expected);
    EXPECT_EQ(CNCObject::HatchSegments(true, area, 10, 8).size(), 6u);  // y = 5, 13, ..., 45
    EXPECT_TRUE(CNCObject::HatchSegments(true, {}, 10, 8).empty());
}

// A large area is hatched in strips whose borders lie between the lines:
// the same segments as one run, in the strips' order.
TEST_F(RubOutTest, HatchInStripsGivesTheSegmentsOfOneRun) {
    // A 400 x 300 dot area less a grid of square holes, some touching.
    Paths area = {Box(0, 0, 400, 300)};
    for (int y = 10; y < 290; y += 23)
        for (int x = 10 + y % 7; x < 390; x += 19) {
            Path hole = Box(x, y, x + 12, y + 14 + (x % 3 == 0 ? 9 : 0));
            std::reverse(hole.begin(), hole.end());
            area.push_back(hole);
        }
    auto sorted = [](Paths segments) {
        for (Path& s : segments)
            if (s[1].X < s[0].X) std::swap(s[0], s[1]);
        std::sort(segments.begin(), segments.end(), [](const Path& a, const Path& b) {
            return std::tie(a[0].Y, a[0].X, a[1].X) < std::tie(b[0].Y, b[0].X, b[1].X);
        });
        return segments;
    };
    const Paths whole = CNCObject::HatchSegments(true, area, 6, 5);
    const size_t saved = MvVCalcBIB::StripPoints.exchange(300);
    const Paths strips = CNCObject::HatchSegments(true, area, 6, 5);
    MvVCalcBIB::StripPoints = saved;
    ASSERT_GT(whole.size(), 500u);
    EXPECT_TRUE(sorted(whole) == sorted(strips));
    EXPECT_FALSE(whole == strips) << "the strips did not run";
}

TEST_F(RubOutTest, InsulationBandEndsToolsAsWideAsTheBand) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    UseRubOut({6, 16}, false);
    SetRegion(object, 0, 0, object.WidthDots, object.HeightDots);
    ASSERT_TRUE(object.BuildRubOut(1));
    EXPECT_EQ(object.Pass0Done, 1);
    EXPECT_EQ(object.RubOutBandWidth, 8);
    const CNCVector& t1 = *object.GetToolLayer(0);
    EXPECT_EQ(t1.PolyVector.Rubout[1].Computed, 0);
    EXPECT_EQ(t1.PolyVector.Rubout[1].ContourCount, 0);
    // The area is the band of the T1 cut, so its size is bounded by the
    // band around the cut's length.
    EXPECT_GT(AreaDots(object.LastRubOutArea), 0);

    // Full rub-out, or a layer that is not copper: no band.
    UseRubOut({6, 16}, true);
    ASSERT_TRUE(object.BuildRubOut(2));
    EXPECT_EQ(object.Pass0Done, 0);
}

// Runs the full rub-out of a whole layer with isolation 8 mil and tools 16,
// 32 and 62 mil, and checks paths, copper and coverage on the layer's raster.
void CheckFullRubOut(CNCObject& object) {
    const CNCVector& t1 = *object.GetToolLayer(0);
    SetUsableRubOutTools({0.016, 0.032, 0.062});
    object.RubOutRegionCount = 1;
    object.RubOutRegions[0] = object.WholeLayerRegion();
    ASSERT_TRUE(object.BuildRubOut(1));
    const Paths& area = object.LastRubOutArea;
    ASSERT_FALSE(area.empty());
    // The whole layer's region lies round every tool path of the layer: the
    // area is in the paths' frame.
    auto bounds = [](const Paths& paths) {
        std::array<int64_t, 4> b{INT64_MAX, INT64_MAX, INT64_MIN, INT64_MIN};
        for (const auto& path : paths)
            for (const auto& p : path)
                b = {std::min<int64_t>(b[0], p.X), std::min<int64_t>(b[1], p.Y), std::max<int64_t>(b[2], p.X),
                     std::max<int64_t>(b[3], p.Y)};
        return b;
    };
    const auto outer = bounds(area), inner = bounds(t1.PolyVector.PolyPaths);
    EXPECT_TRUE(outer[0] <= inner[0] && outer[1] <= inner[1] && outer[2] >= inner[2] && outer[3] >= inner[3]);
    CoverageRaster inside = CoverageRaster::Around(area, 2);
    CoverageRaster copper = inside, band = inside, stamped = inside, near = inside;
    inside.FillPaths(area);
    near.StampPaths(area, 1.0, true);
    copper.FillPaths(object.CopperLayer()->PolyVector.PolyPaths);
    band.FillPaths(object.CopperLayer()->PolyVector.PolyPaths);
    band.StampPaths(t1.PolyVector.PolyPaths, t1.ToolWidth * 0.5, true);
    int outside = 0, touching = 0;
    for (int i = 0; i < 3; ++i) {
        const POLYRUBOUT_STRUCT& slot = t1.PolyVector.Rubout[i];
        ASSERT_NE(slot.Contours, nullptr) << i;
        for (int k = 0; k < slot.Contours->Count(); ++k) {
            PolylineContour record{};
            ASSERT_TRUE(slot.Contours->GetAt(k, &record));
            for (int p = 0; p < record.pointCount; ++p) {
                const auto x = static_cast<int64_t>(std::floor(record.points[2 * p]));
                const auto y = static_cast<int64_t>(std::floor(record.points[2 * p + 1]));
                if (!inside.At(x, y) && !near.At(x, y) && ++outside < 5)
                    ADD_FAILURE() << "slot " << i << " point " << record.points[2 * p] << ", "
                                  << record.points[2 * p + 1];
            }
        }
        CoverageRaster own = CoverageRaster::Around(area, 2);
        own.StampContourTable(slot.Contours, slot.Diameter * 0.5);
        touching += static_cast<int>(own.CountAnd(copper));
        stamped.StampContourTable(slot.Contours, slot.Diameter * 0.5);
    }
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(touching, 0);
    const int64_t target = inside.CountAndNot(inside, band);
    const int64_t covered = inside.CountAndNot(stamped, band);
    ASSERT_GT(target, 0);
    EXPECT_GE(double(covered) / double(target), 0.99) << covered << " of " << target;
}

TEST_F(RubOutTest, SmallBoardPathsStayInsideClearOfCopperAndCoverTheAreaInEveryDirection) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    for (int direction : {1, 2, 3}) {
        SCOPED_TRACE("ROHD " + std::to_string(direction));
        UseRubOut({}, true);
        JobLayerSettings s = CurrentJobLayerSettings();
        s.rubOutDirection = direction;
        SetJobLayerSettings(s);
        object.LastRubOutParameter = -1;
        CheckFullRubOut(object);
    }
}

TEST_F(RubOutTest, CorpusLayerPathsStayInsideClearOfCopperAndCoverTheArea) {
    const auto file = mivra::test::CorpusPath("gerbv/example/dan/top.gbx");
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus) is not present";
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object, file->string())) << object.LoadFailure;
    UseRubOut({}, true);
    CheckFullRubOut(object);
}

}  // namespace
