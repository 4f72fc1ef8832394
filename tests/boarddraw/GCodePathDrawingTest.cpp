// The machine path of canonical records on the board canvas, recorded as
// primitives: polyline starts, colour sets, the user coordinate system and
// its axes.

#include <gtest/gtest.h>

#include <memory>

#include "app/boarddraw/GCodePathDrawing.h"
#include "app/core/ColorMap.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"
#include "tests/boarddraw/RecordingCanvas.h"

namespace mivra::test {
namespace {

struct Program {
    std::unique_ptr<CanonRecordList> records = std::make_unique<CanonRecordList>();
    void Add(CanonRecord r) { records->Append(r); }
    void Line(int code, double x, double y) { Add({x, y, 0, 0, 0, 0, 0, 0, 0, code}); }
    void Arc(double sx, double sy, double ex, double ey, double cx, double cy, int turn) {
        Add({sx, sy, ex, ey, cx, cy, 0, 0, turn, CANON_ARC_FEED});
    }
};

// One pixel per 0.01 inch, Y down from a desk 10 inches high.
GCodePathView View() {
    GCodePathView view;
    view.dotsPerInch = 1000;
    view.pixelsPerDot = 0.1;
    view.deskHeightIn = 10;
    return view;
}

TEST(GCodePathDrawing, AnArcFirstStartsTheLineAtItsStartAndLinesContinueIt) {
    ResetColorMap();
    CanvasFixtureState state;
    Program p;
    p.Arc(1, 1, 2, 2, 1, 2, 1);  // counter-clockwise quarter from (1,1) to (2,2) about (1,2)
    p.Line(CANON_STRAIGHT_FEED, 3, 2);
    p.Line(CANON_STRAIGHT_RAPID, 3, 3);
    p.Line(CANON_DWELL, 0, 0);
    const GCodePathView view = View();
    EXPECT_EQ(DrawGCodePath(p.records.get(), 0, 1, 99, view), 3);
    EndCanvasDrawing();
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_FALSE(lines.empty());
    const std::vector<CanvasPoint>& arc = lines.front().points;
    EXPECT_EQ(arc.front().x, 100);
    EXPECT_EQ(arc.front().y, 900);
    // The quarter bulges away from its centre, below and right of the chord.
    const CanvasPoint mid = arc[arc.size() / 2];
    EXPECT_NEAR(mid.x, 171, 2);
    EXPECT_NEAR(mid.y, 871, 2);
    EXPECT_EQ(lines.front().penColor, MapColor(9)) << "Feed arc gray";
    // The feed and the rapid continue from the arc's end.
    bool feedSeen = false, rapidSeen = false;
    for (const CanvasCall& c : lines) {
        for (size_t i = 0; i < c.points.size(); ++i) {
            if (c.points[i].x == 300 && c.points[i].y == 800 && c.penColor == MapColor(7)) feedSeen = true;
            if (c.points[i].x == 300 && c.points[i].y == 700 && c.penColor == MapColor(6)) rapidSeen = true;
        }
    }
    EXPECT_TRUE(feedSeen);
    EXPECT_TRUE(rapidSeen);
}

TEST(GCodePathDrawing, RunColoursRangesAndMissingRecords) {
    ResetColorMap();
    CanvasFixtureState state;
    Program p;
    for (int i = 0; i < 5; ++i) p.Line(CANON_STRAIGHT_FEED, i, 0);
    EXPECT_EQ(DrawGCodePath(p.records.get(), 1, 2, 3, View()), 2);
    EndCanvasDrawing();
    for (const CanvasCall& c : state.canvas.Drawn(CanvasCall::Polyline)) {
        EXPECT_EQ(c.penColor, MapColor(kColorFeed));
        for (const CanvasPoint& q : c.points) EXPECT_TRUE(q.x == 100 || q.x == 200) << q.x;
    }
    EXPECT_EQ(DrawGCodePath(nullptr, 4, 1, 9, View()), 3);
}

TEST(GCodePathDrawing, TurnedUserSystemDrawsARapidAlongXDownTheScreenAndItsAxes) {
    ResetColorMap();
    CanvasFixtureState state;
    Program p;
    p.Line(CANON_STRAIGHT_RAPID, 1, 1);
    p.Line(CANON_STRAIGHT_RAPID, 2, 1);
    GCodePathView view = View();
    view.ucs.Set(3.14159265358979323846 / 2, 1, 1, 3, 5);
    DrawGCodePath(p.records.get(), 0, 1, 2, view);
    EndCanvasDrawing();
    const auto lines = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].points.size(), 2u);
    EXPECT_EQ(lines[0].points[0].x, 300);  // (1,1) is the origin: it goes to the translation (3,5)
    EXPECT_EQ(lines[0].points[0].y, 500);
    EXPECT_EQ(lines[0].points[1].x, 300) << "along X becomes along the screen's Y";
    EXPECT_EQ(lines[0].points[1].y, 600);

    state.canvas.calls.clear();
    DrawUserCoordinateAxes(view, 4, 2);
    const auto axes = state.canvas.Drawn(CanvasCall::Polyline);
    ASSERT_EQ(axes.size(), 3u);
    for (const CanvasCall& c : axes) EXPECT_EQ(c.penColor, 0x008000u);
    // Y -> O -> X, O = T(0,0).
    double ox = 0, oy = 0;
    view.ucs.Apply(ox, oy);
    EXPECT_EQ(axes[0].points[1].x, view.PixelX(ox));
    EXPECT_EQ(axes[0].points[1].y, view.PixelY(oy));
    EXPECT_EQ(axes[1].points.front().x, axes[1].points.back().x);  // closed arrow heads
    EXPECT_EQ(axes[2].points.size(), 4u);
}

TEST(GCodePathDrawing, FiducialCrossAtArcCentresOfAnEmptyBoard) {
    ResetColorMap();
    CanvasFixtureState state;
    Program p;
    p.Arc(1.5, 1, 1.5, 1, 1, 1, 1);  // a full circle of half an inch: cross of 6 px
    GCodePathView view = View();
    view.fiducialCrosses = true;
    DrawGCodePath(p.records.get(), 0, 1, 1, view);
    EndCanvasDrawing();
    int crossArms = 0;
    for (const CanvasCall& c : state.canvas.Drawn(CanvasCall::Polyline))
        if (c.penColor == 0x00FFFFu && c.points.size() == 2) {
            ++crossArms;
            EXPECT_EQ(std::abs(c.points[1].x - c.points[0].x) + std::abs(c.points[1].y - c.points[0].y), 12);
        }
    EXPECT_EQ(crossArms, 2);
}

}  // namespace
}  // namespace mivra::test
