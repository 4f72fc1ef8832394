// The contour editor's drawing (state colours, highlight, rectangle
// selection), drill holes and rectangles in inches on a recording canvas.

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/ViewRecord.h"
#include "app/writers/DrillData.h"
#include "tests/boarddraw/RecordingCanvas.h"

using mivra::test::CanvasCall;
using mivra::test::CanvasFixtureState;

namespace {

// A layer drawn at a tenth of a pixel a dot, its origin at canvas (5, 7).
struct CanvasLayer {
    // Resets the global colour map and BoardView, so settings from an earlier case don't carry
    // over; a test that changes BoardView has to do so after building this. With scale 0.1 and
    // origin (5, 7), dot (100, 200) lands on pixel (5 + 10, 7 + 20) = (15, 27).
    CanvasLayer() {
        ResetColorMap();
        BoardView = {};
        layer.View.ViewScaleX = layer.View.ViewScaleY = layer.View.ViewPenScale = 0.1;
        layer.ScreenOriginX = layer.ScreenOffsetX = 5;
        layer.ScreenOriginY = layer.ScreenOffsetY = 7;
        layer.ViewScaleX = layer.ViewScaleY = 0.1;
    }
    CNCVector layer{0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
};

// A square contour of line elements from (x, y), size s dots.
ContourRecord Square(double x, double y, double s) {
    // The sides run head to tail and the fourth ends where the first began, which is what the
    // closed flag below states.
    const LineRecord lines[4] = {
        {x, y, x + s, y, 0}, {x + s, y, x + s, y + s, 0}, {x + s, y + s, x, y + s, 0}, {x, y + s, x, y, 0}};
    const int bytes = 4 * (kElementHeaderBytes + kLineElementBytes);
    ContourRecord record{};
    // The elements sit in a tracked heap block of their own, so a caller that keeps the record to
    // itself has to release it with TrackedFree.
    record.elements = static_cast<uint8_t*>(TrackedAlloc(bytes));
    for (int i = 0; i < 4; ++i)
        WriteLineElement(record.elements + i * (kElementHeaderBytes + kLineElementBytes), lines[i]);
    record.byteLength = bytes;
    record.elementCount = 4;
    // A byte offset, not an index: the fourth element starts after three strides of header plus
    // line data.
    record.lastElementOffset = 3 * (kElementHeaderBytes + kLineElementBytes);
    record.closed = 1;
    record.state.on = 1;
    // The casts drop fractions, so the box is exact only for whole-dot squares such as the ones
    // used here.
    record.minX = static_cast<int32_t>(x), record.minY = static_cast<int32_t>(y);
    record.maxX = static_cast<int32_t>(x + s), record.maxY = static_cast<int32_t>(y + s);
    return record;
}

}  // namespace

// Each case draws one square and expects two polylines in this order: the contour in its state
// colour and tool width, then the highlight over the same points with a zero-width pen.
TEST(ContourEditorDrawing, StateColoursWidthsAndTheHighlight) {
    struct Case {
        const char* name;
        bool mechanical, on;
        int32_t tool;
        uint32_t value;
        int colour;
        int32_t width;  // floor(0.1 x tool width + 0.5) - 1
    } cases[] = {
        {"enabled", false, true, 0, 0, kColorToolPath1, 2},
        {"mechanical cut tool", true, true, 9, 0, kColorToolPath1, 4},
        {"mechanical insulation tool", true, true, 0, 0, kColorToolPath2, 2},
        {"disabled", false, false, 0, 0, kColorContour5, 2},
        {"disabled, second kind", true, false, 9, 1, kColorContour4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixtureState state;
        CanvasLayer view;
        CNCVector& layer = view.layer;
        layer.ScaleMode = c.mechanical ? 1 : 0;
        // The two widths differ so that the pen shows which tool was chosen: 30 dots give
        // floor(3.5) - 1 = 2, and 50 dots give floor(5.5) - 1 = 4.
        layer.PathToolWidth = 30;
        layer.CutToolWidth = 50;
        // Set after the CanvasLayer is built, since its constructor clears BoardView. Even with
        // this option on, the contour itself is expected in copy mode and only the highlight in
        // merge mode.
        BoardView.LayerMergeOption = true;
        ContourRecord contour = Square(100, 200, 100);
        contour.state.on = c.on;
        contour.state.toolCode = c.tool;
        contour.state.value = c.value;
        layer.DrawContour(contour, true, true);
        const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
        // Fatal on a mismatch, because the checks below index both entries.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].penColor, MapColor(c.colour));
        EXPECT_EQ(lines[0].penWidth, c.width);
        EXPECT_EQ(lines[0].rop, CanvasRop::Copy);
        // The chain drawing closes the figure with its first point once more.
        const std::vector<CanvasPoint> square = {{15, 27}, {25, 27}, {25, 37}, {15, 37}, {15, 27}, {15, 27}};
        EXPECT_EQ(lines[0].points, square);
        EXPECT_EQ(lines[1].penColor, MapColor(kColorMechanicalSelected));
        EXPECT_EQ(lines[1].penWidth, 0);
        EXPECT_EQ(lines[1].rop, CanvasRop::Merge);
        EXPECT_EQ(lines[1].points, square);
        // The highlight has to put copy mode back, or whatever is drawn next would be merged too.
        EXPECT_EQ(state.canvas.Rop(), CanvasRop::Copy);
        TrackedFree(&contour.elements);
    }
}

// A contour counts as covered only when its whole box lies inside the rectangle. In the last check
// the right edge, pixel 44, is dot (44 - 5) / 0.1 = 390, short of B's edge at 400, so B stays
// unselected.
TEST(ContourEditorDrawing, RectangleSelectionChangesAndRedrawsOnlyWhatItCovers) {
    CanvasFixtureState state;
    CanvasLayer view;
    CNCVector& layer = view.layer;
    layer.ContourList = new Tarray(sizeof(ContourRecord), 1, 16);
    // Boxes (dots): A 100..200, B 300..400, C 1000..1100 (x and y alike).
    for (double at : {100.0, 300.0, 1000.0}) {
        ContourRecord contour = Square(at, at, 100);
        // The position passed is the current count plus one, so the three puts use 1, 2 and 3,
        // whereas GetAt below reads from index 0.
        layer.ContourList->Put(&contour, static_cast<uint64_t>(layer.ContourList->Count()) + 1);
    }
    // Gives one digit per contour in list order, read back from the list because the selection
    // changes the stored records and not the local ones they were built from.
    auto selected = [&] {
        std::string flags;
        for (int i = 0; i < layer.ContourList->Count(); ++i) {
            ContourRecord contour{};
            layer.ContourList->GetAt(i, &contour);
            flags += contour.state.selected ? '1' : '0';
        }
        return flags;
    };
    // Canvas (15, 17)-(45, 47) is layer (100, 100)-(400, 400), edges included.
    EXPECT_EQ(layer.SelectContoursInRect({45, 47, 15, 17}, false), 2);
    // The rectangle above was given from its far corner to its near one, so this also shows that
    // the corner order doesn't matter.
    EXPECT_EQ(selected(), "110");
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 2);
    // Again: nothing changes, nothing is drawn.
    state.canvas.calls.clear();
    // The result counts contours whose state changed, not contours covered: A and B are inside but
    // already selected, which gives 0.
    EXPECT_EQ(layer.SelectContoursInRect({15, 17, 45, 47}, false), 0);
    EXPECT_EQ(state.canvas.Count(CanvasCall::Polyline), 0);
    // Only A's box: B is kept without deselect and dropped with it.
    EXPECT_EQ(layer.SelectContoursInRect({15, 17, 25, 27}, false), 0);
    EXPECT_EQ(layer.SelectContoursInRect({15, 17, 25, 27}, true), 1);
    EXPECT_EQ(selected(), "100");
    // The recording was last cleared before the two calls that changed nothing, so a single
    // polyline here also shows that neither of them drew.
    const auto redraw = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(redraw.size(), 1u);
    EXPECT_EQ(redraw[0].penColor, MapColor(kColorToolPath1));
    // One pixel short of B's far corner selects nothing more.
    EXPECT_EQ(layer.SelectContoursInRect({15, 17, 44, 47}, false), 0);
}

// Draws the same three holes under each combination of flags and sorts the recorded polylines into
// hole strokes and cross lines. The hidden case is also highlighted, so it shows that hiding wins
// over the highlight colour.
TEST(DrillHitDrawing, HolesSlotsCrossesAndColours) {
    using Flags = CNCVector::DrillDisplayFlags;
    struct Case {
        const char* name;
        uint32_t flags;
        bool secondary, highlighted, rectangles, thin;
        ColorWord colour;  // of the strokes
        int strokes;       // hole strokes (width of the hole)
        // Seven is the slot's centre line plus six arms, two for each of three crosses: one at the
        // round hole and one at each end of the slot.
        int crossLines;    // cross arms and the slot's centre line
        int32_t crossWidth;
    } cases[] = {
        {"plain", 0, false, false, false, false, MapColor(kColorDrill), 2, 0, 0},
        {"secondary", 0, true, false, false, false, MapColor(kColorCountersink), 2, 0, 0},
        {"highlighted", 0, false, true, false, false, MapColor(kColorMechanicalSelected), 2, 0, 0},
        {"hidden", Flags::kDrillHideHoles, false, true, false, false, MapColor(kColorDesktop), 2, 0, 0},
        {"selected in a rectangle selection", 0, false, false, true, false, 0x00A0FF, 2, 0, 0},
        {"crosses", Flags::kDrillCentreCrosses, false, false, false, false, MapColor(kColorDrill), 2, 7, 0},
        {"outlines with crosses", Flags::kDrillOutlinesOnly | Flags::kDrillCentreCrosses, false, false, false, false, 0,
         0, 7, 3},
        {"thin outlines with crosses", Flags::kDrillOutlinesOnly | Flags::kDrillCentreCrosses, false, false, false,
         true, 0, 0, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetColorMap();
        CanvasFixtureState state;
        CanvasLayer view;
        CNCVector& layer = view.layer;
        // Has to follow the CanvasLayer, whose constructor clears BoardView.
        BoardView.CurrentViewFlags = c.thin ? uint32_t{kViewThinToolPen} : 0u;
        TDrill drill;
        drill.SecondaryDrill = c.secondary;
        // A 0.04-inch hole at (1, 2) inches (selected), a deleted one, and a
        // 0.02-inch slot from (3, 1) to (3, 1.5).
        const DrillHole holes[] = {
            {0.04, 1, 2, 9, 9, 0, 0, 0, 1, 0}, {0.04, 2, 2, 2, 2, 0, 0, 1, 0, 0}, {0.02, 3, 1, 3, 1.5, 0, 1, 0, 0, 0}};
        // The round hole carries an end point of (9, 9) that must be ignored, as its stroke is
        // expected to start and end at the same pixel. The deleted hole must leave no trace, which
        // keeps the stroke count at two.
        for (const DrillHole& hole : holes)
            drill.Holes()->Put(&hole, static_cast<uint64_t>(drill.Holes()->Count()) + 1);
        layer.DrawDrillHits(&drill, c.flags, c.highlighted, c.rectangles);
        // Pen width alone tells the calls apart: 4 is the hole and 2 the slot. A new case must not
        // expect crosses of either width, or they would be counted as strokes; those in the table
        // are 0 and 3.
        std::vector<CanvasCall> strokes, crosses;
        for (const CanvasCall& call : state.canvas.Drawn(CanvasCall::Polyline))
            (call.penWidth == 4 || call.penWidth == 2 ? strokes : crosses).push_back(call);
        ASSERT_EQ(static_cast<int>(strokes.size()), c.strokes);
        ASSERT_EQ(static_cast<int>(crosses.size()), c.crossLines);
        if (c.strokes) {
            // The hole: a dot of 0.04 x 1000 x 0.1 pixels at (105, 207).
            EXPECT_EQ(strokes[0].points, (std::vector<CanvasPoint>{{105, 207}, {105, 207}}));
            EXPECT_EQ(strokes[0].penWidth, 4);
            EXPECT_EQ(strokes[0].penColor, c.colour);
            // The slot is one stroke from end to end: 3 inches are 3000 dots, or 300 pixels plus
            // the origin's 5, and y runs from 100 + 7 to 150 + 7.
            EXPECT_EQ(strokes[1].points, (std::vector<CanvasPoint>{{305, 107}, {305, 157}}));
            EXPECT_EQ(strokes[1].penWidth, 2);
            // In a rectangle selection only the selected hole changes colour; the slot isn't
            // selected and keeps the plain drill colour.
            EXPECT_EQ(strokes[1].penColor, c.rectangles ? MapColor(kColorDrill) : c.colour);
        }
        if (c.crossLines) {
            // Arms of h = width / 2 + 1 (the hole's width even when only
            // crosses are drawn, 0 on a thin canvas).
            const int32_t h = c.thin ? 1 : 3;
            // The hole is 4 pixels wide, so h = 4 / 2 + 1 = 3 and the arm runs from 102 to 108; on
            // a thin canvas it runs from 104 to 106.
            EXPECT_EQ(crosses[0].points, (std::vector<CanvasPoint>{{105 - h, 207}, {105 + h, 207}}));
            EXPECT_EQ(crosses[0].penWidth, c.crossWidth);
            EXPECT_EQ(crosses[0].penColor, MapColor(kColorDrillPoint));
        }
    }
}

TEST(WorldRects, CornersOfARectangleInInches) {
    CanvasFixtureState state;
    CanvasLayer view;
    CNCVector& layer = view.layer;
    const double rect[4] = {1, 2, 3, 2.5};  // left, bottom, right, top (inches)
    // Five x, y pairs, the fifth repeating the first so that the outline closes.
    int32_t corners[10];
    layer.WorldRectCorners(corners, rect);
    EXPECT_EQ(std::vector<int32_t>(corners, corners + 10),
              (std::vector<int32_t>{105, 207, 305, 207, 305, 257, 105, 257, 105, 207}));
    // Turned a quarter about (2000, 2000) dots: the corners of the turned
    // rectangle, 500 x 2000 dots, not of the plain one.
    layer.UpdateRotation(std::numbers::pi / 2, 2000, 2000);
    layer.WorldRectCorners(corners, rect);
    // Even entries are x and odd ones y. The turn swaps the sides, so the height of 500 dots now
    // spans 50 pixels across and the width of 2000 dots spans 200 down.
    EXPECT_EQ(std::max({corners[0], corners[2], corners[4], corners[6]}) -
                  std::min({corners[0], corners[2], corners[4], corners[6]}),
              50);
    EXPECT_EQ(std::max({corners[1], corners[3], corners[5], corners[7]}) -
                  std::min({corners[1], corners[3], corners[5], corners[7]}),
              200);
    // This rectangle is in dots and stays in dots: its 2000 x 500 box becomes 500 x 2000, with no
    // view scale applied.
    TRect r{1000, 1500, 3000, 2000};
    layer.RectToWorld(r);
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.bottom - r.top, 2000);
    // With the angle back at zero, RectToWorld has to leave the right edge as it was.
    layer.UpdateRotation(0, 0, 0);
    TRect plain{1, 2, 3, 4};
    layer.RectToWorld(plain);
    EXPECT_EQ(plain.right, 3);
}
