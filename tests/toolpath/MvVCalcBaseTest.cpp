// The engine's input side: which paths are accepted, and the local minima
// they become.

#include <gtest/gtest.h>

#include <cmath>

#include "app/core/ComputationCancelled.h"
#include "app/toolpath/clipping/EngineBounds.h"
#include "app/toolpath/clipping/EngineTypes.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/RandomPolygons.h"
#include "tests/toolpath/WorkerSlotLimit.h"

namespace {

using mivra::test::CancelGuard;

using namespace MvVCalcBIB;

// Feeds paths to the clipping engine and checks what its input side makes of them: whether they
// are accepted, which local minima and edge bounds they turn into, and the box around them. The
// derived engine opens up the inherited list of minima, so most of this can be checked without
// running Execute. Heights grow downwards: a minimum sits at a path's largest y, and the sorted
// list begins with the largest. The last test holds ClosedPathBounds, which works in blocks,
// against the box of a single engine.
class InspectableEngine : public MvVCalc {
public:
    using MvVCalc::MvVCalc;
    // Sorts first, because paths may be added in any order of height and the tests rely on
    // positions in the list.
    const std::vector<MinimumRecord>& Minima() {
        SortMinima();
        return minima_;
    }
};

TEST(MvVCalcBase, SquareHasOneMinimumWhoseBoundsMeetAtTheBottomLeft) {
    InspectableEngine engine;
    ASSERT_TRUE(engine.AddPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, RoleSubject, true));
    const auto& minima = engine.Minima();
    ASSERT_EQ(minima.size(), 1u);
    EXPECT_EQ(minima[0].y, 10);
    const TEdge* left = minima[0].leftBound;
    const TEdge* right = minima[0].rightBound;
    ASSERT_TRUE(left && right);
    EXPECT_EQ(left->bottom, IntPoint(0, 10));
    EXPECT_EQ(right->bottom, IntPoint(0, 10));
    // The horizontal bottom edge starts one bound and leads up the right side.
    const TEdge* horizontal = IsHorizontal(left) ? left : right;
    ASSERT_TRUE(IsHorizontal(horizontal));
    EXPECT_EQ(horizontal->top, IntPoint(10, 10));
    // A bound is a chain of edges going up from the minimum: the flat edge from (0,10) to (10,10),
    // then the right side to (10,0).
    ASSERT_NE(horizontal->nextInBound, nullptr);
    EXPECT_EQ(horizontal->nextInBound->top, IntPoint(10, 0));
}

TEST(MvVCalcBase, WhichPathsAreAccepted) {
    struct Case {
        const char* name;
        Path path;
        bool closed;
        // A closed path needs three corners once repeated and straight-through points are gone:
        // (0,0), (5,5), (10,10) keeps two and is refused. An open path needs just two distinct
        // points, so a flat line passes.
        bool accepted;
    };
    const Case cases[] = {
        {"closed, start repeated at the end", {{0, 0}, {10, 0}, {10, 10}, {0, 0}}, true, true},
        {"closed, repeated consecutive points", {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}}, true, true},
        {"closed, three collinear points", {{0, 0}, {5, 5}, {10, 10}}, true, false},
        {"closed, two distinct points", {{0, 0}, {10, 0}, {10, 0}, {0, 0}}, true, false},
        {"closed, flat", {{0, 0}, {10, 0}, {20, 0}, {5, 0}}, true, false},
        {"closed, empty", {}, true, false},
        {"open, two distinct points", {{0, 0}, {10, 3}}, false, true},
        {"open, all points equal", {{4, 4}, {4, 4}, {4, 4}}, false, false},
        {"open, horizontal line", {{0, 5}, {10, 5}}, false, true},
        {"open, ends coincide", {{0, 0}, {20, 0}, {20, 20}, {0, 0}}, false, true},
    };
    for (const Case& c : cases) {
        MvVCalc engine;
        engine.OpenPathClipping = true;
        EXPECT_EQ(engine.AddPath(c.path, RoleSubject, c.closed), c.accepted) << c.name;
    }
}

TEST(MvVCalcBase, OpenHorizontalLineIsOneMinimumWithOnlyARightBound) {
    InspectableEngine engine;
    engine.OpenPathClipping = true;
    // The line turns back at (0,5) but never leaves height 5, so there is no lowest point from
    // which two sides could rise, and all of it goes into one bound.
    ASSERT_TRUE(engine.AddPath({{10, 5}, {0, 5}, {30, 5}}, RoleSubject, false));
    const auto& minima = engine.Minima();
    ASSERT_EQ(minima.size(), 1u);
    EXPECT_EQ(minima[0].leftBound, nullptr);
    ASSERT_NE(minima[0].rightBound, nullptr);
    // A step of 0 means that crossing this open line leaves the winding count unchanged.
    EXPECT_EQ(minima[0].rightBound->windingStep, 0);
}

TEST(MvVCalcBase, StraightThroughVerticesGoUnlessCollinearPointsAreKept) {
    // (5,0) runs straight through; (12,10) is a spike beyond (10,10).
    const Path path = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {12, 10}, {0, 10}};
    struct Case {
        uint32_t options;
        size_t points;
    };
    for (const Case c : {Case{0, 4}, Case{OptKeepCollinear, 5}}) {
        MvVCalc engine(c.options);
        ASSERT_TRUE(engine.AddPath(path, RoleSubject, true));
        Paths out;
        ASSERT_TRUE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size(), c.points) << c.options;
        // The option keeps (5,0), which makes five points, but not the spike: the path runs out to
        // (12,10) and back over itself, enclosing nothing.
        for (const IntPoint& p : out[0]) EXPECT_NE(p, IntPoint(12, 10));
    }
}

TEST(MvVCalcBase, OpenClipPathsAreRefusedWhileOpenPathClippingIsOn) {
    const Path line = {{0, 0}, {10, 10}};
    MvVCalc engine;
    // The same line is accepted as a clip path while the flag is off; only with the flag on does
    // it throw.
    EXPECT_TRUE(engine.AddPath(line, RoleClip, false));

    MvVCalc clipping;
    clipping.OpenPathClipping = true;
    try {
        clipping.AddPath(line, RoleClip, false);
        FAIL() << "no exception";
    } catch (const clipperException& e) {
        EXPECT_STREQ(e.what(), "AddPath: Open paths must be subject.");
    }
    const clipperException copy("AddPath: Open paths must be subject.");
    // A copied exception must carry its own message, as exceptions may be copied while being
    // thrown or caught.
    const clipperException second = copy;
    EXPECT_STREQ(second.what(), copy.what());
}

TEST(MvVCalcBase, CancelledAddPathsAddsNothing) {
    MvVCalc engine;
    {
        // Limited to this block, so the Execute below runs without the cancellation and finds an
        // engine that took no path at all.
        CancelGuard cancel;
        EXPECT_FALSE(engine.AddPaths({{{0, 0}, {10, 0}, {10, 10}}, {{20, 0}, {30, 0}, {30, 10}}}, RoleSubject, true));
    }
    const IntBounds bounds = engine.GetBounds();
    EXPECT_EQ(bounds.MinX, 0);
    EXPECT_EQ(bounds.MaxX, 0);
    // Starts with a point in it, so that the test can tell an output emptied by Execute from one
    // left untouched.
    Paths out = {{{1, 1}}};
    EXPECT_FALSE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
    EXPECT_TRUE(out.empty());
}

TEST(MvVCalcBase, MinimaAtOneHeightListTheLaterPathFirst) {
    InspectableEngine engine;
    engine.AddPath({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, RoleSubject, true);
    engine.AddPath({{20, 0}, {30, 0}, {30, 10}, {20, 10}}, RoleSubject, true);
    // Reaches down to y 20, so it comes first although it was added last. The two squares tie at y
    // 10, and there the later one, starting at x 20, precedes the one at x 0.
    engine.AddPath({{40, 0}, {50, 0}, {50, 20}}, RoleSubject, true);
    const auto& minima = engine.Minima();
    ASSERT_EQ(minima.size(), 3u);
    EXPECT_EQ(minima[0].y, 20);
    EXPECT_EQ(minima[1].leftBound->bottom.X, 20);
    EXPECT_EQ(minima[2].leftBound->bottom.X, 0);
}

TEST(MvVCalcBase, BoundsCoverEveryAcceptedPath) {
    MvVCalc engine;
    const IntBounds none = engine.GetBounds();
    // The or of the four values is 0 only if each of them is 0, the box of an engine without
    // paths.
    EXPECT_EQ(none.MinX | none.MinY | none.MaxX | none.MaxY, 0);
    engine.AddPath({{-5, 3}, {10, -7}, {4, 12}}, RoleSubject, true);
    engine.AddPath({{100, 50}, {120, 50}, {110, 60}}, RoleClip, true);
    const IntBounds b = engine.GetBounds();
    EXPECT_EQ(b.MinX, -5);
    EXPECT_EQ(b.MinY, -7);
    EXPECT_EQ(b.MaxX, 120);
    EXPECT_EQ(b.MaxY, 60);
    engine.Clear();
    EXPECT_EQ(engine.GetBounds().MaxX, 0);
}

// The bounds worked out block by block on worker threads are those one
// engine reports for all the paths: also when whole blocks are refused
// (flat or too short paths), when spikes are dropped, and over many blocks.
TEST(MvVCalcBase, ClosedPathBoundsAreThoseOfOneEngine) {
    mivra::test::WorkerSlotLimit limit(4);
    // All points share one height, so the engine refuses the path however long it is. Its y of -40
    // must not reach the result: in the third case the taken rings begin near y 6,500.
    auto flat = [](int32_t y, int points) {
        Path path;
        for (int i = 0; i < points; ++i) path.push_back({1000 + i, y});
        return path;
    };
    auto ring = [](int32_t cx, int32_t cy, int32_t radius, int points) {
        Path path;
        for (int i = 0; i < points; ++i) {
            const double a = 6.283185307179586 * i / points;
            path.push_back({cx + static_cast<int32_t>(radius * std::cos(a)), cy + static_cast<int32_t>(radius * std::sin(a))});
        }
        return path;
    };
    mivra::test::RandomPolygons random(80);
    Paths many;
    for (int i = 0; i < 400; ++i) many.push_back(random.Polygon());
    // Adds 45,000 points in rings whose centres run from x -90,000 to 113,000, so the extremes
    // come from different parts of the list.
    for (int i = 0; i < 30; ++i) many.push_back(ring(i * 7000 - 90000, 5000 - i * 300, 2500, 1500));
    struct Case {
        const char* name;
        Paths paths;
    };
    const Case cases[] = {
        {"none", {}},
        {"only refused paths", {flat(-40, 20000), {{5, 5}, {9, 9}}}},
        {"a refused block before the taken ones", {flat(-40, 20000), ring(-3000, 7000, 500, 64), ring(9000, 9000, 40, 16)}},
        {"spikes that the engine drops", {{{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 30}, {0, 20}}, flat(3, 20000)}},
        {"many blocks", many},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MvVCalc engine;
        engine.OpenPathClipping = true;
        // The return value is ignored on purpose: in some cases no path is accepted, and then the
        // two boxes must still agree.
        engine.AddPaths(c.paths, RoleClip, true);
        const IntBounds expected = engine.GetBounds();
        const IntBounds got = ClosedPathBounds(c.paths);
        EXPECT_EQ(got.MinX, expected.MinX);
        EXPECT_EQ(got.MinY, expected.MinY);
        EXPECT_EQ(got.MaxX, expected.MaxX);
        EXPECT_EQ(got.MaxY, expected.MaxY);
    }
}

}  // namespace
