// The canvas service on a recording canvas: batching, the move-to rule, the
// pen cache, arcs and the screen rotation.

#include <gtest/gtest.h>

#include <cmath>

#include "app/geometry/CanvasService.h"
#include "tests/boarddraw/RecordingCanvas.h"

using mivra::test::CanvasCall;
using mivra::test::CanvasFixtureState;

// Neighbouring pieces overlap by one point, so the counts add up to more than the input: 15999 +
// 15999 + 8004 = 40002, the 40000 points plus the two joints counted twice. Without the shared
// point a gap would show between one piece and the next.
TEST(CanvasService, LongPolylineGoesOutInPiecesSharingTheirJoints) {
    CanvasFixtureState state;
    std::vector<CanvasPoint> points;
    for (int i = 0; i < 40000; ++i) points.push_back({i, i % 7});
    CanvasPolyline(points.data(), static_cast<int>(points.size()));
    const auto pieces = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[0].points.size(), 15999u);
    EXPECT_EQ(pieces[1].points.size(), 15999u);
    EXPECT_EQ(pieces[2].points.size(), 8004u);
    EXPECT_EQ(pieces[1].points.front(), pieces[0].points.back());
    EXPECT_EQ(pieces[2].points.front(), pieces[1].points.back());
    EXPECT_EQ(pieces[2].points.back(), points.back());
}

// The start point and 24999 added ones make 25000. The two pieces together hold 25001, because
// their joint is in both.
TEST(CanvasService, BatchGrowsPastItsFirstBlockAndKeepsEveryPoint) {
    CanvasFixtureState state;
    CanvasStartPolyline(0, 0);
    for (int i = 1; i < 25000; ++i) CanvasAddPoint(i, 0);
    // Read before the flush, while the whole run is still held in one buffer.
    EXPECT_GE(CanvasPointCapacity, 25000);
    EndCanvasDrawing();
    const auto pieces = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].points.size() + pieces[1].points.size(), 25001u);
    // The flush leaves the pen position as the one held point.
    EXPECT_EQ(CanvasPointCount, 1);
    EXPECT_EQ(CanvasPenPos, (CanvasPoint{24999, 0}));
}

// A start at the point where the last segment ended adds nothing, so (10, 0) is stored once and
// the first line has three points. The start at (20, 20) differs from the held (10, 10), which
// sends the first line out and begins another.
TEST(CanvasService, SegmentsThatMeetBecomeOnePolylineAndAGapStartsANewOne) {
    CanvasFixtureState state;
    CanvasStartPolyline(0, 0);
    CanvasAddPoint(10, 0);
    CanvasStartPolyline(10, 0);  // continues
    CanvasAddPoint(10, 10);
    CanvasStartPolyline(20, 20);  // a gap
    CanvasAddPoint(30, 20);
    EndCanvasDrawing();
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{0, 0}, {10, 0}, {10, 10}}));
    EXPECT_EQ(lines[1].points, (std::vector<CanvasPoint>{{20, 20}, {30, 20}}));
}

// The counts show how many calls reached the canvas: a setter given the value already in the cache
// makes none.
TEST(CanvasService, PenCacheSkipsRepeatsAndFlushesInTheOldPenOnAChange) {
    CanvasFixtureState state;
    CanvasSetPenColor(0x0000FF);
    CanvasSetPenColor(0x0000FF);
    CanvasSetPenWidth(3);
    CanvasSetPenWidth(3);
    CanvasSetBrushColor(0x00FF00);
    CanvasSetBrushColor(0x00FF00);
    EXPECT_EQ(state.canvas.Count(CanvasCall::PenColor), 1);
    EXPECT_EQ(state.canvas.Count(CanvasCall::PenWidth), 1);
    EXPECT_EQ(state.canvas.Count(CanvasCall::BrushColor), 1);
    CanvasStartPolyline(0, 0);
    CanvasAddPoint(5, 5);
    // The colour change itself sends out the waiting line, with no EndCanvasDrawing. The flush has
    // to come before the new colour is set, or the line would be recorded with 0xFF0000.
    CanvasSetPenColor(0xFF0000);
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].penColor, 0x0000FFu);
    EXPECT_EQ(lines[0].penWidth, 3);
    // A forced colour goes through; a negative width is set as 0.
    CanvasPenColor = kNoCanvasColor;
    // The canvas already has this colour; it goes through because the cache was cleared just
    // before. It is the third colour call, after 0x0000FF and the first 0xFF0000.
    CanvasSetPenColor(0xFF0000);
    EXPECT_EQ(state.canvas.Count(CanvasCall::PenColor), 3);
    CanvasSetPenWidth(-4);
    EXPECT_EQ(state.canvas.PenWidth(), 0);
    // In merge mode every change re-applies the merge operation.
    CanvasMergeMode = 1;
    CanvasSetPenColor(0x00FF00);
    EXPECT_EQ(state.canvas.Rop(), CanvasRop::Merge);
}

// The quarter has as many points as the full circle, 32, so the count does not shrink with the
// sweep.
TEST(CanvasService, ArcsHaveTheirSegmentCountAndEndAtTheFarEnd) {
    struct Case {
        double x1, y1, x2, y2;
        bool forward;
        size_t points;
        CanvasPoint first, last;
    };
    // With forward false the ends trade places, so the line runs from (100, 200) to (200, 100). In
    // the last row the radius is about 0.36 and both points fall on the truncated centre.
    const Case cases[] = {
        {200, 100, 200, 100, true, 32, {200, 100}, {200, 100}},         // full circle r 100: 31 segments
        {200, 100, 100, 200, true, 32, {200, 100}, {100, 200}},         // quarter, forward from the start
        {200, 100, 100, 200, false, 32, {100, 200}, {200, 100}},        // drawn from the end
        {100.3, 100.2, 100.3, 100.2, true, 2, {100, 100}, {100, 100}},  // r < 1: a dot at the centre
    };
    for (const Case& c : cases) {
        // A new canvas for each row, so that the single line counted below belongs to this arc.
        CanvasFixtureState state;
        CanvasArc(c.forward, c.x1, c.y1, c.x2, c.y2, 100, 100);
        EndCanvasDrawing();
        const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].points.size(), c.points);
        EXPECT_EQ(lines[0].points.front(), c.first);
        EXPECT_EQ(lines[0].points.back(), c.last);
    }
    // Radius at most 1: a straight segment.
    CanvasFixtureState state;
    // Here the radius is 0.8 and the two ends differ, unlike the dot in the table.
    CanvasArc(true, 100.8, 100, 100, 100.8, 100, 100);
    EndCanvasDrawing();
    EXPECT_EQ(state.canvas.Drawn(CanvasCall::Polyline)[0].points.size(), 2u);
}

// The same array goes to both calls. If the first turned it in place, the polygon would be turned
// twice and the caller's data lost.
TEST(CanvasService, ScreenRotationTurnsACopyAndLeavesTheCallersPoints) {
    CanvasFixtureState state;
    ScreenRotationHeight = 600;
    ScreenRotationWidth = 800;
    // For (10, 20), height 600 and width 800 the turns give (x, y), (y, 600 - x), (800 - x, 600 -
    // y) and (800 - y, x); for example rotation 1 gives (20, 590).
    const CanvasPoint expected[4] = {{10, 20}, {20, 590}, {790, 580}, {780, 10}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        ScreenRotation = rotation;
        CanvasPoint points[2] = {{10, 20}, {10, 20}};
        // Drops the calls of the previous rotation, so that index 0 below is this one's.
        state.canvas.calls.clear();
        CanvasPolylineScreen(&state.canvas, points, 2);
        CanvasPolygonScreen(&state.canvas, points, 2);
        EXPECT_EQ(points[0], (CanvasPoint{10, 20}));
        EXPECT_EQ(state.canvas.Drawn(CanvasCall::Polyline)[0].points[0], expected[rotation]) << rotation;
        EXPECT_EQ(state.canvas.Drawn(CanvasCall::Polygon)[0].points[0], expected[rotation]) << rotation;
    }
}

// The first corner is repeated as the fifth point to close the outline, which goes out without a
// call to EndCanvasDrawing.
TEST(CanvasService, RectangleIsOneClosedOutline) {
    CanvasFixtureState state;
    CanvasRectangle({1, 2, 30, 40});
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points, (std::vector<CanvasPoint>{{1, 2}, {30, 2}, {30, 40}, {1, 40}, {1, 2}}));
}

// Converting a double that is out of range or not a number to an integer is undefined in C++, so
// the helpers clamp to the limit of either sign and turn NaN into 0.
TEST(CanvasService, ScreenCoordinatesStayWithinRange) {
    EXPECT_EQ(ScreenTrunc(1e300), static_cast<int32_t>(kScreenCoordinateLimit));
    EXPECT_EQ(ScreenRound(-1e300), -static_cast<int32_t>(kScreenCoordinateLimit));
    EXPECT_EQ(ScreenTrunc(std::nan("")), 0);
    EXPECT_EQ(ScreenTrunc(-2.7), -2);
    // A half is not rounded away from zero, which would give -3.
    EXPECT_EQ(ScreenRound(-2.5), -2);
}
