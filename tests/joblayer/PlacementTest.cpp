// Placement, drawing and rub-out regions of a job layer: the region table
// and its limit, releasing the rub-out results with the last region, the
// clip rectangle in layer units, and what a drawing pass puts on the canvas
// (region markers in XOR, rub-out paths in the slot widths).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/core/GcodeBuffer.h"
#include "app/geometry/CanvasService.h"
#include "app/joblayer/RubOutTools.h"
#include "app/writers/WriterGlobals.h"
#include "tests/boarddraw/RecordingCanvas.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;
using mivra::test::CanvasCall;
using mivra::test::CanvasFixtureState;

// Checks a job layer through the calls that edit, compute and draw its rub-out regions, reading
// results back from its tables, the G-code buffer and a recording canvas. Most tests choose tools
// with UseTools, load a board, add regions and then compute; the order matters because region
// coordinates are converted with the position of the T1 layer, which exists only after loading.
// Region edits, rub-out slots and the last request number are tied together, so deleting the last
// region must clear all three. Settings, usable tools and display switches are shared by the whole
// process, and tear-down puts those changed here back so that no test inherits another's.
class PlacementTest : public JobLayerTest {
protected:
    void TearDown() override {
        SetUsableRubOutTools({});
        BoardView = BoardViewOptions{};
        WriterGlobals.Programs.ForcedInsulation = false;
        RubOutRegionChangeCount = 0;
        JobLayerTest::TearDown();
    }
    // A region in T1 dots as the board rectangle (inches) it stands for.
    static void UseFullRubOut(double toolInch) {
        // Starts from the current settings so that what UseTools chose earlier stays in force; a
        // default-constructed struct would overwrite it.
        JobLayerSettings s = CurrentJobLayerSettings();
        s.fullRubOut = true;
        SetJobLayerSettings(s);
        SetUsableRubOutTools({toolInch});
    }
    static CNCObject::RubOutRegion RegionOfDots(const CNCObject& object, int left, int top, int right, int bottom) {
        // Dereferences T1 without a check, so a board must be loaded first. The sums undo the
        // layer's own conversion: at 1000 dots per inch and T1 position 0, dot 110 becomes 0.11
        // inch.
        const CNCVector& t1 = *object.GetToolLayer(0);
        const double R = object.View.ViewResolution;
        return {(left + t1.PositionX) / R, (top + t1.PositionY) / R, (right + t1.PositionX) / R,
                (bottom + t1.PositionY) / R};
    }
};

TEST_F(PlacementTest, TheTwoHundredFiftySeventhRegionIsRefusedAndDeletingClosesTheGap) {
    CNCObject object;
    // Each left edge encodes its index (region 7 starts at 0.07), which lets the checks below tell
    // which region ended up in which entry.
    for (int i = 0; i < CNCObject::kMaxRubOutRegions; ++i)
        ASSERT_TRUE(object.AddRuboutRegion({i * 0.01, 0, i * 0.01 + 0.005, 0.1})) << i;
    EXPECT_FALSE(object.AddRuboutRegion({9, 9, 10, 10}));
    EXPECT_EQ(object.GetRuboutRegionCount(), 256);
    // Had the refused region been stored after all, this entry would hold 9.
    EXPECT_EQ(object.RubOutRegions[256].left, 0);

    CNCObject::RubOutRegion region{};
    // Index 0 is valid and its region is stored, so it is the absent T1 layer alone that makes the
    // next three calls fail.
    EXPECT_FALSE(object.GetRuboutRegion(0, region)) << "no T1 layer";
    TRect rect{};
    EXPECT_FALSE(object.GetRuboutRegionRect(0, rect));
    EXPECT_EQ(object.DrawRuboutRegionMarker(object.RubOutRegions[0]), 0);

    EXPECT_TRUE(object.DeleteRuboutRegion(0));
    // 255 regions remain, at indices 0 to 254, so 255 is now one past the end.
    EXPECT_FALSE(object.DeleteRuboutRegion(255));
    EXPECT_EQ(object.GetRuboutRegionCount(), 255);
    EXPECT_DOUBLE_EQ(object.RubOutRegions[0].left, 0.01);
    // This was entry 255, with left edge 255 * 0.01 = 2.55; every later region moved down by one
    // and kept its order.
    EXPECT_DOUBLE_EQ(object.RubOutRegions[254].left, 2.55);
    EXPECT_TRUE(object.AddRuboutRegion({1, 1, 2, 2}));
    EXPECT_TRUE(object.DeleteAllRuboutRegions());
    // Deleting from an empty table reports false, so callers can tell that nothing changed.
    EXPECT_FALSE(object.DeleteAllRuboutRegions());
    EXPECT_EQ(object.GetRuboutRegionCount(), 0);
}

TEST_F(PlacementTest, DeletingTheOnlyRegionReleasesTheRubOutResults) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    UseFullRubOut(0.032);
    ASSERT_TRUE(object.AddRuboutRegion(RegionOfDots(object, 0, 0, object.WidthDots, object.HeightDots)));
    CNCObject::RubOutRegion back{};
    ASSERT_TRUE(object.GetRuboutRegion(0, back));
    TRect rect{};
    ASSERT_TRUE(object.GetRuboutRegionRect(0, rect));
    const CNCVector& t1 = *object.GetToolLayer(0);
    // The rectangle is rounded outward, floor on the left and ceil on the right, so a fractional
    // path offset never cuts a strip off the region.
    EXPECT_EQ(rect.left, static_cast<int32_t>(std::floor(t1.PathOffsetX)));
    EXPECT_EQ(rect.right, static_cast<int32_t>(std::ceil(object.WidthDots + t1.PathOffsetX)));

    ASSERT_EQ(object.ComputeRubOut(3), 1);
    // Without this precondition the null check after the delete would also pass if nothing had
    // been computed.
    ASSERT_NE(t1.PolyVector.Rubout[0].Contours, nullptr);
    object.LastRubOutParameter = 3;  // as the item thread records a finished request
    EXPECT_TRUE(object.DeleteRuboutRegion(0));
    EXPECT_EQ(t1.PolyVector.Rubout[0].Contours, nullptr);
    EXPECT_EQ(t1.PolyVector.Rubout[0].Computed, 0);
    // A request number equal to the last one is treated as already done. Back at -1, request 3
    // would be computed again instead of being skipped with its results gone.
    EXPECT_EQ(object.LastRubOutParameter, -1);
}

TEST_F(PlacementTest, RubOutProgramWritesTheSlotsComputedPaths) {
    UseTools({8});
    CNCObject object;
    EXPECT_EQ(object.WriteRuboutProgram(0, false, 0), 0) << "no T1 layer";
    ASSERT_TRUE(LoadBoard(object));
    UseFullRubOut(0.032);
    EXPECT_EQ(object.WriteRuboutProgram(0, false, 0), 0) << "nothing computed";
    ASSERT_TRUE(object.AddRuboutRegion(RegionOfDots(object, 0, 0, object.WidthDots, object.HeightDots)));
    ASSERT_EQ(object.ComputeRubOut(1), 1);
    // Emptied first so that the G1 found below can come only from this program.
    ClearGcodeBuffer();
    EXPECT_EQ(object.WriteRuboutProgram(0, false, 0), 1);
    const std::string program(GcodeBuffer.text ? GcodeBuffer.text : "", size_t(GcodeBuffer.length));
    EXPECT_NE(program.find("G1 "), std::string::npos) << program.substr(0, 400);
    ClearGcodeBuffer();
    // One usable tool fills slot 0 only; other numbers, the negative one included, must return 0.
    for (int slot : {1, 16, 17, -1}) EXPECT_EQ(object.WriteRuboutProgram(slot, false, 0), 0) << slot;
    EXPECT_TRUE(object.DeleteAllRuboutRegions());
    EXPECT_EQ(object.WriteRuboutProgram(0, false, 0), 0) << "results released";
    ClearGcodeBuffer();
    // Tear-down restores just the forced-insulation option, so the remaining writer state is reset
    // here.
    ResetWriterGlobals();
}

TEST_F(PlacementTest, ClipRectangleBecomesLayerUnitsWidenedByTheLargestTool) {
    UseTools({8});
    CNCObject object;
    object.PositionX = 100, object.PositionY = 200;
    object.View.ViewScaleX = object.View.ViewScaleY = 2;
    // Kept as a field of its own, so it must be set by hand to the reciprocal of the scale, 1 / 2.
    object.View.ViewInverseScale = 0.5;
    object.View.ViewScreenOriginX = object.View.ViewScreenOriginY = 10;
    object.View.ViewMirrorHeight = 1000;
    const TRect clip{0, 0, 400, 300};
    // M = 8 dots, 18 pixels with the 2 added; origin 10.
    TRect top = object.ClipToLayer(clip);
    EXPECT_EQ(top.left, -113);
    // Right edge: 400 + 18 - 10 = 408 pixels, halved to 204 dots, less the layer's X of 100 gives
    // 104.
    EXPECT_EQ(top.right, 104);
    EXPECT_EQ(top.top, -213);
    EXPECT_EQ(top.bottom, -45);
    object.BottomUp = 1;
    TRect bottom = object.ClipToLayer(clip);
    EXPECT_EQ(bottom.left, -113);
    EXPECT_EQ(bottom.right, 104);
    // Bottom-up mirrors Y only, and the edges trade places. Clip bottom 300 gives (300 + 18 - 10)
    // / 2 = 154 and 1000 - 200 - 154 = 646; clip top 0 gives -14 and so 814.
    EXPECT_EQ(bottom.top, 646);
    EXPECT_EQ(bottom.bottom, 814);
}

TEST_F(PlacementTest, RegionsDrawInXorGreenOnTopBlueOnBottomAndRubOutPathsInSlotWidths) {
    UseTools({8});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object));
    UseFullRubOut(0.032);
    ASSERT_TRUE(object.AddRuboutRegion(RegionOfDots(object, 10, 20, 110, 220)));
    ASSERT_TRUE(object.AddRuboutRegion(RegionOfDots(object, 200, 20, 300, 120)));
    ASSERT_EQ(object.ComputeRubOut(1), 1);

    for (int group : {0, 1}) {
        CanvasFixtureState state;
        object.LayerGroup = group;
        ViewRecord view;
        view.ViewCanvas = &state.canvas;
        view.ViewFlags = kViewToolOutline;  // with it, the rub-out paths of the first pass
        view.ViewPenScale = 1;
        object.UpdateView(&view);
        object.SetOrigin(0, 0);
        ASSERT_TRUE(object.Draw(nullptr, 0));

        // The colour word has blue in its high byte and red in its low one: 0xFF0000 is blue, for
        // the bottom group 1.
        const ColorWord color = group == 1 ? 0xFF0000 : 0x008000;
        std::vector<CanvasCall> markers;
        for (const CanvasCall& c : state.canvas.Drawn(CanvasCall::Polyline))
            if (c.rop == CanvasRop::Xor) markers.push_back(c);
        // Two regions of one outline and four squares make 10. The order counts too: entry 0 is
        // the first outline, entry 1 its first corner square.
        ASSERT_EQ(markers.size(), 10u) << "outline and four corner squares per region";
        for (const CanvasCall& c : markers) {
            EXPECT_EQ(c.penColor, color);
            EXPECT_EQ(c.penWidth, 0);
        }
        // The first region's outline runs through its corners in layer dots.
        const CNCVector& t1 = *object.GetToolLayer(0);
        const int32_t x0 = ScreenRound(t1.ScreenXOf(10 + t1.PathOffsetX));
        const int32_t y0 = ScreenRound(t1.ScreenYOf(20 + t1.PathOffsetY));
        ASSERT_EQ(markers[0].points.size(), 5u);
        EXPECT_EQ(markers[0].points[0], (CanvasPoint{x0, y0}));
        // Point 2 is the opposite corner: 110 - 10 = 100 across and 220 - 20 = 200 down, at one
        // pixel per dot. The fifth point closes the outline.
        EXPECT_EQ(markers[0].points[2], (CanvasPoint{x0 + 100, y0 + 200}));
        EXPECT_EQ(markers[1].points[0], (CanvasPoint{x0 - 5, y0 - 5}));

        // Rub-out paths: drawn after the markers, as wide as the 32-mil tool.
        bool widePaths = false;
        for (const CanvasCall& c : state.canvas.Drawn(CanvasCall::Polyline))
            widePaths |= c.rop != CanvasRop::Xor && c.penWidth == 32;
        EXPECT_TRUE(widePaths);
        EXPECT_NE(state.canvas.calls.back().rop, CanvasRop::Xor) << "the raster operation is put back";
    }

    // With bit 2 of the third byte set, regions show only while their
    // change count is not zero.
    CanvasFixtureState state;
    ViewRecord view;
    view.ViewCanvas = &state.canvas;
    // Bit 18 counted from 0, that is two whole bytes and then bit 2.
    view.ViewFlags = 0x40000u;
    object.UpdateView(&view);
    object.Draw(nullptr, 0);
    for (const CanvasCall& c : state.canvas.Drawn(CanvasCall::Polyline)) EXPECT_NE(c.rop, CanvasRop::Xor);
}

// The copper's forced-insulation paths show with their display switch and
// the forced-insulation option; the joined result with the display and
// either the option or the joined-copper display (the detector on).
TEST_F(PlacementTest, ForcedInsulationPathsDrawWithTheirOptionAndDisplay) {
    UseTools({16});
    CNCObject object;
    ASSERT_TRUE(LoadBoard(object, mivra::test::TestDataPath("toolpath/two-pads.gbr").string()));
    // The + 2 at the end holds for exactly one such path.
    ASSERT_EQ(object.CopperLayer()->GetForcedInsulationCount(), 1);
    // Each call draws on a fresh canvas and returns the count of all polylines, the board's own
    // included, so only differences between calls mean anything.
    auto polylines = [&](bool display, bool forced, bool joined) {
        BoardView.ForcedInsulationDisplay = display;
        BoardView.JoinedCopperDisplay = joined;
        WriterGlobals.Programs.ForcedInsulation = forced;
        CanvasFixtureState state;
        ViewRecord view;
        view.ViewCanvas = &state.canvas;
        // Both flags are needed for the path to give two polylines, one in tool width and one as
        // centre line.
        view.ViewFlags = kViewToolOutline | kViewCentreLines;
        view.ViewPenScale = 1;
        object.UpdateView(&view);
        object.SetOrigin(0, 0);
        object.Draw(nullptr, 0);
        return state.canvas.Count(CanvasCall::Polyline);
    };
    // The baseline has both other switches on, which shows that the display switch alone hides
    // everything.
    const int hidden = polylines(false, true, true);
    EXPECT_EQ(polylines(true, false, false), hidden) << "neither the option nor the joined-copper display";
    const int joinedOnly = polylines(true, false, true);
    EXPECT_GT(joinedOnly, hidden) << "the joined result";
    // The one path: its tool width and its centre line, beside the joined result.
    EXPECT_EQ(polylines(true, true, false), joinedOnly + 2);
    BoardView.JoinedCopperDisplay = false;
}

TEST_F(PlacementTest, LayerPositionRoundsAndPathLengthsAreCachedUntilRecomputed) {
    UseTools({8});
    CNCObject object;
    EXPECT_EQ(object.GetPathLength(0, true), 0.0) << "no T1 layer";
    ASSERT_TRUE(LoadBoard(object));
    // One value below the half and one exactly on it: 10.4 goes down to 10, 20.5 up to 21.
    object.SetOrigin(10.4, 20.5);
    EXPECT_EQ(object.LayerX(), 10);
    EXPECT_EQ(object.LayerY(), 21);
    const double length = object.GetPathLength(0, false);
    EXPECT_GT(length, 0.5);
    EXPECT_DOUBLE_EQ(length, object.GetToolLayer(0)->TotalPathLength() / 1000);
    // A planted value no real path gives: false must hand it back from the cache, true must ignore
    // it and measure again.
    object.PathLengthInch[0] = 99;
    EXPECT_EQ(object.GetPathLength(0, false), 99);
    EXPECT_DOUBLE_EQ(object.GetPathLength(0, true), length);
    EXPECT_EQ(object.GetPathLength(1, true), 0.0) << "T2 is off";
    EXPECT_EQ(object.GetWidthDots(), object.WidthDots);
}

}  // namespace
