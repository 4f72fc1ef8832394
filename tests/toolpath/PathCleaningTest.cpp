// Thinning closed paths at a distance, and simplification into simple polygons.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace {

using namespace MvVCalcBIB;

double Distance(const IntPoint& a, const IntPoint& b) {
    return std::hypot(static_cast<double>(a.X) - b.X, static_cast<double>(a.Y) - b.Y);
}

TEST(PathCleaning, ShortPathsCleanToNothing) {
    for (const Path& in : {Path{}, Path{{1, 1}}, Path{{0, 0}, {500, 0}}}) {
        Path out = {{5, 5}};
        CleanPolygon(in, out, 100);
        EXPECT_TRUE(out.empty()) << in.size() << " points";
    }
}

TEST(PathCleaning, DistanceZeroKeepsEveryPointIncludingRepetitions) {
    const Path in = {{0, 0}, {0, 0}, {10, 0}, {10, 10}, {0, 10}};
    Path out;
    CleanPolygon(in, out, 0);
    EXPECT_EQ(out.size(), in.size());
}

TEST(PathCleaning, VerticesFarApartAllStay) {
    // Neighbours at least d apart keep a vertex, even one that repeats its predecessor.
    const Path in = {{0, 0}, {1000, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    Path out;
    CleanPolygon(in, out, 500);
    EXPECT_EQ(out.size(), 5u);
}

TEST(PathCleaning, DenseCircleKeepsOneVertexPerDistance) {
    const double d = 100;
    Path circle;
    for (int i = 0; i < 628; ++i) {
        const double a = i * 2 * std::numbers::pi / 628;  // about 0.1 d apart on radius 10 d
        circle.emplace_back(static_cast<int32_t>(std::lround(10 * d * std::cos(a))),
                            static_cast<int32_t>(std::lround(10 * d * std::sin(a))));
    }
    Path out;
    CleanPolygon(circle, out, d);
    EXPECT_EQ(out.size(), 66u);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        const double gap = Distance(out[i], out[i + 1]);
        EXPECT_GE(gap, 0.89 * d) << i;
        EXPECT_LE(gap, 1.0 * d) << i;
    }
}

TEST(PathCleaning, RightAngleCornerAmongDensePoints) {
    // Dense points along two sides of a corner at (0,0); the corner survives
    // only when it lies at least 0.447 d beyond its surviving predecessor.
    struct Case {
        int32_t stepBeforeCorner;
        bool cornerKept;
    };
    for (const Case c : {Case{500, true}, Case{400, false}}) {
        Path path = {{-3000, 0}, {-2000, 0}, {-1000, 0},   {-c.stepBeforeCorner, 0}, {0, 0}, {0, 100}, {0, 200},
                     {0, 300},   {0, 1000},  {-3000, 1000}};
        Path out;
        CleanPolygon(path, out, 1000);
        bool found = false;
        for (const IntPoint& p : out) found |= p == IntPoint(0, 0);
        EXPECT_EQ(found, c.cornerKept) << c.stepBeforeCorner;
    }
}

TEST(PathCleaning, RemovedVertexHandsItsKeyToThePredecessor) {
    struct Case {
        int32_t predecessorKey;
        int32_t removedKey;
        int32_t expected;
    };
    for (const Case c : {Case{3, 7, 7}, Case{1, -1, -1}, Case{9, 2, 9}}) {
        // (50,1) lies between close neighbours and is removed at d = 100.
        const Path in = {{0, 0, 40, c.predecessorKey}, {50, 1, 41, c.removedKey}, {80, 0, 42, 0}, {5000, 0, 43, 0},
                         {5000, 5000, 44, 0},          {0, 5000, 45, 0}};
        Path out;
        CleanPolygon(in, out, 100);
        ASSERT_EQ(out.size(), 5u);
        for (const IntPoint& p : out) {
            EXPECT_NE(p.Tag1, 41u);
            if (p == IntPoint(0, 0)) {
                EXPECT_EQ(p.Tag2, c.expected);
                EXPECT_EQ(p.Tag1, 40u);
            }
        }
    }
}

TEST(PathCleaning, ListAndInPlaceFormsCleanOnlyFromDistanceOne) {
    // At distance 1 only a point between two equal neighbours that it equals can go.
    const Path dense = {{0, 0}, {0, 0}, {0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};
    const Paths in = {dense, {}, {{0, 0}, {1, 1}}};

    Paths out;
    CleanPolygons(in, out, 0.99);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].size(), dense.size());

    CleanPolygons(in, out, 1.0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LT(out[0].size(), dense.size());

    Paths inPlace = in;
    CleanPolygonsInPlace(inPlace, 0.99);
    EXPECT_EQ(inPlace, in);
    CleanPolygonsInPlace(inPlace, 1.0);
    EXPECT_EQ(inPlace, out);

    Path single = dense;
    CleanPolygonInPlace(single, 0.99);
    EXPECT_EQ(single, dense);
    CleanPolygonInPlace(single, 1.0);
    EXPECT_EQ(single, out[0]);

    Paths aliased = in;
    CleanPolygons(aliased, aliased, 1.0);
    EXPECT_EQ(aliased, out);
}

TEST(PathCleaning, SimplifySplitsAFigureEightAtItsSharedVertex) {
    // Two squares joined at (10,10) in one path.
    const Path eight = {{0, 0}, {10, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}, {0, 10}};
    Paths out;
    SimplifyPolygon(eight, out, FillNonZero);
    ASSERT_EQ(out.size(), 2u);
    for (const Path& p : out) {
        EXPECT_EQ(p.size(), 4u);
        EXPECT_DOUBLE_EQ(PathArea(p), 100);
    }

    // A crossing bow tie becomes two triangles whatever its direction.
    const Path bowTie = {{0, 0}, {20, 20}, {20, 0}, {0, 20}};
    SimplifyPolygon(bowTie, out, FillEvenOdd);
    ASSERT_EQ(out.size(), 2u);
    for (const Path& p : out) EXPECT_DOUBLE_EQ(PathArea(p), 100);

    SimplifyPolygon(Path{{0, 0}, {5, 5}, {10, 10}}, out, FillNonZero);
    EXPECT_TRUE(out.empty());
}

}  // namespace
