// A loaded program's path on a recording canvas: traverse and feed colours,
// rapids in and out of CNC mode, arcs in a plain and a flipped view.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/ColorMap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/ViewRecord.h"
#include "app/machine/TGCode.h"
#include "tests/boarddraw/RecordingCanvas.h"

using mivra::test::CanvasCall;
using mivra::test::CanvasFixtureState;

namespace {

// Fields not set here stay zero. The tests expect a move with code 101 in the feed colour and one
// with code 100 in the traverse colour.
CanonRecord Move(int code, double x, double y, double z) {
    CanonRecord r{};
    r.Code = code;
    r.D0 = x, r.D1 = y, r.D2 = z;
    return r;
}

// Start in D0 and D1, end in D2 and D3, centre in D4 and D5. A direction of 1 turns
// counter-clockwise and -1 clockwise.
CanonRecord Arc(double sx, double sy, double ex, double ey, double cx, double cy, int direction) {
    CanonRecord r{};
    r.Code = CANON_ARC_FEED;
    r.D0 = sx, r.D1 = sy, r.D2 = ex, r.D3 = ey, r.D4 = cx, r.D5 = cy;
    r.I1 = direction;
    return r;
}

// A layer at 10 dots to the inch drawn one pixel a dot, origin at (0, 0).
struct ProgramLayer {
    // The bounds are in inches like the records. The record list is handed over to the program and
    // not deleted here.
    explicit ProgramLayer(const std::vector<CanonRecord>& records, double minX, double maxX, double minY, double maxY) {
        auto* array = new CanonRecordList();
        for (const CanonRecord& r : records) array->Append(r);
        program.AdoptRecords(array, minX, maxX, minY, maxY);
        layer.Resolution = 10;
        layer.LoadedProgram = &program;
        layer.ProgramLoaded = 1;
        ResetColorMap();
    }
    // Declared before the layer, which keeps a pointer to it: members are destroyed in reverse
    // order, so the program outlives the layer.
    TGCode program;
    CNCVector layer{0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0};
};

// The defaulted comparison covers colour and points, so a whole drawing can be checked against a
// list in one step; pen width and raster operation play no part.
struct Stroke {
    ColorWord color;
    std::vector<CanvasPoint> points;
    bool operator==(const Stroke&) const = default;
};

std::vector<Stroke> Strokes(const mivra::test::RecordingCanvas& canvas) {
    std::vector<Stroke> strokes;
    for (const CanvasCall& c : canvas.Drawn(CanvasCall::Polyline)) strokes.push_back({c.penColor, c.points});
    return strokes;
}

TEST(LoadedProgramDrawing, RapidsAreDrawnOnlyInCncModeAndOnlyInsideTheCut) {
    // The rapid to (9, 9) ends outside the bounds 1 to 3 by 1 to 2 and is expected in neither
    // mode. The rapid from there to (2, 2) ends inside and appears in CNC mode. Even undrawn
    // rapids move the position: the second feed starts at (20, 20).
    const std::vector<CanonRecord> records = {Move(100, 1, 1, 0.1), Move(101, 2, 1, -0.01), Move(100, 9, 9, 1),
                                              Move(100, 2, 2, 0.1), Move(101, 3, 2, -0.01)};
    const ColorWord traverse = DefaultColorMap[kColorTraverse].color, feed = DefaultColorMap[kColorFeed].color;
    struct Case {
        bool cncMode;
        std::vector<Stroke> strokes;
    };
    const Case cases[] = {
        {false, {{feed, {{10, 10}, {20, 10}}}, {feed, {{20, 20}, {30, 20}}}}},
        {true, {{feed, {{10, 10}, {20, 10}}}, {traverse, {{90, 90}, {20, 20}}}, {feed, {{20, 20}, {30, 20}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cncMode);
        CanvasFixtureState state;
        BoardView.CncModeActive = c.cncMode;
        ProgramLayer fixture(records, 1, 3, 1, 2);
        fixture.layer.DrawGCodeRecords();
        // The mode is global. Left on by the last case, it would carry over into the drawing after
        // the loop.
        BoardView.CncModeActive = false;
        EXPECT_EQ(Strokes(state.canvas), c.strokes);
    }
    // The park point is neither a line end nor a line start out of CNC mode.
    CanvasFixtureState state;
    ProgramLayer fixture(records, 1, 3, 1, 2);
    // ProgramLoaded stays 1, so the null pointer alone has to stop the drawing.
    fixture.layer.LoadedProgram = nullptr;
    fixture.layer.DrawGCodeRecords();
    EXPECT_TRUE(Strokes(state.canvas).empty());
}

TEST(LoadedProgramDrawing, ArcsTurnTheRecordsWayInPlainAndFlippedViews) {
    // Quarter turns of radius 1 inch about the origin, each way.
    struct Case {
        const char* name;
        CanonRecord arc;
        bool flipped;
        int quadrantX, quadrantY;  // the sign every arc point keeps on the screen
    };
    // A flipped view turns Y over, so the quarter from (10, 0) to (0, 10) shows up with Y at or
    // below zero. The last case joins the same two ends the other way round, through three
    // quadrants, and its zero signs select the separate check below.
    const Case cases[] = {
        {"counter-clockwise, plain view", Arc(1, 0, 0, 1, 0, 0, 1), false, 1, 1},
        {"counter-clockwise, flipped view", Arc(1, 0, 0, 1, 0, 0, 1), true, 1, -1},
        {"clockwise, plain view", Arc(0, 1, 1, 0, 0, 0, -1), false, 1, 1},
        {"clockwise, flipped view", Arc(0, 1, 1, 0, 0, 0, -1), true, 1, -1},
        {"clockwise the long way, plain view", Arc(1, 0, 0, 1, 0, 0, -1), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasFixtureState state;
        ProgramLayer fixture({c.arc}, -1, 1, -1, 1);
        fixture.layer.Mirrored = c.flipped;
        fixture.layer.DrawGCodeRecords();
        const auto strokes = Strokes(state.canvas);
        ASSERT_EQ(strokes.size(), 1u);
        ASSERT_GT(strokes[0].points.size(), 10u);
        int outside = 0;
        for (const CanvasPoint& p : strokes[0].points) {
            // Zero counts as inside, because the quarter's ends lie on the axes: (10, 0) gives 10
            // and 0.
            const bool inQuadrant = p.x * c.quadrantX >= 0 && p.y * c.quadrantY >= 0;
            outside += !inQuadrant;
        }
        if (c.quadrantX != 0) {
            EXPECT_EQ(outside, 0);
        } else {
            // Three quarters of a circle: most points lie outside the first quadrant.
            int away = 0;
            for (const CanvasPoint& p : strokes[0].points) away += p.x < 0 || p.y < 0;
            EXPECT_GT(away, static_cast<int>(strokes[0].points.size()) / 2);
        }
        // One inch at 10 dots to the inch is 10 pixels; the tolerance of 1 leaves room for
        // rounding to whole pixels.
        const double radius = std::hypot(strokes[0].points.front().x, strokes[0].points.front().y);
        EXPECT_NEAR(radius, 10, 1);
    }
}

}  // namespace

TEST(LoadedProgramDrawing, TheLayerDrawsItsLoadedProgram) {
    const std::vector<CanonRecord> records = {Move(100, 1, 1, 0.1), Move(101, 2, 1, -0.01)};
    const ColorWord feed = DefaultColorMap[kColorFeed].color;
    for (const bool attached : {true, false}) {
        SCOPED_TRACE(attached);
        CanvasFixtureState state;
        ProgramLayer fixture(records, 1, 3, 1, 2);
        if (!attached) fixture.layer.LoadedProgram = nullptr;
        // Goes through the layer's general drawing instead of calling DrawGCodeRecords directly.
        // The stroke is searched for, so other polylines of that pass do not matter.
        fixture.layer.Draw(kViewFirstPass, nullptr, 0, 0);
        const auto strokes = Strokes(state.canvas);
        const bool found = std::find(strokes.begin(), strokes.end(), Stroke{feed, {{10, 10}, {20, 10}}}) != strokes.end();
        EXPECT_EQ(found, attached);
    }
}
