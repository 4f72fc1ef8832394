// The fish-tail fix and the serpentine linking of rub-out fills.

#include <gtest/gtest.h>

#include <random>

#include "app/toolpath/RubOutPaths.h"

namespace {

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

constexpr int32_t kDot = 25400;

// A closed square of `side` dots with a point every `step` dots.
Path SteppedSquare(int side, int step) {
    Path path;
    for (int x = 0; x < side; x += step) path.emplace_back(x * kDot, 0);
    for (int y = 0; y < side; y += step) path.emplace_back(side * kDot, y * kDot);
    for (int x = side; x > 0; x -= step) path.emplace_back(x * kDot, side * kDot);
    for (int y = side; y > 0; y -= step) path.emplace_back(0, y * kDot);
    return path;
}

TEST(RemoveFishTails, KeepsOnlyLoopsLongerOrCoarserThanTheLength) {
    const double length = 0.8 * 3.14159265358979 * 10;  // about 25.1 dots
    struct Case {
        const char* name;
        Path path;
        bool small;
    } cases[] = {
        {"side 4: edges 4, perimeter 16", SteppedSquare(4, 4), true},
        {"side 7: an edge of 7 is over 5", SteppedSquare(7, 7), false},
        {"side 8 every 4: the perimeter passes 25.1", SteppedSquare(8, 4), false},
        {"empty", Path{}, false},
    };
    Paths all;
    for (const Case& c : cases) {
        EXPECT_EQ(CheckPathCircularity(c.path, length), c.small) << c.name;
        all.push_back(c.path);
    }
    RemoveFishTails(all, length);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], cases[1].path);
    EXPECT_EQ(all[2], cases[3].path);
}

TEST(CheckPathCircularity, HalfAToolWidthSquareIsASmallLoopAndTheClosingEdgeCounts) {
    const double tool = 10;  // dots; the callers' limit is 0.8 pi tool widths
    const double limit = tool * 2.5132741228718345;
    const int32_t half = static_cast<int32_t>(tool / 2 * kDot);
    struct Case {
        const char* name;
        Path path;
        bool small;
    } cases[] = {
        {"one point: one edge of length 0", {IntPoint(7, 7)}, true},
        {"square of half a tool width", {{0, 0}, {half, 0}, {half, half}, {0, half}}, true},
        {"square a unit wider", {{0, 0}, {half + 1, 0}, {half + 1, half + 1}, {0, half + 1}}, false},
        // Three edges of half a width and a closing edge of 1.5 widths.
        {"closing edge over half a width", {{0, 0}, {half, 0}, {half, 3 * half}, {0, 3 * half}}, false},
        // Edges short enough, but the closing edge brings the perimeter over.
        {"closing edge passes the perimeter",
         {{0, 0},
          {half, 0},
          {2 * half, 0},
          {3 * half, 0},
          {4 * half, 0},
          {4 * half, half},
          {3 * half, half},
          {2 * half, half},
          {half, half},
          {0, half}},
         false},
    };
    for (const Case& c : cases) EXPECT_EQ(CheckPathCircularity(c.path, limit), c.small) << c.name;
}

Path Segment(int x0, int y0, int x1, int y1) {
    return {IntPoint(x0, y0), IntPoint(x1, y1)};
}

TEST(LinkSerpentineSegments, DropsShortSegmentsAndJoinsOnlyBelowOneAndAHalfDiameters) {
    const double d = 10;  // dots; joins below 15 dots, segments of 3 dots or more kept
    const int32_t u = kDot;
    for (bool indexed : {false, true}) {
        // Hatch lines 8 dots apart along X: the lower two link, the third is
        // exactly 15 dots above the second's end and stays alone.
        Paths segments = {Segment(0, 0, 100 * u, 0), Segment(100 * u, 8 * u, 0, 8 * u),
                          Segment(0, 23 * u, 100 * u, 23 * u), Segment(0, 40 * u, 2 * u, 40 * u)};
        LinkSerpentineSegments(true, segments, d, indexed);
        ASSERT_EQ(segments.size(), 2u) << indexed;
        // Walked from the last: the 2-dot piece goes, the 23-dot line heads
        // nothing; the 0-dot line heads and takes the 8-dot line: both of
        // its pairings across the lines are 8 dots, so the tie goes to the
        // head's start and the other's end (head reversed, other appended
        // last to first).
        EXPECT_EQ(segments[0], Segment(0, 23 * u, 100 * u, 23 * u));
        EXPECT_EQ(segments[1],
                  (Path{IntPoint(100 * u, 0), IntPoint(0, 0), IntPoint(0, 8 * u), IntPoint(100 * u, 8 * u)}));
    }
}

TEST(LinkSerpentineSegments, GridSearchGivesTheSameChainsAsTheFullScan) {
    std::mt19937 random(7);
    for (int round = 0; round < 60; ++round) {
        const double d = 4 + random() % 20;
        const int extent = 200 + static_cast<int>(random() % 2000);
        std::uniform_int_distribution<int> coordinate(0, extent * kDot);
        std::uniform_int_distribution<int> length(0, 40 * kDot);
        Paths segments;
        const int count = static_cast<int>(random() % 400);
        const bool alongX = random() % 2;
        for (int i = 0; i < count; ++i) {
            const int x = coordinate(random), y = coordinate(random), l = length(random);
            segments.push_back(alongX ? Segment(x, y, x + l, y) : Segment(x, y, x, y + l));
            if (random() % 3 == 0) std::swap(segments.back()[0], segments.back()[1]);
        }
        Paths scanned = segments;
        LinkSerpentineSegments(alongX, scanned, d, false);
        LinkSerpentineSegments(alongX, segments, d, true);
        ASSERT_EQ(segments, scanned) << "round " << round;
    }
}

TEST(OrientNestedPaths, DropsOddDepthsAndOrientsTheRestByDepth) {
    // Four squares one inside the other: depths 0 to 3.
    Paths paths;
    for (int k = 0; k < 4; ++k) {
        Path square = SteppedSquare(100 - 20 * k, 100 - 20 * k);
        for (auto& p : square) p = IntPoint(p.X + 10 * k * kDot, p.Y + 10 * k * kDot);
        if (k == 2) MvVCalcBIB::ReversePath(square);
        paths.push_back(square);
    }
    EXPECT_EQ(OrientNestedPaths(paths), 1);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_FALSE(MvVCalcBIB::Orientation(paths[0]));
    EXPECT_TRUE(MvVCalcBIB::Orientation(paths[1]));
    EXPECT_EQ(paths[1].size(), 4u);
    EXPECT_EQ(std::abs(MvVCalcBIB::PathArea(paths[1])), 60.0 * 60 * kDot * kDot);
}

// Squares at (x, y) of the side, counter-clockwise (positive) unless turned.
Path DotSquare(int x, int y, int side, bool turned = false) {
    Path p = {IntPoint(x * kDot, y * kDot), IntPoint((x + side) * kDot, y * kDot),
              IntPoint((x + side) * kDot, (y + side) * kDot), IntPoint(x * kDot, (y + side) * kDot)};
    if (turned) MvVCalcBIB::ReversePath(p);
    return p;
}

TEST(OrientNestedPaths, EdgeCases) {
    struct Case {
        const char* name;
        Paths paths;
        std::vector<size_t> kept;    // indices of the input kept, in order
        std::vector<bool> positive;  // orientation of each kept path
    } cases[] = {
        {"a single path, made negative", {DotSquare(0, 0, 10)}, {0}, {false}},
        {"outline with a hole: the hole goes", {DotSquare(0, 0, 10), DotSquare(2, 2, 6, true)}, {0}, {false}},
        {"outline, hole, island: the island positive",
         {DotSquare(2, 2, 6), DotSquare(0, 0, 10, true), DotSquare(4, 4, 2, true)},
         {1, 2},
         {false, true}},
        {"two outlines side by side keep their order",
         {DotSquare(20, 0, 5), DotSquare(0, 0, 5, true)},
         {0, 1},
         {false, false}},
        // The second square starts on the first one's right edge.
        {"a first point on a boundary is not inside",
         {DotSquare(0, 0, 10), DotSquare(10, 2, 4)},
         {0, 1},
         {false, false}},
    };
    for (Case& c : cases) {
        const Paths input = c.paths;
        EXPECT_EQ(OrientNestedPaths(c.paths), 1) << c.name;
        ASSERT_EQ(c.paths.size(), c.kept.size()) << c.name;
        for (size_t k = 0; k < c.kept.size(); ++k) {
            EXPECT_EQ(MvVCalcBIB::Orientation(c.paths[k]), c.positive[k]) << c.name << " path " << k;
            EXPECT_EQ(std::abs(MvVCalcBIB::PathArea(c.paths[k])), std::abs(MvVCalcBIB::PathArea(input[c.kept[k]])))
                << c.name << " path " << k;
        }
    }
    Paths none;
    EXPECT_EQ(OrientNestedPaths(none), 0);
}

}  // namespace
