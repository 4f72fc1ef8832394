// Runs of the clipping engine: operations, output orientation, joins, tag
// words, open paths, cancellation and repeated runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/core/ComputationCancelled.h"
#include "app/toolpath/clipping/EngineTestHooks.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/ClipperReference.h"
#include "tests/toolpath/ExactArea.h"
#include "tests/toolpath/RandomPolygons.h"

namespace {

using mivra::test::CancelGuard;

using mivra::test::Square;

using namespace MvVCalcBIB;

using mivra::test::TotalArea;

// Builds a fresh engine for each call, so nothing carries over between runs. Both inputs are added
// as closed paths and one fill rule serves both roles; tests that need open paths, two rules or a
// failing run drive MvVCalc themselves. A failed Execute is reported here, yet the caller still
// gets the solution and goes on.
Paths Clip(const Paths& subject, const Paths& clip, ClipOperation op, FillRule fill, uint32_t options = 0) {
    MvVCalc engine(options);
    engine.AddPaths(subject, RoleSubject, true);
    engine.AddPaths(clip, RoleClip, true);
    Paths out;
    EXPECT_TRUE(engine.Execute(op, out, fill, fill));
    return out;
}

bool Contains(const Path& path, const IntPoint& point) {
    return std::find(path.begin(), path.end(), point) != path.end();
}

TEST(MvVCalc, EngineWithoutPathsFailsWithAnEmptySolution) {
    MvVCalc engine;
    // The square put in beforehand shows that a failing run empties the solution and does not
    // leave old rings in it.
    Paths out = {Square(0, 0, 1, 1)};
    EXPECT_FALSE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
    EXPECT_TRUE(out.empty());
}

// The sign of PathArea stands for the ring's direction. An outer ring must come out at +100 for
// either input direction, and OptReverseOutput turns that into -100 with the same shape.
TEST(MvVCalc, SquareComesOutPositiveWhicheverWayItRan) {
    Path reversed = Square(0, 0, 10, 10);
    ReversePath(reversed);
    for (const Path& input : {Square(0, 0, 10, 10), reversed}) {
        Paths out = Clip({input}, {}, ClipUnion, FillNonZero);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].size(), 4u);
        EXPECT_DOUBLE_EQ(PathArea(out[0]), 100);
        out = Clip({input}, {}, ClipUnion, FillNonZero, OptReverseOutput);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_DOUBLE_EQ(PathArea(out[0]), -100);
    }
}

TEST(MvVCalc, DifferenceGivesAPositiveOuterAndANegativeHole) {
    const Paths out = Clip({Square(0, 0, 10, 10)}, {Square(2, 2, 8, 8)}, ClipDifference, FillNonZero);
    ASSERT_EQ(out.size(), 2u);
    // A multiset makes the check independent of which ring comes first. The hole measures 6 by 6
    // and runs the other way, hence -36; the two areas sum to the 64 that remain.
    std::multiset<double> areas = {PathArea(out[0]), PathArea(out[1])};
    EXPECT_EQ(areas, (std::multiset<double>{-36, 100}));
}

TEST(MvVCalc, SharedEdgesAreJoined) {
    struct Case {
        const char* name;
        Paths subject;
        Paths clip;
        // The point count shows whether the joined outline is clean: two squares side by side make
        // a 20 by 10 rectangle of 4 points, so the ends of the shared edge must be gone. With half
        // a side shared, the outline keeps both steps: 8 points.
        size_t points;
        double area;
    };
    const Case cases[] = {
        {"squares side by side", {Square(0, 0, 10, 10), Square(10, 0, 20, 10)}, {}, 4, 200},
        {"squares stacked", {Square(0, 0, 10, 10), Square(0, 10, 10, 20)}, {}, 4, 200},
        {"part of a horizontal side shared with a clip", {Square(0, 0, 10, 10)}, {Square(5, 10, 15, 20)}, 8, 200},
        {"part of a vertical side shared", {Square(0, 0, 10, 10), Square(10, 5, 20, 15)}, {}, 8, 200},
    };
    for (const Case& c : cases) {
        const Paths out = Clip(c.subject, c.clip, ClipUnion, FillNonZero);
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0].size(), c.points) << c.name;
        EXPECT_DOUBLE_EQ(PathArea(out[0]), c.area) << c.name;
    }
}

// Under OptStrictlySimple no ring may visit a point twice. A single ring running through (10,10)
// two times would also cover the area of 200, so the test asks for two rings, each with that point
// once and an area of 100.
TEST(MvVCalc, CornerTouchingSquaresStaySeparateWhenStrictlySimple) {
    const Paths out =
        Clip({Square(0, 0, 10, 10), Square(10, 10, 20, 20)}, {}, ClipUnion, FillNonZero, OptStrictlySimple);
    ASSERT_EQ(out.size(), 2u);
    for (const Path& p : out) {
        EXPECT_EQ(std::count(p.begin(), p.end(), IntPoint(10, 10)), 1);
        EXPECT_DOUBLE_EQ(PathArea(p), 100);
    }
}

// The winding number decides each case. A square and its reverse add up to 0, which non-zero
// leaves empty; two equal squares give 2, filled under non-zero but empty under even-odd; the
// reversed square alone gives -1, which only the negative rule of the two signed ones fills.
TEST(MvVCalc, WindingRulesOnCopiesOfOnePolygon) {
    const Path square = Square(0, 0, 10, 10);
    Path reversed = square;
    ReversePath(reversed);
    EXPECT_TRUE(Clip({square, reversed}, {}, ClipUnion, FillNonZero).empty());
    const Paths twice = Clip({square, square}, {}, ClipUnion, FillNonZero);
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_DOUBLE_EQ(PathArea(twice[0]), 100);
    EXPECT_TRUE(Clip({square, square}, {}, ClipUnion, FillEvenOdd).empty());
    EXPECT_TRUE(Clip({reversed}, {}, ClipUnion, FillPositive).empty());
    EXPECT_EQ(Clip({reversed}, {}, ClipUnion, FillNegative).size(), 1u);
}

TEST(MvVCalc, CrossingsRoundHalfAwayFromZero) {
    // The triangles' sides cross at (2.5, 2.5), mirrored at (-2.5, -2.5).
    for (int32_t s : {1, -1}) {
        // With s = 1 the side y = x meets the side x + y = 5 at 2.5, which must become 3; with s =
        // -1 it must become -3. Adding a half and rounding down would pass the first case but give
        // -2 in the second.
        const Paths out = Clip({{{0, 0}, {10 * s, 0}, {10 * s, 10 * s}}}, {{{0, 5 * s}, {5 * s, 0}, {0, 0}}},
                               ClipIntersection, FillNonZero);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_TRUE(Contains(out[0], IntPoint(3 * s, 3 * s))) << s;
        EXPECT_TRUE(Contains(out[0], IntPoint(5 * s, 0))) << s;
    }
    // Sides crossing at integer positions give exactly those points.
    const Paths out = Clip({Square(0, 0, 10, 10)}, {Square(5, -5, 15, 5)}, ClipIntersection, FillNonZero);
    ASSERT_EQ(out.size(), 1u);
    // The overlap is the square from (5,0) to (10,5). These two corners are crossings; the other
    // two, (5,5) and (10,0), are vertices of the input.
    EXPECT_TRUE(Contains(out[0], IntPoint(10, 5)));
    EXPECT_TRUE(Contains(out[0], IntPoint(5, 0)));
}

TEST(MvVCalc, ThreeEdgesThroughOnePointInOneBeam) {
    // Three thin triangles whose long sides all pass through (50000,50000).
    const Paths subject = {{{0, 0}, {100000, 100000}, {0, 10000}},
                           {{100000, 0}, {0, 100000}, {100000, 10000}},
                           {{50000, 0}, {50000, 100000}, {40000, 0}}};
    for (FillRule fill : {FillEvenOdd, FillNonZero}) {
        const Paths out = Clip(subject, {}, ClipUnion, fill);
        // Rounding crossings to whole units moves the outline by at most one unit.
        EXPECT_NEAR(TotalArea(out), mivra::test::ExactResultArea(subject, {}, ClipUnion, fill), 1000000) << fill;
    }
}

TEST(MvVCalc, TagWordsTravelWithInputVerticesAndCrossingsTakeTheLargerMark) {
    // The third and fourth numbers of a point are Tag1 and Tag2. They differ at every vertex, so a
    // tag copied from the wrong corner shows up; the clip's Tag1 of 9 is larger than any of the
    // subject's.
    const Path subject = {{0, 0, 1, 5}, {10, 0, 2, 6}, {10, 10, 3, 7}, {0, 10, 4, 8}};
    Path clip = Square(5, 5, 15, 15);
    for (IntPoint& p : clip) {
        p.Tag1 = 9;
        p.Tag2 = 10;
    }
    const Paths out = Clip({subject}, {clip}, ClipIntersection, FillNonZero);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 4u);
    for (const IntPoint& p : out[0]) {
        // The overlap runs from (5,5) to (10,10). Those two corners are input vertices and keep
        // both words. The other two, (10,5) and (5,10), are crossings: Tag1 is the larger one, 9,
        // and Tag2 is 0. The branches rely on == comparing positions without tags.
        if (p == IntPoint(10, 10)) {
            EXPECT_EQ(p.Tag1, 3u);
            EXPECT_EQ(p.Tag2, 7);
        } else if (p == IntPoint(5, 5)) {
            EXPECT_EQ(p.Tag1, 9u);
            EXPECT_EQ(p.Tag2, 10);
        } else {
            EXPECT_EQ(p.Tag1, 9u) << p.X << "," << p.Y;
            EXPECT_EQ(p.Tag2, 0) << p.X << "," << p.Y;
        }
    }
}

TEST(MvVCalc, OpenPathsAreClippedOnlyWithOpenPathClipping) {
    const Path line = {{-10, 0}, {20, 12}};
    const Path square = Square(0, 0, 10, 10);
    {
        MvVCalc engine;
        engine.AddPath(line, RoleSubject, false);
        engine.AddPath(square, RoleClip, true);
        Paths out;
        try {
            // Execute has to throw here; if it returns, FAIL ends the test with a message.
            engine.Execute(ClipIntersection, out, FillNonZero, FillNonZero);
            FAIL() << "no exception";
        } catch (const clipperException& e) {
            // The text is compared character by character, so rewording the engine's message, even
            // its grammar, breaks this test.
            EXPECT_STREQ(e.what(), "Error: PolyTree struct is need for open path clipping.");
        }
    }
    MvVCalc engine;
    engine.OpenPathClipping = true;
    engine.AddPath(line, RoleSubject, false);
    engine.AddPath(square, RoleClip, true);
    Paths out;
    ASSERT_TRUE(engine.Execute(ClipIntersection, out, FillNonZero, FillNonZero));
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 2u);
    // The line rises 12 over a run of 30, or 0.4 per unit: starting from (-10,0) it enters the
    // square at (0,4) and leaves it at (10,8).
    EXPECT_TRUE(Contains(out[0], IntPoint(0, 4)));
    EXPECT_TRUE(Contains(out[0], IntPoint(10, 8)));
}

TEST(MvVCalc, OpenPathUnitedWithASquareKeepsOnlyItsOutsideParts) {
    MvVCalc engine;
    engine.OpenPathClipping = true;
    engine.AddPath({{-10, 5}, {20, 5}}, RoleSubject, false);
    engine.AddPath(Square(0, 0, 10, 10), RoleSubject, true);
    Paths out;
    ASSERT_TRUE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
    ASSERT_EQ(out.size(), 3u);
    int lines = 0;
    for (const Path& p : out) {
        // The point count tells the kinds apart: the pieces (-10,5)-(0,5) and (10,5)-(20,5) have
        // two points each, and the square has more. Each piece must end on the square's border,
        // and with three paths in all the final count of two lines leaves exactly one square.
        if (p.size() == 2) {
            ++lines;
            EXPECT_TRUE(Contains(p, IntPoint(0, 5)) || Contains(p, IntPoint(10, 5)));
        } else {
            EXPECT_DOUBLE_EQ(PathArea(p), 100);
        }
    }
    EXPECT_EQ(lines, 2);
}

TEST(MvVCalc, OpenPathWhoseEndsMeetKeepsItsLastSegment) {
    MvVCalc engine;
    engine.OpenPathClipping = true;
    // The last point equals the first, and for an open path it must not be dropped as a repeated
    // start: with three points the segment from (20,20) back to (0,0) would be lost. The clip
    // square encloses the whole path, so nothing is cut.
    engine.AddPath({{0, 0}, {20, 0}, {20, 20}, {0, 0}}, RoleSubject, false);
    engine.AddPath(Square(-100, -100, 100, 100), RoleClip, true);
    Paths out;
    ASSERT_TRUE(engine.Execute(ClipIntersection, out, FillNonZero, FillNonZero));
    size_t points = 0;
    for (const Path& p : out) points += p.size();
    EXPECT_EQ(points, 4u);
}

TEST(MvVCalc, CancelledRunFailsAndTheEngineRunsAgainAfterwards) {
    MvVCalc engine;
    engine.AddPath(Square(0, 0, 10, 10), RoleSubject, true);
    Paths out = {Square(0, 0, 1, 1)};
    {
        CancelGuard cancel;
        EXPECT_FALSE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_TRUE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
    EXPECT_EQ(out.size(), 1u);
}

TEST(MvVCalc, CancelDuringARunEndsItEmpty) {
    mivra::test::RandomPolygons random(7);
    Paths subject;
    for (int i = 0; i < 300; ++i) {
        // The values are drawn in separate declarators, which are evaluated left to right. Drawn
        // inside the arguments of Square, their order would be open and the same seed could give
        // other rectangles.
        const int32_t x = random.Uniform(0, 100000), y = random.Uniform(0, 100000);
        const int32_t height = random.Uniform(1, 3000), width = random.Uniform(1, 3000);
        subject.push_back(Square(x, y, x + width, y + height));
    }
    // The reference result is made before the hook is installed; otherwise its scan beams would be
    // counted and cancelled too.
    const Paths whole = Clip(subject, {}, ClipUnion, FillNonZero);
    MvVCalc engine;
    engine.AddPaths(subject, RoleSubject, true);
    // The flag rises at the start of the 100th scan beam; the run stops there.
    static int beams;
    // The counter is static so that the lambda can use it without a capture. It is reset here
    // because a static keeps its value if the test is repeated in one process.
    beams = 0;
    TestHooks::ScanBeam = [] {
        if (++beams == 100) ComputationCancelled = 1;
    };
    Paths out = {Square(0, 0, 1, 1)};
    const bool ok = engine.Execute(ClipUnion, out, FillNonZero, FillNonZero);
    // The hook and the flag are global. Left set, they would disturb the second run below and
    // later tests, so they are cleared before the checks, with the result kept in ok.
    TestHooks::ScanBeam = nullptr;
    ComputationCancelled = 0;
    EXPECT_FALSE(ok);
    EXPECT_TRUE(out.empty());
    // Exactly 100 means that no further beam was started once the flag was up.
    EXPECT_EQ(beams, 100);
    // The same engine runs to the end afterwards and gives the whole result.
    EXPECT_TRUE(engine.Execute(ClipUnion, out, FillNonZero, FillNonZero));
    EXPECT_EQ(out, whole);
}

TEST(MvVCalc, RerunGivesWhatAFreshEngineGives) {
    mivra::test::RandomPolygons random(11);
    const Paths subject = random.Set(4);
    const Paths clip = random.Set(4);
    MvVCalc reused;
    reused.AddPaths(subject, RoleSubject, true);
    reused.AddPaths(clip, RoleClip, true);
    // Twenty runs on one engine, with union coming back after the other operations, so that state
    // left by an earlier run would show. The comparison is exact: same rings, same order, same
    // points.
    for (ClipOperation op : {ClipXor, ClipUnion, ClipIntersection, ClipDifference, ClipUnion}) {
        for (FillRule fill : {FillNegative, FillEvenOdd, FillPositive, FillNonZero}) {
            Paths again;
            ASSERT_TRUE(reused.Execute(op, again, fill, fill));
            EXPECT_EQ(again, Clip(subject, clip, op, fill)) << op << " " << fill;
        }
    }
}

TEST(MvVCalc, CoordinatesAtTheEndsOfTheRangeDoNotOverflow) {
    constexpr int32_t kMax = 2147483647;
    // Written as a subtraction because 2147483648 does not fit a 32-bit int, and the minus sign
    // would be applied only after the literal is read.
    constexpr int32_t kMin = -2147483647 - 1;
    // The square spans the whole 32-bit range: its sides are 4294967295 long, so even the
    // difference of two coordinates needs more than 32 bits.
    const Paths subject = {{{kMin, kMin}, {kMax, kMin}, {kMax, kMax}, {kMin, kMax}}};
    const Paths clip = {{{kMin, 0}, {kMax, kMin}, {0, kMax}}};
    for (ClipOperation op : {ClipIntersection, ClipUnion, ClipDifference, ClipXor}) {
        const Paths out = Clip(subject, clip, op, FillNonZero);
        const double exact = mivra::test::ExactResultArea(subject, clip, op, FillNonZero);
        // The exact area can reach about 1.8e19, so most of the slack is relative. The fixed 1e10
        // covers whole-unit rounding along sides of some 4.3e9 units where the exact area is
        // small.
        EXPECT_NEAR(TotalArea(out), exact, 1e-6 * std::abs(exact) + 1e10) << op;
    }
}

// Winding number of the paths about (x, y), which lies on none of their edges.
int WindingNumber(const Paths& paths, double x, double y) {
    int winding = 0;
    for (const Path& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
            const IntPoint& a = path[i];
            const IntPoint& b = path[(i + 1) % path.size()];
            // An edge counts only if its ends lie on different sides of the level y, with an end
            // exactly on it taken as below. A vertex shared by two edges is thus not counted
            // twice, and horizontal edges are skipped, which also keeps the division below from a
            // zero divisor.
            if ((a.Y <= y) == (b.Y <= y)) continue;
            const double crossX = a.X + double(b.X - a.X) * (y - a.Y) / double(b.Y - a.Y);
            // Only crossings to the right of the point count, +1 for an edge going up and -1 for
            // one going down. A counter-clockwise square around the point has just its right side
            // there, giving 1.
            if (crossX > x) winding += b.Y > a.Y ? 1 : -1;
        }
    }
    return winding;
}

double DistanceToSegment(const IntPoint& a, const IntPoint& b, double x, double y) {
    const double dx = double(b.X - a.X), dy = double(b.Y - a.Y);
    const double lengthSquared = dx * dx + dy * dy;
    // Clamping keeps the nearest point on the segment, not on its endless line. A segment of zero
    // length is measured as its single point.
    const double t = lengthSquared == 0 ? 0 : std::clamp(((x - a.X) * dx + (y - a.Y) * dy) / lengthSquared, 0.0, 1.0);
    return std::hypot(a.X + t * dx - x, a.Y + t * dy - y);
}

bool NearAnEdge(const Paths& paths, double x, double y, double margin) {
    for (const Path& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
            if (DistanceToSegment(path[i], path[(i + 1) % path.size()], x, y) <= margin) return true;
        }
    }
    return false;
}

// Whether an odd number of the other rings enclose the ring, each judged by the
// ring's first vertex off that ring's boundary: the ring is then a hole.
bool NestedOddly(const Paths& rings, size_t which) {
    bool hole = false;
    for (size_t other = 0; other < rings.size(); ++other) {
        if (other == which) continue;
        for (const IntPoint& p : rings[which]) {
            const int where = PointInPolygon(p, rings[other]);
            // A vertex on the other ring's boundary decides nothing, so the next one is tried. If
            // all of them lie there, that ring counts as not enclosing.
            if (where < 0) continue;
            // Each enclosing ring flips the answer: one makes a hole, while a second makes an
            // island inside a hole, which is an outer ring again.
            if (where == 1) hole = !hole;
            break;
        }
    }
    return hole;
}

TEST(MvVCalc, RingsMeetingAtOneVertexAlongCollinearEdgesKeepTheirOrientationInEveryInputOrder) {
    // A dozen edges meet at (-750000,-125000): horizontals overlapping along
    // y = -125000 and verticals along x = -750000.
    const Paths subject = {{{-750000, -375000}, {-750000, -125000}, {625000, -125000}},
                           {{-750000, -125000}, {839286, -375000}, {875000, -125000}},
                           {{-750000, -125000}, {-531250, -125000}, {291667, -375000}}};
    // The first two triangles are identical. Under the clip's even-odd rule they cancel, so only
    // the third takes area away, but their edges still lie along the crowded lines at the shared
    // vertex.
    const Paths clip = {{{-750000, -250000}, {-750000, -125000}, {875000, -125000}},
                        {{-750000, -250000}, {-750000, -125000}, {875000, -125000}},
                        {{-750000, -125000}, {-578125, -125000}, {-546875, -375000}}};
    Paths inputEdges = subject;
    inputEdges.insert(inputEdges.end(), clip.begin(), clip.end());
    // Points a little off the coordinate grid and clear of every input edge,
    // so that rounding crossings to whole units cannot move them across.
    std::vector<std::pair<double, double>> samples;
    // The grid covers the input's bounding box with a small border: 201 columns by 64 rows, before
    // points near an edge are dropped. The fractions keep every sample off whole coordinates, so
    // none is level with a vertex in WindingNumber.
    for (double x = -760000.37; x < 880000; x += 8191) {
        for (double y = -380000.61; y < -120000; y += 4093) {
            if (!NearAnEdge(inputEdges, x, y, 4)) samples.emplace_back(x, y);
        }
    }
    std::vector<int> filled;
    for (const auto& [x, y] : samples) {
        // The expected answer comes from the inputs alone, without the engine: inside the subject
        // by non-zero and outside the clip by even-odd. The two rules must match those passed to
        // Execute below. An odd negative winding leaves -1 as remainder, so the test against 0
        // holds for both signs.
        filled.push_back(WindingNumber(subject, x, y) != 0 && WindingNumber(clip, x, y) % 2 == 0);
    }
    // Without enough filled samples the comparison below could pass on an almost empty result.
    ASSERT_GT(std::count(filled.begin(), filled.end(), 1), 100);

    // next_permutation reaches every order only from the sorted one and returns false after the
    // last. Six subject orders, six clip orders and two ways of adding them make 72 runs.
    std::array<size_t, 3> subjectOrder = {0, 1, 2};
    do {
        std::array<size_t, 3> clipOrder = {0, 1, 2};
        do {
            for (bool clipFirst : {false, true}) {
                Paths orderedSubject, orderedClip;
                for (size_t i : subjectOrder) orderedSubject.push_back(subject[i]);
                for (size_t i : clipOrder) orderedClip.push_back(clip[i]);
                MvVCalc engine;
                if (clipFirst) engine.AddPaths(orderedClip, RoleClip, true);
                engine.AddPaths(orderedSubject, RoleSubject, true);
                if (!clipFirst) engine.AddPaths(orderedClip, RoleClip, true);
                Paths out;
                ASSERT_TRUE(engine.Execute(ClipDifference, out, FillNonZero, FillEvenOdd));
                const std::string order = ::testing::PrintToString(subjectOrder) + ::testing::PrintToString(clipOrder) +
                                          (clipFirst ? " clip first" : "");
                for (size_t r = 0; r < out.size(); ++r) {
                    // A ring's sign must agree with its nesting: negative exactly when an odd
                    // number of other rings enclose it.
                    EXPECT_EQ(PathArea(out[r]) < 0, NestedOddly(out, r)) << order << " ring " << r;
                }
                size_t wrong = 0;
                for (size_t i = 0; i < samples.size(); ++i) {
                    // The output's winding number must be exactly 1 in filled places and 0
                    // elsewhere, so a ring turned the wrong way (-1) or an area covered twice (2)
                    // counts as wrong too. Summing first gives one message per input order instead
                    // of thousands.
                    wrong += WindingNumber(out, samples[i].first, samples[i].second) != filled[i];
                }
                EXPECT_EQ(wrong, 0u) << order;
            }
        } while (std::next_permutation(clipOrder.begin(), clipOrder.end()));
    } while (std::next_permutation(subjectOrder.begin(), subjectOrder.end()));
}

}  // namespace
