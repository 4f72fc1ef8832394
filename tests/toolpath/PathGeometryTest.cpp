// Area, orientation, point-in-polygon and reversal of single paths.

#include <gtest/gtest.h>

#include "app/toolpath/PathDirection.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace {

using namespace MvVCalcBIB;

// Listed so that PathArea comes out as +100. The reversed constant holds the same corners in the
// opposite order and gives -100, so the pair changes the sign without changing the shape.
const Path kSquare = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const Path kSquareReversed = {{0, 10}, {10, 10}, {10, 0}, {0, 0}};
// Two equal triangles meeting at (10,10), turning in opposite senses.
const Path kFigureEight = {{0, 0}, {20, 20}, {20, 0}, {0, 20}};

TEST(PathGeometry, AreaAndOrientation) {
    struct Case {
        const char* name;
        Path path;
        double area;
        bool orientation;
    };
    // Zero area counts as orientation true, whether the path has too few points or, like the
    // figure eight, two lobes that cancel. The last triangle has two sides of 4294967294, whose
    // product, about 1.84e19, is beyond a signed 64-bit integer.
    const Case cases[] = {
        {"empty", {}, 0, true},
        {"one point", {{3, 4}}, 0, true},
        {"two points", {{0, 0}, {10, 0}}, 0, true},
        {"square", kSquare, 100, true},
        {"reversed square", kSquareReversed, -100, false},
        {"figure eight", kFigureEight, 0, true},
        {"far corners do not overflow",
         {{-2147483647, -2147483647}, {2147483647, -2147483647}, {2147483647, 2147483647}},
         0.5 * 4294967294.0 * 4294967294.0,
         true},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PathArea(c.path), c.area) << c.name;
        EXPECT_EQ(Orientation(c.path), c.orientation) << c.name;
        // Both orientation functions are held to the same column, so they must also agree on the
        // zero-area cases.
        EXPECT_EQ(PathOrientation(c.path), c.orientation) << c.name;
    }
}

TEST(PathGeometry, PointInPolygon) {
    struct Case {
        IntPoint point;
        const Path* path;
        int expected;
    };
    const Path twoPoints = {{0, 0}, {10, 0}};
    // The result is 1 inside, 0 outside and -1 on the boundary. (15,0) is in line with the bottom
    // edge but past its end, so it is outside. A two-point path holds nothing, not even its own
    // points. In the figure eight both lobes count as inside despite their opposite turns, and
    // (10,10) is on the boundary although no vertex lies there.
    const Case cases[] = {
        {{5, 5}, &kSquare, 1},         {{15, 5}, &kSquare, 0},      {{0, 0}, &kSquare, -1},
        {{5, 0}, &kSquare, -1},        {{0, 5}, &kSquare, -1},      {{15, 0}, &kSquare, 0},
        {{5, 5}, &kSquareReversed, 1}, {{0, 0}, &twoPoints, 0},     {{5, 0}, &twoPoints, 0},
        {{15, 10}, &kFigureEight, 1},  {{5, 10}, &kFigureEight, 1}, {{10, 3}, &kFigureEight, 0},
        {{10, 10}, &kFigureEight, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInPolygon(c.point, *c.path), c.expected) << c.point.X << "," << c.point.Y;
    }
}

TEST(PathGeometry, TagWordsNeverTakePartInComparisons) {
    EXPECT_EQ(IntPoint(1, 2, 7, -1), IntPoint(1, 2, 0, 5));
    EXPECT_NE(IntPoint(1, 2, 7, 7), IntPoint(2, 1, 7, 7));
    Path tagged = kSquare;
    // The corner at (0,0) gets tag 100 while the query point below carries 99, so a comparison
    // that looked at tags would miss the vertex.
    for (IntPoint& p : tagged) p.Tag1 = p.X + 100;
    EXPECT_EQ(PointInPolygon(IntPoint(0, 0, 99, 99), tagged), -1);
    EXPECT_EQ(PathArea(tagged), PathArea(kSquare));
}

TEST(PathGeometry, ReversalMovesWholePoints) {
    const Path original = {{1, 2, 11, 21}, {3, 4, 12, 22}, {5, 6, 13, 23}};
    Path path = original;
    ReversePath(path);
    ASSERT_EQ(path.size(), 3u);
    EXPECT_EQ(path[0].X, 5);
    EXPECT_EQ(path[0].Tag1, 13u);
    EXPECT_EQ(path[0].Tag2, 23);
    ReversePath(path);
    // Point equality ignores the tags, so comparing whole paths would not notice tags left behind;
    // they are checked one by one.
    for (size_t i = 0; i < path.size(); ++i) {
        EXPECT_EQ(path[i].Tag1, original[i].Tag1);
        EXPECT_EQ(path[i].Tag2, original[i].Tag2);
    }

    Path single = {{7, 8, 1, 2}};
    Path empty;
    ReversePath(single);
    ReversePath(empty);
    EXPECT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].Tag2, 2);
    EXPECT_TRUE(empty.empty());

    // The empty second path checks that the list form copes with a member that has no points.
    Paths list = {original, {}};
    ReversePaths(list);
    EXPECT_EQ(list[0][0].Tag1, 13u);
}

TEST(PathGeometry, CopyPathReversedReplacesTheDestination) {
    const Path source = {{1, 2, 11, 21}, {3, 4, 12, 22}};
    // Starts longer than the source, so any point left over would show in the size.
    Path destination = {{9, 9}, {9, 9}, {9, 9}};
    CopyPathReversed(source, destination);
    ASSERT_EQ(destination.size(), 2u);
    EXPECT_EQ(destination[0].X, 3);
    EXPECT_EQ(destination[0].Tag2, 22);
    EXPECT_EQ(destination[1].Tag1, 11u);

    CopyPathReversed(Path{}, destination);
    EXPECT_TRUE(destination.empty());

    // With source and destination the same object, the points must survive until they have been
    // copied; emptying the destination first would lose them.
    Path self = source;
    CopyPathReversed(self, self);
    EXPECT_EQ(self[0].X, 3);
}

}  // namespace
