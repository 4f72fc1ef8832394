// Shape insertion, aperture shapes, arc sources and polarity composition of
// the LPD step, and the per-tool set-up.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/core/ProgressRowState.h"
#include "app/gerber/Aperture.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/LpdStep.h"
#include "app/toolpath/ToolpathComputation.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/LpdTestSupport.h"
#include "tests/toolpath/RecordingProgress.h"

using namespace mivra::test;
using namespace MvVCalcBIB;

namespace {

// Drives an LpdStep in three ways: with shapes handed straight to AddShapePolygon, with filled-in
// aperture records, and with whole Gerber texts run through ComputeLpdPolygons or ComputeToolpath.
// Shapes wait in the step's group as jobs until a merge applies them to the layer's
// PolyVector.PolyPaths, so a test measures either the realised group or the merged polygons,
// mostly by area in square dots. The last tests check the tool set-up, the width texts and the
// progress reports. ComputationCancelled is shared by the whole process, so tests that raise it
// lower it again before their checks.
std::vector<ShapePoint> SquareShape(double x0, double y0, double side, bool repeatFirst) {
    std::vector<ShapePoint> p = {{x0, y0, 0}, {x0, y0 + side, 0}, {x0 + side, y0 + side, 0}, {x0 + side, y0, 0}};
    if (repeatFirst) p.push_back(p.front());
    return p;
}

// Starts from a zeroed record, so clear is 0 and a test fills in only the sizes it needs; a clear
// shape must also set dark back to 0.
GerberShape Record(ApertureShapeType shapeType) {
    GerberShape e{};
    e.shapeType = shapeType;
    e.kind = 2;
    e.dark = 1;
    return e;
}

// Works out the polygons of each waiting job and unites them, so that overlapping jobs count once
// in the area and no merge into the layer is needed.
Paths Realised(const LpdStep& step) {
    std::vector<Paths> sets;
    for (const LpdJob& job : step.Group()) sets.push_back(RealiseLpdJob(job));
    return UnionOfSets(sets);
}

// Coordinates are inches with four decimals: X1000 is 0.1 inch, which is 100 dots at the fixture's
// 1000 dpi. Aperture sizes are plain inches, so 0.0200 is 20 dots.
const char* kHeader = "%FSLAX24Y24*%%MOIN*%\n";

TEST(LpdShapeInsertion, FourCornersGiveOnePathWhetherOrNotTheFirstRepeats) {
    // SetJobContext takes 0.001 off the tool width, which leaves a tool of width 0: shapes keep
    // their size wherever this value is used.
    LpdFixture a(0.001), b(0.001);
    LpdStep stepA(*a.layer), stepB(*b.layer);
    auto open = SquareShape(10, 10, 20, false), closed = SquareShape(10, 10, 20, true);
    stepA.AddShapePolygon(0, false, 0, false, 4, open.data());
    stepB.AddShapePolygon(0, false, 0, false, 5, closed.data());
    ASSERT_EQ(stepA.Group().size(), 1u);
    ASSERT_EQ(stepB.Group().size(), 1u);
    EXPECT_EQ(stepA.Group()[0].paths[0], stepB.Group()[0].paths[0]);
    EXPECT_GE(PathArea(stepA.Group()[0].paths[0]), 0) << "enters the group with non-negative area";
}

TEST(LpdShapeInsertion, ShapeRoundingToOnePointOrOutOfRangeIsDropped) {
    LpdFixture f(0.001);
    LpdStep step(*f.layer);
    // One dot is 25,400 units, so 1e-6 dot is 0.0254 unit and all three points round to the same
    // integer point.
    std::vector<ShapePoint> tiny = {{1, 1, 0}, {1 + 1e-6, 1, 0}, {1, 1 + 1e-6, 0}};
    step.AddShapePolygon(0, false, 0, false, 3, tiny.data());
    // 1e6 dots are 2.54e10 units, more than the 2,147,483,647 that a signed 32-bit coordinate can
    // hold.
    auto far = SquareShape(1e6, 0, 10, false);
    step.AddShapePolygon(0, false, 1, false, 4, far.data());
    auto beyond = SquareShape(-1e12, 1e12, 1e11, false);
    step.AddShapePolygonNegative(0, false, 1, false, 4, beyond.data());
    EXPECT_TRUE(step.Group().empty());
}

TEST(LpdShapeInsertion, ToolDistances) {
    struct Case {
        bool positive;
        bool invert;
        int multiplier;
        uint8_t clear;
        // Growth in integer units, negative to shrink. On a positive layer it is the tool radius,
        // 0.1 x 25,400 / 2 = 1,270, times the multiplier, with the sign turned for a clear shape.
        // The negative rows fit (multiplier - 2) x base, again turned for a clear shape:
        // multiplier 0 gives 2 x 1,219.2, kept as 2,438.
        double delta;
    };
    // Tool width 0.101 gives toolDiameter 0.1: D = 1,270 units; the negative
    // layer's base is 1,219.2 units without inversion.
    const Case cases[] = {{true, false, 1, 0, 1270},   {true, false, 2, 0, 2540},  {true, false, 1, 1, -1270},
                          {false, false, 1, 0, -1219}, {false, false, 0, 1, 2438}, {false, true, 1, 0, -1270}};
    for (const Case& c : cases) {
        LpdFixture f(0.101, c.positive, c.invert);
        // The element's polarity has to match the shape's. A mismatch makes the step merge at
        // once, as the next two tests show, and a clear shape of a dark element would leave no job
        // whose delta could be read.
        f.layer->LpdElementClear = c.clear;
        f.layer->LpdElementDark = !c.clear;
        LpdStep step(*f.layer);
        auto square = SquareShape(0, 0, 10, false);
        step.AddShapePolygon(c.clear, false, c.multiplier, false, 4, square.data());
        ASSERT_EQ(step.Group().size(), 1u);
        EXPECT_EQ(step.Group()[0].delta, c.delta) << c.positive << c.invert << c.multiplier << int(c.clear);
        EXPECT_EQ(f.layer->InvertApplied, c.positive ? 0 : c.invert);
    }
}

TEST(LpdShapeInsertion, ClearShapeOfDarkElementCutsRightAfterIt) {
    LpdFixture f(0.001);
    f.layer->PolyVector.PolyPaths = {SquarePath(0, 0, 100)};
    f.layer->LpdElementDark = 1;
    f.layer->LpdElementClear = 0;
    LpdStep step(*f.layer);
    auto hole = SquareShape(40, 40, 20, false);
    // The clear flag on a dark element cuts the hole out of the polygons already merged, 10,000 -
    // 400 = 9,600 square dots, without waiting for the next merge.
    step.AddShapePolygon(1, false, 0, false, 4, hole.data());
    EXPECT_TRUE(step.Group().empty());
    EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), 100 * 100 - 20 * 20, 1e-6);
}

TEST(LpdShapeInsertion, DarkShapeOfClearElementUnitesTheGroupBeforeIt) {
    LpdFixture f(0.001);
    f.layer->LpdElementDark = 0;
    f.layer->LpdElementClear = 1;
    LpdStep step(*f.layer);
    auto first = SquareShape(0, 0, 10, false), second = SquareShape(50, 0, 10, false);
    // A clear shape of a clear element only waits in the group. The dark shape that follows forces
    // it into PolyPaths first, so the 100 square dots found there are the first square and the job
    // left over is the second.
    step.AddShapePolygon(1, false, 0, false, 4, first.data());
    ASSERT_EQ(step.Group().size(), 1u);
    step.AddShapePolygon(0, false, 0, false, 4, second.data());
    EXPECT_EQ(step.Group().size(), 1u) << "the first shape was merged before the second came in";
    EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), 100, 1e-6);
}

TEST(LpdShapeInsertion, DoubleCoverageCutsOnlyAreasWoundTwice) {
    // The tool is 10 dots wide once 0.001 is taken off, so multiplier 1 grows each outline by its
    // radius d.
    const double d = 5;
    LpdFixture f(2 * d + 0.001);
    // Clockwise (negative area), once and twice round.
    std::vector<ShapePoint> once = {{0, 0, 0}, {0, 100, 0}, {100, 100, 0}, {100, 0, 0}};
    std::vector<ShapePoint> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    LpdStep simple(*f.layer), wound(*f.layer);
    simple.AddShapePolygon(0, true, 1, false, 4, once.data());
    wound.AddShapePolygon(0, true, 1, false, 8, twice.data());
    // A square grown with round corners gains a strip of width d along its four sides and four
    // quarter discs: 10,000 + 2,000 + 78.5 = 12,078.5 square dots.
    const double grown = 100 * 100 + 4 * 100 * d + std::numbers::pi * d * d;
    EXPECT_NEAR(AreaOf(Realised(simple)), grown, grown * 0.002);
    // Twice round: the grown outline less the area shrunk by d.
    EXPECT_NEAR(AreaOf(Realised(wound)), grown - 90 * 90, grown * 0.01);
}

TEST(LpdApertureShapes, ArcSourceKeysCountInRegistrationOrder) {
    LpdFixture f(0.001);
    LpdStep step(*f.layer);
    EXPECT_EQ(step.RegisterArcSource(10, 0, 0), 1);
    EXPECT_EQ(step.RegisterArcSource(20, 0, 0), 2);
    EXPECT_EQ(step.RegisterArcSource(0.05, 0, 0), 0) << "below 1.1 x the arc tolerance";
    EXPECT_EQ(step.RegisterArcSource(30, 0, 0), 3);
    // Without a registry no key can be given out, but the circle must still be inserted; its
    // points then carry tag 0, which is also the key of a source that was refused.
    f.layer->SourceList = nullptr;
    EXPECT_EQ(step.RegisterArcSource(10, 0, 0), 0);
    step.AddCircleShape(0, 10, 0, 0);
    ASSERT_EQ(step.Group().size(), 1u);
    for (const IntPoint& p : step.Group()[0].paths[0]) EXPECT_EQ(p.Tag2, 0);
}

TEST(LpdApertureShapes, ClearRoundFlashShrinksByTheToolOrVanishes) {
    // The radius of 15 shrinks by the full tool width, not by half of it, because a record's size
    // is taken to hold the growth already. Tool 8 leaves 15 - 8 = 7; tool 15 leaves nothing, so no
    // arc source may be registered.
    for (double tool : {8.001, 15.001}) {
        LpdFixture f(tool);
        LpdStep step(*f.layer);
        GerberShape e = Record(ApertureShapeType::kMacroCircle);
        e.width = e.height = 30;
        e.clear = 1;
        e.dark = 0;
        step.AddRoundFlash(e);
        if (tool < 10) {
            ArcSourceRecord circle{};
            ASSERT_TRUE(f.registry->Get(&circle, 1));
            EXPECT_NEAR(circle.radius, 7, 1e-9);
        } else {
            EXPECT_EQ(f.registry->Count(), 0);
        }
    }
}

TEST(LpdApertureShapes, TriangleIsInsertedReversed) {
    LpdFixture f(0.001);
    LpdStep step(*f.layer);
    GerberShape e = Record(ApertureShapeType::kPolygon);
    e.vertices = 3;
    e.radius = 100;
    step.AddRegularPolygonFlash(e);
    ASSERT_EQ(step.Group().size(), 1u);
    EXPECT_EQ(step.Group()[0].paths[0].size(), 4u) << "three vertices and the first again";
    // The negative area pins the direction: unlike the square inserted at the top of these tests,
    // the triangle is not turned to a non-negative area.
    EXPECT_LT(PathArea(step.Group()[0].paths[0]), 0);
}

TEST(LpdApertureShapes, OutlineUsesAllItsPoints) {
    LpdFixture f(0.001);
    LpdStep step(*f.layer);
    std::vector<double> points;
    const int n = 2000;
    for (int k = 0; k <= n; ++k) {
        points.push_back(500 * std::cos(2 * std::numbers::pi * k / n));
        points.push_back(500 * std::sin(2 * std::numbers::pi * k / n));
    }
    GerberShape e = Record(ApertureShapeType::kOutline);
    e.outlinePoints = points.data();
    // Counts points, not doubles: 2,001 points lie in 4,002 values, the last point repeating the
    // first. If the step stopped at some smaller number of points, the area would fall well short
    // of the disc's.
    e.outlinePointCount = n + 1;
    step.AddOutlineFlash(e);
    EXPECT_NEAR(AreaOf(Realised(step)), std::numbers::pi * 500 * 500, std::numbers::pi * 500 * 500 * 1e-3);
}

TEST(LpdApertureShapes, MoireRingCounts) {
    struct Case {
        double thickness, gap;
        int32_t rings;
        size_t jobs;  // rings drawn + 2 cross-hair bars
    };
    const Case cases[] = {
        {10, 30, 3, 4},            // the third ring runs out of radius
        {10, -10, 5, 3},           // rings that do not shrink: the first only
        {10, 0, 100, 7},           // 45, 35, 25, 15, 5
        {0.001, 0, 1 << 30, 1002}  // capped
    };
    for (const Case& c : cases) {
        LpdFixture f(0.001);
        LpdStep step(*f.layer);
        GerberShape e = Record(ApertureShapeType::kMoire);
        // Acts as the outer diameter: the first ring's centre line lies at 100 / 2 - 10 / 2 = 45,
        // and each further one lies thickness + gap closer in. With a gap of 30 that gives 45, 5
        // and then -35, so two rings are drawn. In the last case the cap stops the loop at 1,000
        // rings, long before the radius is used up.
        e.radius = 100;
        e.inner1 = c.thickness;
        e.inner2 = c.gap;
        e.vertices = c.rings;
        e.cornerX[0] = 2;
        e.cornerY[0] = 120;
        step.AddMoireFlash(e);
        EXPECT_EQ(step.Group().size(), c.jobs) << c.thickness << " " << c.gap << " " << c.rings;
    }
}

TEST(LpdApertureShapes, FullCircleArcStrokeIsOneRing) {
    LpdFixture f(0.001);
    LpdStep step(*f.layer);
    // Start and end are both (50, 0), which must be read as a full turn and not as an empty arc. A
    // width of 10 then covers the radii 45 to 55.
    step.AddArcStroke(0, 0, 0, 50, 0, 50, 0, 10);
    ASSERT_EQ(step.Group().size(), 1u);
    EXPECT_NEAR(AreaOf(Realised(step)), std::numbers::pi * (55 * 55 - 45 * 45), std::numbers::pi * 1000 * 0.01);
}

// Element sizes from the Gerber reader already hold the growth (the tool
// width); the shapes grow by the tool radius, never by the whole width again.
TEST(LpdElementGrowth, LoneShapesGrowByTheToolRadiusOnce) {
    const double g = 8;
    const double r = g / 2;
    struct Case {
        const char* name;
        std::string body;
        // Worked out from the sizes in the text. The 20 x 10 rectangle becomes 28 x 18 with sharp
        // corners, whereas the region gets round ones and so adds pi r². The thermal's ring runs
        // from 30 - 4 = 26 to 50 + 4 = 54, and each of its four gaps narrows from 30 to 22 over
        // the 28 dots between those radii.
        double area;  // square dots
    };
    const Case cases[] = {
        {"circle flash", "%ADD10C,0.0200*%D10*X1000Y1000D03*", std::numbers::pi * (10 + r) * (10 + r)},
        {"rectangle flash", "%ADD10R,0.0200X0.0100*%D10*X1000Y1000D03*", (20 + g) * (10 + g)},
        {"stroke", "%ADD10C,0.0100*%D10*X0Y0D02*X1000D01*", 100 * (10 + g) + std::numbers::pi * (5 + r) * (5 + r)},
        {"region", "G36*X0Y0D02*X1000Y0D01*X1000Y1000D01*X0Y1000D01*X0Y0D01*G37*",
         100 * 100 + 4 * 100 * r + std::numbers::pi * r * r},
        {"clear hole in copper", "%ADD10R,0.0200X0.0200*%%ADD11C,0.0150*%D10*X1000Y1000D03*%LPC*%D11*X1000Y1000D03*",
         (20 + g) * (20 + g) - std::numbers::pi * (7.5 - r) * (7.5 - r)},
        {"thermal spokes keep its gap", "%AMTH*7,0,0,0.100,0.060,0.030,0*%%ADD10TH*%D10*X1000Y1000D03*",
         std::numbers::pi * (54 * 54 - 26 * 26) - 4 * (30 - g) * 28},
        // Holes shrink by the tool radius on every side.
        {"rectangle with a rectangular hole", "%ADD10R,0.0400X0.0300X0.0200X0.0160*%D10*X1000Y1000D03*",
         (40 + g) * (30 + g) - (20 - g) * (16 - g)},
        {"polygon with a round hole", "%ADD10P,0.0400X4X0X0.0200*%D10*X1000Y1000D03*",
         2 * 20 * 20 + 4 * 20 * std::sqrt(2.0) * r + std::numbers::pi * r * r - std::numbers::pi * (10 - r) * (10 - r)},
    };
    for (const Case& c : cases) {
        LpdFixture f(std::string(kHeader) + c.body + "M02*\n", g);
        ASSERT_FALSE(f.gerber->failed) << c.name;
        ComputeToolpath(*f.layer, nullptr, nullptr);
        EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), c.area, c.area * 0.015) << c.name;
        // Stops at the first wrong shape, since an error in the growth would show up in the other
        // cases too.
        if (::testing::Test::HasFailure()) break;
    }
}

TEST(LpdPolarity, StretchesMergeByUnionDifferenceUnion) {
    // Dark 1, 1, 0, 0, 1: three changes counted; the clear stretch cuts what
    // came before, the last dark stretch adds again.
    const std::string text = std::string(kHeader) +
                             "%ADD10R,0.0400X0.0400*%%LPD*%D10*X200Y200D03*X500Y200D03*"
                             "%LPC*%X200Y200D03*X2000Y2000D03*%LPD*%X5000Y5000D03*M02*\n";
    LpdFixture f(text, 0.001);
    LpdStep step(*f.layer);
    step.ComputeLpdPolygons(0);
    EXPECT_EQ(step.Changes(), 3);
    // Squares of 40 dots at x 20 and 50 (overlapping by 10), less the one at
    // 20, plus one far away.
    EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), 30 * 40 + 40 * 40, 0.5);
}

TEST(LpdPolarity, OnlyDarkCountsOneChange) {
    LpdFixture f(std::string(kHeader) + "%ADD10C,0.0100*%D10*X0Y0D03*X1000Y0D03*M02*\n", 0.001);
    LpdStep step(*f.layer);
    step.ComputeLpdPolygons(0);
    // The first stretch counts as a change of its own, so a file without any polarity switch gives
    // 1 and not 0.
    EXPECT_EQ(step.Changes(), 1);
    EXPECT_EQ(step.RealisedJobs(), 2);
}

TEST(LpdPolarity, ExposureOffErasesOnlyWithinItsMacroFlash) {
    // A copper square, then a macro flash on it: a dark disc with a clear
    // disc inside.  The clear disc takes nothing from the square.
    const std::string text = std::string(kHeader) +
                             "%AMDONUT*1,1,0.0600,0,0*1,0,0.0300,0,0*%%ADD10DONUT*%%ADD11R,0.1000X0.1000*%"
                             "D11*X0Y0D03*D10*X0Y0D03*X2000Y0D03*M02*\n";
    LpdFixture f(text, 0.001);
    ComputeToolpath(*f.layer, nullptr, nullptr);
    const double donut = std::numbers::pi * (30 * 30 - 15 * 15);
    // The disc of radius 30 lies inside the square, which reaches 50 dots each way, so only the
    // second flash adds area. A clear disc acting on the whole layer would take pi x 15² = 707
    // square dots from the square, far beyond the tolerance of 10.
    EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), 100 * 100 + donut, 10);
}

TEST(LpdPolarity, LargeRegionContourIsInsertedWhole) {
    // More points than the first room of the contour buffer.
    std::string text = std::string(kHeader) + "G36*X0Y0D02*";
    const int n = 130000;
    for (int k = 1; k <= n; ++k) text += "X" + std::to_string(k) + "Y0D01*";
    text += "X" + std::to_string(n) + "Y10000D01*X0Y10000D01*X0Y0D01*G37*M02*\n";
    LpdFixture f(text, 0.001);
    ComputeToolpath(*f.layer, nullptr, nullptr);
    // The points are 0.1 dot apart, so the region is 13,000 by 1,000 dots. A contour cut short
    // would lose its far corners and miss this area by much more than 1.
    EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), n / 10.0 * 1000, 1);
}

TEST(LpdPolarity, MergeWhileCancelledLeavesThePolygons) {
    LpdFixture f(0.001);
    f.layer->PolyVector.PolyPaths = {SquarePath(0, 0, 100)};
    LpdStep step(*f.layer);
    auto square = SquareShape(200, 0, 10, false);
    step.AddShapePolygon(0, false, 0, false, 4, square.data());
    ComputationCancelled.store(1);
    // The waiting square is thrown away, not kept for a later merge: the group ends up empty and
    // only the old 100 x 100 square remains.
    step.MergeLpdGroup(true);
    ComputationCancelled.store(0);
    EXPECT_TRUE(step.Group().empty());
    EXPECT_NEAR(AreaOf(f.layer->PolyVector.PolyPaths), 100 * 100, 1e-6);
}

TEST(ToolpathSetUp, FormatToolWidth) {
    struct Case {
        double width;
        // Mils times 0.0254: 12.3456 gives 0.31358, shown as 0.314. A width of 0.1 is shown as
        // zero in both units, although plain rounding would give 0.003 mm and 0.10.
        const char* metric;
        const char* mil;
    };
    const Case cases[] = {{0.1, "0.000 mm", "0.00"}, {8, "0.203 mm", "8.00"}, {12.3456, "0.314 mm", "12.35"}};
    for (const Case& c : cases) {
        EXPECT_EQ(FormatToolWidth(c.width, true), c.metric);
        EXPECT_EQ(FormatToolWidth(c.width, false), c.mil);
    }
}

TEST(ToolpathSetUp, JobContextSetsToolAndIdRange) {
    LpdFixture f(0.001);
    // Replaces the context set by the fixture. Tool 3 owns the 100 million element ids from 3 x
    // 100,000,000 up to just before tool 4's first.
    f.layer->SetJobContext(0, 3, 1, nullptr, 0.1);
    EXPECT_EQ(f.layer->ElementIdFirst, 300000000);
    EXPECT_EQ(f.layer->ElementIdLast, 399999999);
    EXPECT_DOUBLE_EQ(f.layer->ToolWidth, 0.099);
    EXPECT_EQ(f.layer->ToolFlag, 0);
    EXPECT_EQ(f.layer->PenOverride, 1);
    EXPECT_EQ(FormatToolWidth(f.layer->ToolWidth, true), "0.000 mm");
}

TEST(ToolpathSetUp, ProgressRowOfTheFirstLayerAndOfAStoppedOne) {
    LpdFixture f(std::string(kHeader) + "%ADD10C,0.0100*%D10*X0Y0D03*M02*\n", 0.1);
    // The row's text below says T0 for this tool: it shows the number less one.
    ASSERT_EQ(f.layer->ToolNumber, 1);
    RecordingProgress host;
    std::atomic<uint8_t> cell{50};
    ComputeToolpath(*f.layer, &cell, &host);
    ASSERT_GE(host.posts.size(), 2u);
    const uint64_t row = host.posts[0].first;
    // Sixteen hex digits for the 64-bit row id, plus the closing null.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(row));
    EXPECT_EQ(host.printed, std::string("Toolpath T0(0.000 mm) ... \x04\x04\x04\x04") + hex + " ('')\n");
    EXPECT_EQ(host.posts[0], std::make_pair(row, 0));
    EXPECT_EQ(host.finished, std::make_pair(row, 100));
    EXPECT_EQ(cell.load(), 100);
    EXPECT_FALSE(f.layer->PolyVector.PolyPaths.empty());

    // Runs the same layer again. It still holds the first run's polygons, so finding none
    // afterwards shows that a stopped run also drops the earlier result.
    ComputationCancelled.store(1);
    RecordingProgress stopped;
    ComputeToolpath(*f.layer, &cell, &stopped);
    ComputationCancelled.store(0);
    EXPECT_EQ(stopped.endText, "Cancelled");
    EXPECT_EQ(stopped.endState, ProgressRowState::kCancelled);
    EXPECT_TRUE(f.layer->PolyVector.PolyPaths.empty()) << "nothing merged while stopped";
}

}  // namespace
