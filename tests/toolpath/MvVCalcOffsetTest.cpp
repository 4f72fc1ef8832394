// The offsetter: joins, ends, orientation, and the distance of every output
// vertex from the input outline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <set>
#include <utility>

#include "app/core/ComputationCancelled.h"
#include "app/toolpath/clipping/EngineTestHooks.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "app/toolpath/clipping/StripExecution.h"
#include "tests/toolpath/ClipShapes.h"
#include "tests/toolpath/ClipperReference.h"
#include "tests/toolpath/WorkerSlotLimit.h"

namespace {

using mivra::test::CancelGuard;

using mivra::test::Square;

using namespace MvVCalcBIB;
using mivra::test::TotalArea;

Paths Offset(const Paths& paths, double delta, JoinKind join = JoinRound, EndKind end = EndPolygon,
             double arcDeviation = 0.25) {
    MvVCalcOffset offsetter(2.0, arcDeviation);
    offsetter.AddPaths(paths, join, end);
    Paths out;
    offsetter.Execute(out, delta);
    return out;
}

IntBounds BoundsOf(const Paths& paths) {
    IntBounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Path& p : paths) {
        for (const IntPoint& q : p) {
            b.MinX = std::min(b.MinX, q.X);
            b.MinY = std::min(b.MinY, q.Y);
            b.MaxX = std::max(b.MaxX, q.X);
            b.MaxY = std::max(b.MaxY, q.Y);
        }
    }
    return b;
}

double SegmentDistance(double px, double py, const IntPoint& a, const IntPoint& b) {
    const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((px - a.X) * dx + (py - a.Y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (a.X + t * dx), py - (a.Y + t * dy));
}

double BoundaryDistance(const IntPoint& p, const Paths& outline) {
    double best = INFINITY;
    for (const Path& path : outline) {
        for (size_t i = 0; i < path.size(); ++i) {
            best = std::min(best, SegmentDistance(p.X, p.Y, path[i], path[(i + 1) % path.size()]));
        }
    }
    return best;
}

TEST(MvVCalcOffset, GrownSquareHasQuarterCircleCorners) {
    MvVCalcOffset offsetter;
    offsetter.AddPath(Square(0, 0, 10000, 10000), JoinRound, EndPolygon);
    Paths out;
    offsetter.Execute(out, 1000);
    // 140 arc points and the end point per corner in the raw outline.
    ASSERT_EQ(offsetter.OutputPaths().size(), 1u);
    EXPECT_EQ(offsetter.OutputPaths()[0].size(), 4u * 141);
    ASSERT_EQ(out.size(), 1u);
    const IntBounds b = BoundsOf(out);
    EXPECT_EQ(b.MinX, -1000);
    EXPECT_EQ(b.MinY, -1000);
    EXPECT_EQ(b.MaxX, 11000);
    EXPECT_EQ(b.MaxY, 11000);
    // The union drops arc points that happen to lie straight between their neighbours.
    EXPECT_LE(out[0].size(), 4u * 141);
    EXPECT_GT(PathArea(out[0]), 0);
    for (const IntPoint& p : out[0]) {
        EXPECT_EQ(p.Tag1, 0u);
        EXPECT_EQ(p.Tag2, 0);
        EXPECT_NEAR(BoundaryDistance(p, {Square(0, 0, 10000, 10000)}), 1000, 1.0);
    }
}

TEST(MvVCalcOffset, ShrunkSquareKeepsSharpCornersAndNoFrame) {
    Path tagged = Square(0, 0, 10000, 10000);
    for (IntPoint& p : tagged) p.Tag1 = 77;
    const Paths out = Offset({tagged}, -1000);
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0].size(), 4u);
    EXPECT_DOUBLE_EQ(PathArea(out[0]), 8000.0 * 8000.0);
    const IntBounds b = BoundsOf(out);
    EXPECT_EQ(b.MinX, 1000);
    EXPECT_EQ(b.MaxX, 9000);
}

TEST(MvVCalcOffset, ZeroDistanceUnitesStoredPolygonsKeepingTags) {
    Path a = Square(0, 0, 10, 10);
    for (IntPoint& p : a) p.Tag2 = 5;
    const Paths out = Offset({a, Square(10, 0, 20, 10)}, 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_DOUBLE_EQ(PathArea(out[0]), 200);
    for (const IntPoint& p : out[0]) {
        if (p.X == 0) {
            EXPECT_EQ(p.Tag2, 5);
        }
    }
}

TEST(MvVCalcOffset, WhatIsStored) {
    struct Case {
        const char* name;
        Path path;
        EndKind end;
        double delta;
        bool empty;
    };
    const Case cases[] = {
        {"start repeated at the end", {{0, 0}, {100, 0}, {100, 100}, {0, 0}}, EndPolygon, 10, false},
        {"two distinct points", {{0, 0}, {100, 0}, {100, 0}, {0, 0}}, EndPolygon, 10, true},
        {"empty", {}, EndPolygon, 10, true},
        {"open path shrunk", {{0, 0}, {100, 0}}, EndRound, -10, true},
        {"band shrunk", Square(0, 0, 100, 100), EndRing, -10, true},
        {"open path grown", {{0, 0}, {100, 0}}, EndButt, 10, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Offset({c.path}, c.delta, JoinRound, c.end).empty(), c.empty) << c.name;
    }
}

TEST(MvVCalcOffset, CollinearVertexChangesNothing) {
    const Paths plain = Offset({Square(0, 0, 1000, 1000)}, 100);
    const Paths extra = Offset({{{0, 0}, {500, 0}, {1000, 0}, {1000, 1000}, {0, 1000}}}, 100);
    EXPECT_EQ(plain, extra);
}

TEST(MvVCalcOffset, JoinsAndEnds) {
    struct Case {
        const char* name;
        Path path;
        JoinKind join;
        EndKind end;
        double delta;
        double area;
        double tolerance;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        // 90-degree corners: within the miter limit, so mitred to sharp corners.
        {"miter square", Square(0, 0, 1000, 1000), JoinMiter, EndPolygon, 100, 1200.0 * 1200, 4},
        {"square join", Square(0, 0, 1000, 1000), JoinSquare, EndPolygon, 100,
         1200.0 * 1200 - 4 * 0.5 * (100 * (std::sqrt(2.0) - 1)) * (100 * (std::sqrt(2.0) - 1)) * 2, 800},
        {"round join", Square(0, 0, 1000, 1000), JoinRound, EndPolygon, 100,
         1000.0 * 1000 + 4 * 1000 * 100 + pi * 100 * 100, 200},
        {"butt ends", {{0, 0}, {1000, 0}}, JoinRound, EndButt, 100, 1000.0 * 200, 4},
        {"square ends", {{0, 0}, {1000, 0}}, JoinRound, EndSquare, 100, 1200.0 * 200, 4},
        {"round ends", {{0, 0}, {1000, 0}}, JoinRound, EndRound, 100, 1000.0 * 200 + pi * 100 * 100, 200},
        {"band", Square(0, 0, 1000, 1000), JoinMiter, EndRing, 100, 1200.0 * 1200 - 800.0 * 800, 8},
        {"one point, round", {{500, 500}}, JoinRound, EndRound, 100, pi * 100 * 100, 200},
        {"one point, square", {{500, 500}}, JoinSquare, EndSquare, 100, 200.0 * 200, 4},
        // The path doubles back at (1000,0): a half circle at the tip.
        {"spike", {{0, 0}, {1000, 0}, {500, 0}}, JoinRound, EndButt, 100, 1000.0 * 200 + pi * 100 * 100 / 2, 200},
    };
    for (const Case& c : cases) {
        const Paths out = Offset({c.path}, c.delta, c.join, c.end);
        double area = 0;
        for (const Path& p : out) area += PathArea(p);
        EXPECT_NEAR(area, c.area, c.tolerance) << c.name;
    }
}

TEST(MvVCalcOffset, SharpCornersBeyondTheMiterLimitAreSquaredOff) {
    // A 30-degree spike: its miter would reach almost 4 times the distance.
    const Path spike = {{0, 0}, {10000, 2679}, {0, 5358}};
    const Paths mitred = Offset({spike}, 100, JoinMiter);
    const IntBounds b = BoundsOf(mitred);
    EXPECT_LT(b.MaxX, 10000 + 2 * 100);
    EXPECT_GT(b.MaxX, 10000 + 90);
}

TEST(MvVCalcOffset, ConcaveCornerLoopsVanish) {
    // An L shape grown: the inner corner's raw loop must not survive.
    const Path l = {{0, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}, {1000, 2000}, {0, 2000}};
    const Paths out = Offset({l}, 100, JoinMiter);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NEAR(PathArea(out[0]), 2200.0 * 2200 - 1000.0 * 1000 + 100.0 * 100 - 100.0 * 100, 8);
    for (const IntPoint& p : out[0]) EXPECT_NE(p, IntPoint(1000, 1000));
}

TEST(MvVCalcOffset, DenselySampledOutlineShrinksWithoutSpikes) {
    // A wavy outline of 4609 vertices, each turning by so little that the
    // loop of a concave corner would be under one unit wide: such loops must
    // not survive as spikes reaching back to the outline.
    Path outline;
    for (int i = 0; i < 4609; ++i) {
        const double a = 2 * std::numbers::pi * i / 4609;
        const double r = 559532 * (1 + 0.0108846 * std::sin(7 * a));
        outline.emplace_back(std::lround(r * std::cos(a)), std::lround(r * std::sin(a)));
    }
    const double delta = -719.488;
    const Paths out = Offset({outline}, delta);
    ASSERT_EQ(out.size(), 1u);
    const int n = static_cast<int>(outline.size());
    for (const IntPoint& p : out[0]) {
        // The outline is a function of the angle: only edges near p's angle can be nearest.
        const double angle = std::atan2(double(p.Y), double(p.X));
        const int around = static_cast<int>(std::lround(angle / (2 * std::numbers::pi) * n));
        double nearest = INFINITY;
        for (int k = around - 30; k <= around + 30; ++k) {
            const int i = ((k % n) + n) % n;
            nearest = std::min(nearest, SegmentDistance(p.X, p.Y, outline[i], outline[(i + 1) % n]));
        }
        ASSERT_GE(nearest, -delta - 1.5) << p.X << "," << p.Y;
    }
}

// Small shapes offset from -2 to +2 in quarter steps: a larger distance never
// gives a smaller area, and where the area is plain it is what it must be.
// Slight corners (whose offset loops are under one unit wide) take the short
// branch of the vertex step; a corner lost there makes the area jump.  Output
// vertices are whole units, so a slanted edge through a rounded vertex may
// lose a sliver under one unit² from one distance to the next; the areas are
// compared with that slack, known areas within half a unit² (a square join
// may cut a corner by half a unit²).
TEST(MvVCalcOffset, AreaGrowsWithTheDistance) {
    struct Known {
        double delta;
        double area;
    };
    struct Case {
        const char* name;
        Path path;
        std::vector<Known> known;
    };
    const Case cases[] = {
        {"square 10", Square(0, 0, 10, 10), {{-2, 36}, {-1, 64}, {0, 100}}},
        {"square 1000", Square(0, 0, 1000, 1000), {{-2, 996.0 * 996}, {-1, 998.0 * 998}, {0, 1e6}}},
        {"square 3", Square(0, 0, 3, 3), {{-2, 0}, {-1, 1}, {0, 9}}},
        {"hexagon with slight corners",
         {{0, 0}, {1000, 0}, {2000, 500}, {3000, 500}, {3000, 2000}, {0, 2000}},
         {{0, 5250000}}},
        {"bow-tie", {{3000, 5000}, {3000, -4000}, {2000, -3000}, {5000, 3000}}, {}},
        {"thin rectangle 1", Square(0, 0, 1000, 1), {{-2, 0}, {-1, 0}, {-0.5, 0}, {0, 1000}}},
        {"thin rectangle 2", Square(0, 0, 1000, 2), {{-2, 0}, {-1, 0}, {0, 2000}}},
        {"thin slanted rectangle", {{0, 0}, {1000, 300}, {999, 303}, {-1, 3}}, {{-2, 0}, {0, 3300}}},
        {"right triangle", {{0, 0}, {1000, 0}, {0, 1000}}, {{0, 500000}}},
        {"small triangle", {{0, 0}, {10, 0}, {0, 10}}, {{0, 50}}},
        {"flat triangle", {{0, 0}, {2000, 0}, {1000, 30}}, {{0, 30000}}},
        {"star",
         {{0, 1000},
          {224, 309},
          {951, 309},
          {363, -118},
          {588, -809},
          {0, -382},
          {-588, -809},
          {-363, -118},
          {-951, 309},
          {-224, 309}},
         {}},
        {"concave L",
         {{0, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}, {1000, 2000}, {0, 2000}},
         {{-1, 1998.0 * 1998 - 1000.0 * 1000}, {0, 3e6}}},
        {"slightly concave L", {{0, 0}, {2000, 0}, {2000, 1000}, {1000, 1010}, {1000, 2000}, {0, 2000}}, {}},
        {"wide shallow notch", {{0, 0}, {1000, 0}, {2000, 5}, {3000, 0}, {3000, 1000}, {0, 1000}}, {{0, 2995000}}},
    };
    for (const Case& c : cases) {
        for (const JoinKind join : {JoinRound, JoinMiter, JoinSquare}) {
            double previous = -1;
            for (int step = -8; step <= 8; ++step) {
                const double delta = step * 0.25;
                const double area = TotalArea(Offset({c.path}, delta, join));
                EXPECT_GE(area, previous - 1) << c.name << " join " << join << " delta " << delta;
                previous = area;
                for (const Known& k : c.known) {
                    if (k.delta == delta) {
                        EXPECT_NEAR(area, k.area, 0.5) << c.name << " join " << join << " delta " << delta;
                    }
                }
            }
        }
    }
}

// A ring turned to start at its smallest point, so that rings compare
// whatever vertex they start at.
Path Normalised(Path ring) {
    const auto smallest = std::min_element(ring.begin(), ring.end(), [](const IntPoint& a, const IntPoint& b) {
        return std::pair(a.X, a.Y) < std::pair(b.X, b.Y);
    });
    std::rotate(ring.begin(), smallest, ring.end());
    return ring;
}

std::vector<Path> SortedRings(const Paths& paths) {
    std::vector<Path> rings;
    for (const Path& p : paths) rings.push_back(Normalised(p));
    std::sort(rings.begin(), rings.end(), [](const Path& a, const Path& b) {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](const IntPoint& p, const IntPoint& q) { return std::pair(p.X, p.Y) < std::pair(q.X, q.Y); });
    });
    return rings;
}

// Raw outlines are united group by group where they lie apart; the rings are
// those of one union of all of them: shapes far apart, shapes that merge once
// grown, a shape with a hole and one inside that hole.
TEST(MvVCalcOffset, OutlinesApartGiveTheRingsOfOneUnion) {
    Paths shapes;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int32_t> size(200, 900);
    for (int i = 0; i < 60; ++i) {
        const int32_t x = (i % 8) * 2000 + (i % 3 == 0 ? 1100 : 0), y = (i / 8) * 2000;
        const int32_t height = size(rng), width = size(rng);
        shapes.push_back(Square(x, y, x + width, y + height));
        if (i % 5 == 0) shapes.push_back({{x, y + 1000}, {x + 700, y + 1000}, {x + 300, y + 1500}});
    }
    shapes.push_back(Square(40000, 0, 50000, 10000));
    shapes.push_back(Square(41000, 1000, 49000, 9000));
    ReversePath(shapes.back());  // the hole
    shapes.push_back(Square(44000, 4000, 46000, 6000));
    for (double delta : {350.0, 40.0, -90.0, -300.0}) {
        MvVCalcOffset offsetter;
        offsetter.AddPaths(shapes, JoinRound, EndPolygon);
        Paths out;
        offsetter.Execute(out, delta);
        MvVCalc engine;
        engine.AddPaths(offsetter.OutputPaths(), RoleSubject, true);
        Paths whole;
        if (delta > 0) {
            engine.Execute(ClipUnion, whole, FillPositive, FillPositive);
        } else {
            const IntBounds r = engine.GetBounds();
            engine.AddPath(Square(r.MinX - 10, r.MaxY + 10, r.MaxX + 10, r.MinY - 10), RoleSubject, true);
            engine.ReverseOutput = true;
            engine.Execute(ClipUnion, whole, FillNegative, FillNegative);
            whole.erase(whole.begin());
        }
        EXPECT_GT(out.size(), 10u) << delta;
        EXPECT_EQ(SortedRings(out), SortedRings(whole)) << delta;
    }
}

// The raw outlines are made in blocks and the groups united in batches on
// worker threads, a large group in strips: the solution is the same point for
// point, tags included, with one worker slot and with eight.  A field of
// 1,600 separate pads (many blocks and batches) beside a row of overlapping
// circles (a large group at the lowered strip size).
TEST(MvVCalcOffset, SolutionIsTheSameForOneAndEightWorkerSlots) {
    const auto circle = [](int32_t cx, int32_t cy, int32_t r, uint32_t tag) {
        Path p;
        for (int k = 0; k < 24; ++k) {
            const double t = 2 * std::numbers::pi * k / 24;
            p.emplace_back(static_cast<int32_t>(std::lround(cx + r * std::cos(t))),
                           static_cast<int32_t>(std::lround(cy + r * std::sin(t))), tag, tag + 1);
        }
        return p;
    };
    Paths shapes;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> radius(150, 400);
    for (int i = 0; i < 1600; ++i)
        shapes.push_back(circle((i % 40) * 1200, (i / 40) * 1200, radius(rng), static_cast<uint32_t>(i + 1)));
    for (int i = 0; i < 120; ++i) shapes.push_back(circle(60000 + i * 300, 20000, 400, 5000));
    const size_t savedStrip = StripPoints.exchange(500);
    for (double delta : {60.0, -50.0}) {
        Paths first;
        for (int limit : {1, 8}) {
            const mivra::test::WorkerSlotLimit slots(limit);
            MvVCalcOffset offsetter;
            offsetter.AddPaths(shapes, JoinRound, EndPolygon);
            Paths out;
            offsetter.Execute(out, delta);
            if (limit == 1) {
                first = out;
                EXPECT_GT(out.size(), 1000u) << delta;
                continue;
            }
            ASSERT_EQ(out.size(), first.size()) << delta;
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(out[i].size(), first[i].size()) << delta << ", ring " << i;
                for (size_t k = 0; k < out[i].size(); ++k) {
                    const IntPoint &p = out[i][k], &q = first[i][k];
                    ASSERT_TRUE(p.X == q.X && p.Y == q.Y && p.Tag1 == q.Tag1 && p.Tag2 == q.Tag2)
                        << delta << ", ring " << i << ", point " << k;
                }
            }
        }
    }
    StripPoints = savedStrip;
}

TEST(MvVCalcOffset, OneRoundPointIsACircleOfFourTimesTheSteps) {
    // At delta 1000 and deviation 0.25, S = pi / acos(1 - 0.25/1000), about 140.5.
    const double steps = std::numbers::pi / std::acos(1 - 0.25 / 1000);
    MvVCalcOffset offsetter;
    offsetter.AddPath({{0, 0}}, JoinRound, EndRound);
    Paths out;
    offsetter.Execute(out, 1000);
    ASSERT_EQ(offsetter.OutputPaths().size(), 1u);
    EXPECT_EQ(offsetter.OutputPaths()[0].size(), std::floor(4 * steps));
    ASSERT_EQ(out.size(), 1u);
    for (const IntPoint& p : out[0]) EXPECT_NEAR(std::hypot(p.X, p.Y), 1000, 1);

    MvVCalcOffset square;
    square.AddPath({{0, 0}}, JoinSquare, EndSquare);
    square.Execute(out, 1000);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].size(), 4u);
    EXPECT_DOUBLE_EQ(PathArea(out[0]), 2000.0 * 2000);
}

TEST(MvVCalcOffset, CancelledRunDeliversNothing) {
    for (double delta : {1000.0, -1000.0}) {
        MvVCalcOffset offsetter;
        offsetter.AddPath(Square(0, 0, 10000, 10000), JoinRound, EndPolygon);
        Paths out = {Square(0, 0, 1, 1)};
        {
            CancelGuard cancel;
            offsetter.Execute(out, delta);
        }
        EXPECT_TRUE(out.empty()) << delta;
        offsetter.Execute(out, delta);
        EXPECT_EQ(out.size(), 1u) << delta;
    }
}

TEST(MvVCalcOffset, CancelDuringTheFinalUnionDeliversNothing) {
    // The flag rises inside the union, after the raw outlines are made: for
    // a shrink the framing rectangle must not be left behind.
    for (double delta : {1000.0, -1000.0}) {
        MvVCalcOffset offsetter;
        offsetter.AddPath(Square(0, 0, 10000, 10000), JoinRound, EndPolygon);
        offsetter.AddPath(Square(20000, 0, 30000, 10000), JoinRound, EndPolygon);
        TestHooks::ScanBeam = [] { ComputationCancelled = 1; };
        Paths out;
        offsetter.Execute(out, delta);
        TestHooks::ScanBeam = nullptr;
        ComputationCancelled = 0;
        EXPECT_TRUE(out.empty()) << delta;
        EXPECT_FALSE(offsetter.OutputPaths().empty()) << delta;
    }
}

TEST(MvVCalcOffset, OddInputGivesNoCrashAndNoHang) {
    MvVCalcOffset offsetter(2.0, 1e-300);
    offsetter.AddPath(Square(0, 0, 1000, 1000), JoinRound, EndPolygon);
    offsetter.AddPath({{5, 5}}, JoinRound, EndRound);
    Paths out;
    for (double delta : {double(NAN), double(INFINITY), -double(INFINITY), 1e300, -1e300}) {
        offsetter.Execute(out, delta);
        EXPECT_LT(out.size(), 3u) << delta;
    }
    MvVCalcOffset far;
    far.AddPath(Square(2147483000, 2147483000, 2147483647, 2147483647), JoinRound, EndPolygon);
    far.Execute(out, 10000);
    EXPECT_EQ(out.size(), 1u);
}

// Every output vertex lies between d - 1 and d + deviation + 1 from the
// input outline, growing and shrinking, for random simple star-shaped polygons.
// Vertices that the union makes where two raw outline edges cross are
// rounded once more, so they may come up to half a unit closer still.
TEST(MvVCalcOffset, OutputVerticesLieAtTheOffsetDistance) {
    std::mt19937 rng(2024);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    for (int round = 0; round < 120; ++round) {
        // Gaps between the angles stay below a half turn, so the star is simple.
        const int n = std::uniform_int_distribution<int>(3, 14)(rng);
        std::vector<double> angles(n);
        for (int i = 0; i < n; ++i) angles[i] = 2 * std::numbers::pi * (i + uniform(0, 0.45)) / n;
        Path star;
        const double cx = uniform(-1e6, 1e6), cy = uniform(-1e6, 1e6);
        for (double a : angles) {
            const double r = uniform(20000, 200000);
            star.emplace_back(std::lround(cx + r * std::cos(a)), std::lround(cy + r * std::sin(a)));
        }
        const double deviation = round % 2 ? 0.25 : 2;
        for (double delta : {uniform(500, 12700), -uniform(500, 12700)}) {
            MvVCalcOffset offsetter(2.0, deviation);
            offsetter.AddPath(star, JoinRound, EndPolygon);
            Paths out;
            offsetter.Execute(out, delta);
            if (delta > 0) {
                ASSERT_EQ(out.size(), 1u);
            }
            std::set<std::pair<int32_t, int32_t>> raw;
            for (const Path& p : offsetter.OutputPaths()) {
                for (const IntPoint& q : p) raw.insert({q.X, q.Y});
            }
            for (const Path& p : out) {
                for (const IntPoint& q : p) {
                    const double d = BoundaryDistance(q, {star});
                    const double slack = raw.count({q.X, q.Y}) ? 1 : 1.5;
                    ASSERT_GE(d, std::fabs(delta) - slack) << "round " << round << " delta " << delta;
                    ASSERT_LE(d, std::fabs(delta) + deviation + 1) << "round " << round << " delta " << delta;
                }
            }
        }
    }
}

}  // namespace
