// A clipping run made in horizontal strips equals one run over everything:
// the same rings (by area, up to ring order and the rounding of border
// crossings to whole units), nothing between the two results (their
// exclusive-or is a thin seam at most), and the same points for any number
// of worker threads.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "app/toolpath/clipping/StripExecution.h"
#include "tests/toolpath/LpdRaster.h"
#include "tests/toolpath/RandomPolygons.h"
#include "tests/toolpath/WorkerSlotLimit.h"

namespace strip_test {

using namespace MvVCalcBIB;

Path StripCircle(double cx, double cy, double r, int n, bool hole) {
    Path p;
    for (int k = 0; k < n; ++k) {
        const double t = 2 * std::numbers::pi * (hole ? -k : k) / n;
        p.emplace_back(static_cast<int32_t>(std::lround(cx + r * std::cos(t))),
                       static_cast<int32_t>(std::lround(cy + r * std::sin(t))), static_cast<uint32_t>(k + 1));
    }
    return p;
}

// Rings of `cells` x `cells` overlapping circles, every third with a hole,
// jittered so that they meet at random angles.
Paths CircleField(int cells, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> jitter(-20000, 20000);
    Paths paths;
    for (int j = 0; j < cells; ++j)
        for (int i = 0; i < cells; ++i) {
            const double cx = i * 100000 + jitter(random), cy = j * 100000 + jitter(random);
            paths.push_back(StripCircle(cx, cy, 62000, 48, false));
            if ((i + j) % 3 == 0) paths.push_back(StripCircle(cx, cy, 25000, 24, true));
        }
    return paths;
}

double NetArea(const Paths& paths) {
    double area = 0;
    for (const Path& p : paths) area += PathArea(p);
    return area;
}

bool SamePoints(const Paths& a, const Paths& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].size() != b[i].size()) return false;
        for (size_t k = 0; k < a[i].size(); ++k) {
            const IntPoint &p = a[i][k], &q = b[i][k];
            if (p.X != q.X || p.Y != q.Y || p.Tag1 != q.Tag1 || p.Tag2 != q.Tag2) return false;
        }
    }
    return true;
}

struct StripCase {
    const char* name;
    ClipOperation operation;
    FillRule subjectFill, clipFill;
    uint32_t options;
};

// Runs the case in strips with 1 and 8 worker slots and compares with one
// engine run.
// With sameRings the rings must match one by one (by area); otherwise only
// the covered area, since where rings touch at a vertex the two may split
// them differently.
void ExpectStripsEqualOneRun(const StripCase& c, const Paths& subject, const Paths& clip, size_t pointsPerStrip,
                             bool sameRings) {
    SCOPED_TRACE(c.name);
    MvVCalc engine(c.options);
    engine.AddPaths(subject, RoleSubject, true);
    engine.AddPaths(clip, RoleClip, true);
    Paths whole;
    ASSERT_TRUE(engine.Execute(c.operation, whole, c.subjectFill, c.clipFill));
    ASSERT_GE(StripBorders({&subject, &clip}, pointsPerStrip).size(), 4u) << "the case must make several strips";

    Paths first;
    for (int limit : {1, 8}) {
        const mivra::test::WorkerSlotLimit slots(limit);
        Paths strips;
        ASSERT_TRUE(
            ExecuteInStrips(c.operation, subject, clip, c.subjectFill, c.clipFill, strips, c.options, pointsPerStrip));
        if (limit == 1) {
            first = strips;
            continue;
        }
        EXPECT_TRUE(SamePoints(strips, first)) << "the result depends on the worker count";
    }

    ASSERT_FALSE(whole.empty());
    if (sameRings) {
        const std::vector<double> a = mivra::test::SortedRingAreas(whole), b = mivra::test::SortedRingAreas(first);
        ASSERT_EQ(a.size(), b.size());
        // A border crossing moves a point by half a unit at most: a ring's
        // area by about its edge lengths at the borders.
        for (size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-6 * std::abs(a[i]) + 2e6) << "ring " << i;
    }
    // The exclusive-or of the two results: where an edge is cut at a border
    // the rounded crossing tilts the edge by half a unit at most, so the two
    // covers differ by at most a unit along the inputs' edges.
    const double slack = mivra::test::PerimeterUnits(subject) + mivra::test::PerimeterUnits(clip);
    MvVCalc xorEngine;
    xorEngine.AddPaths(whole, RoleSubject, true);
    xorEngine.AddPaths(first, RoleClip, true);
    Paths difference;
    ASSERT_TRUE(xorEngine.Execute(ClipXor, difference, FillNonZero, FillNonZero));
    EXPECT_LT(std::abs(NetArea(difference)), slack);
    EXPECT_GT(std::abs(NetArea(whole)), 100 * slack) << "the case must cover far more than the slack";
    // Orientation as one run gives it: outer rings positive, holes negative
    // (turned with OptReverseOutput).
    EXPECT_NEAR(NetArea(first), NetArea(whole), slack);
}

}  // namespace strip_test

using namespace strip_test;

TEST(StripExecution, OperationsOnOverlappingRingsWithHolesEqualOneRun) {
    const Paths rings = CircleField(24, 3);
    Paths shifted = CircleField(20, 9);
    for (Path& p : shifted)
        for (IntPoint& q : p) q.X += 37000, q.Y += 51000;
    const StripCase cases[] = {
        {"union", ClipUnion, FillPositive, FillPositive, 0},
        {"union of clips, negative subject rule", ClipUnion, FillNegative, FillPositive, 0},
        {"difference", ClipDifference, FillPositive, FillPositive, 0},
        {"intersection", ClipIntersection, FillNonZero, FillNonZero, 0},
        {"exclusive-or", ClipXor, FillEvenOdd, FillEvenOdd, 0},
        {"reversed union", ClipUnion, FillPositive, FillPositive, OptReverseOutput},
    };
    for (const StripCase& c : cases) ExpectStripsEqualOneRun(c, rings, shifted, 3000, c.operation != ClipXor);
    // The offsets' form: everything a clip, no subject.
    ExpectStripsEqualOneRun(cases[1], {}, rings, 3000, true);
}

// Self-crossing polygons on a coarse grid: edges lie on the strip borders,
// run along them and cross them at vertices.
TEST(StripExecution, RandomGridPolygonsEqualOneRun) {
    struct Draw {
        const char* name;
        mivra::test::DrawOrder order;
    };
    const Draw draws[] = {
        {"vertices drawn Y first", mivra::test::DrawOrder::YFirst},
        {"vertices drawn X first", mivra::test::DrawOrder::XFirst},
    };
    for (const Draw& draw : draws) {
        SCOPED_TRACE(draw.name);
        mivra::test::RandomPolygons random(11, draw.order);
        for (int round = 0; round < 3; ++round) {
            Paths subject, clip;
            for (int i = 0; i < 120; ++i) subject.push_back(random.Polygon());
            for (int i = 0; i < 120; ++i) clip.push_back(random.Polygon());
            const StripCase c{"random difference", ClipDifference, FillNonZero, FillEvenOdd, 0};
            ExpectStripsEqualOneRun(c, subject, clip, 120, false);
            const StripCase u{"random union", ClipUnion, FillPositive, FillNegative, 0};
            ExpectStripsEqualOneRun(u, subject, clip, 120, false);
        }
    }
}

TEST(StripExecution, SmallInputsRunAsOneRunAndEmptyInputsGiveNothing) {
    const Paths rings = CircleField(3, 5);
    EXPECT_TRUE(StripBorders({&rings}, 24000).empty());
    MvVCalc engine;
    engine.AddPaths(rings, RoleSubject, true);
    Paths whole, strips;
    ASSERT_TRUE(engine.Execute(ClipUnion, whole, FillPositive, FillPositive));
    ASSERT_TRUE(ExecuteInStrips(ClipUnion, rings, {}, FillPositive, FillPositive, strips));
    EXPECT_TRUE(SamePoints(whole, strips));
    ExecuteInStrips(ClipUnion, {}, {}, FillPositive, FillPositive, strips);
    EXPECT_TRUE(strips.empty());
}

// A path reaching through several strips is cut so that its part inside
// each strip keeps its edges and its crossings lie on the borders.
TEST(StripExecution, CutKeepsThePartInsideTheStrip) {
    const Path diamond = {{0, -1000}, {1000, 0}, {0, 1000}, {-1000, 0}};
    Path cut;
    ASSERT_TRUE(CutPathToStrip(diamond, -500, 500, cut));
    // The hexagon inside the strip; the tips outside fold onto the borders.
    EXPECT_NEAR(PathArea(cut), 2 * 1000.0 * 1000.0 - 2 * 500.0 * 500.0, 1.0);
    for (const IntPoint& p : cut) {
        EXPECT_GE(p.Y, -500);
        EXPECT_LE(p.Y, 500);
    }
    EXPECT_FALSE(CutPathToStrip(diamond, 1000, 2000, cut));
    EXPECT_FALSE(CutPathToStrip(diamond, -3000, -1000, cut));
    ASSERT_TRUE(CutPathToStrip(diamond, -2000, 2000, cut));
    EXPECT_EQ(cut, diamond);
}
