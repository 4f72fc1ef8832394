/*
 * Checks the polygon filler for exact cells, for writes outside the bitmap and for its
 * byte-per-cell form. Fill draws a polygon into a GuardedRaster, whose guards show stray writes,
 * and ReferenceInside works out independently whether a single cell belongs to the polygon. Small
 * shapes are checked against numbers worked out by hand; crossing, huge and random ones are
 * compared cell by cell with the reference. The reference and the filler must agree on how a
 * crossing is rounded and on which row owns a vertex, or those comparisons fail.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/gerber/ScanlineFill.h"
#include "tests/gerber/GuardedRaster.h"

namespace {

using mivra::test::GuardedRaster;

// The points are passed as they stand, without repeating the first at the end; the edge from last
// to first is implied.
bool Fill(GuardedRaster& r, const std::vector<PolygonPoint>& pts) {
    return FillPolygonScanline(r.Bits(), r.stride, r.width, r.height, pts.data(), static_cast<int>(pts.size()));
}

// Independent even-odd reference: cell (x, y) is inside when an odd number of
// edges crossing row y lie at or left of it (x taken at the row's top,
// truncated toward zero).
bool ReferenceInside(const std::vector<PolygonPoint>& pts, int x, int y) {
    int crossings = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        PolygonPoint a = pts[i];
        PolygonPoint b = pts[(i + 1) % pts.size()];
        // A level edge crosses no row and would make the division below one by zero.
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        // The lower y belongs to the edge and the higher one does not, so a vertex where two edges
        // meet going down is counted once, not twice.
        if (y < a.y || y >= b.y) continue;
        // With corners at plus and minus 2000000000 a difference reaches 4000000000, too much for
        // int, and a product of two reaches 1.6e19, too much for 64 signed bits.
        __int128 numerator =
            static_cast<__int128>(a.x) * (static_cast<long long>(b.y) - a.y) +
            static_cast<__int128>(static_cast<long long>(y) - a.y) * (static_cast<long long>(b.x) - a.x);
        // For the edge from (10, 0) to (0, 10) at row 3 this is (100 - 30) / 10 = 7. With the left
        // edge at 0, cells 0 to 6 have one crossing and are inside; from 7 on there are two.
        if (numerator / (static_cast<long long>(b.y) - a.y) <= x) ++crossings;
    }
    return crossings % 2 == 1;
}

TEST(ScanlineFill, TriangleCoversHalfOpenSpans) {
    GuardedRaster r(16, 16);
    ASSERT_TRUE(Fill(r, {{0, 0}, {10, 0}, {0, 10}}));
    for (int x = 0; x < 16; ++x) EXPECT_EQ(r.At(x, 0), x < 10) << x;
    for (int x = 0; x < 16; ++x) EXPECT_EQ(r.At(x, 9), x == 0) << x;
    for (int x = 0; x < 16; ++x) EXPECT_FALSE(r.At(x, 10)) << x;
    // Row y holds 10 - y cells, so the sum is 10 + 9 + ... + 1 = 55.
    EXPECT_EQ(r.Count(), 55);
}

TEST(ScanlineFill, OrientationDoesNotMatter) {
    std::vector<PolygonPoint> ccw = {{2, 1}, {13, 3}, {9, 14}, {1, 8}};
    std::vector<PolygonPoint> cw(ccw.rbegin(), ccw.rend());
    GuardedRaster a(16, 16), b(16, 16);
    Fill(a, ccw);
    Fill(b, cw);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_GT(a.Count(), 0);
}

TEST(ScanlineFill, DegenerateInputDrawsNothing) {
    struct Case {
        std::string name;
        std::vector<PolygonPoint> pts;
    };
    // The last case shares rows with the bitmap but lies wholly to its right, so the clipping in x
    // is tested; the one above it is clipped in y.
    const Case cases[] = {
        {"two points", {{0, 0}, {10, 10}}},
        {"one row", {{0, 5}, {10, 5}, {4, 5}}},
        {"far above", {{0, -100}, {10, -100}, {5, -50}}},
        {"far right", {{100, 0}, {120, 0}, {110, 10}}},
    };
    for (const Case& c : cases) {
        GuardedRaster r(16, 16);
        Fill(r, c.pts);
        EXPECT_EQ(r.Count(), 0) << c.name;
        EXPECT_TRUE(r.GuardsClear()) << c.name;
    }
}

TEST(ScanlineFill, SharedEdgeTilesWithoutOverlap) {
    GuardedRaster left(32, 32), right(32, 32);
    // The quadrilaterals share the edge from (15, 5) to (13, 27), each running along it in the
    // other direction. The third polygon is their outline without that edge, so its count equals
    // the sum if no cell is drawn twice or left out.
    std::vector<PolygonPoint> a = {{2, 3}, {15, 5}, {13, 27}, {3, 20}};
    std::vector<PolygonPoint> b = {{15, 5}, {29, 2}, {30, 30}, {13, 27}};
    Fill(left, a);
    Fill(right, b);
    for (size_t i = 0; i < left.bytes.size(); ++i) EXPECT_EQ(left.bytes[i] & right.bytes[i], 0) << i;
    GuardedRaster both(32, 32);
    Fill(both, {{2, 3}, {15, 5}, {29, 2}, {30, 30}, {13, 27}, {3, 20}});
    EXPECT_EQ(both.Count(), left.Count() + right.Count());
}

TEST(ScanlineFill, BowTieFillsByEvenOdd) {
    GuardedRaster r(24, 24);
    std::vector<PolygonPoint> bow = {{0, 0}, {20, 20}, {20, 0}, {0, 20}};
    Fill(r, bow);
    // Row 3 is crossed at 0, 3, 17 and 20. Cell 10 has two crossings at or left of it, which is
    // even, so it is outside.
    EXPECT_FALSE(r.At(10, 3));  // between the two wings, above the crossing
    EXPECT_TRUE(r.At(2, 10));
    EXPECT_TRUE(r.At(18, 10));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(r.At(x, y), ReferenceInside(bow, x, y)) << x << "," << y;
}

TEST(ScanlineFill, HugeCoordinatesAreClippedWithoutStrayWrites) {
    GuardedRaster r(40, 30);
    std::vector<PolygonPoint> pts = {{-2000000000, -2000000000}, {2000000000, -1999999999}, {5, 2000000000}};
    ASSERT_TRUE(Fill(r, pts));
    EXPECT_TRUE(r.GuardsClear());
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) ASSERT_EQ(r.At(x, y), ReferenceInside(pts, x, y)) << x << "," << y;
}

TEST(ScanlineFill, RandomPolygonsMatchReferenceAndStayInside) {
    std::mt19937 rng(12345);
    // Corners reach about 20 cells beyond each side of the 37 by 41 bitmap, so many polygons are
    // clipped, and some cross themselves.
    std::uniform_int_distribution<int> coord(-20, 60);
    std::uniform_int_distribution<int> sizes(3, 12);
    for (int round = 0; round < 300; ++round) {
        std::vector<PolygonPoint> pts(static_cast<size_t>(sizes(rng)));
        for (PolygonPoint& p : pts) p = {coord(rng), coord(rng)};
        GuardedRaster r(37, 41);
        Fill(r, pts);
        ASSERT_TRUE(r.GuardsClear()) << round;
        for (int y = 0; y < r.height; ++y)
            for (int x = 0; x < r.width; ++x) ASSERT_EQ(r.At(x, y), ReferenceInside(pts, x, y)) << round;
    }
}

TEST(ScanlineFill, ByteModeWritesTheValue) {
    // The 7 is neither value the filler writes here, so untouched cells can be told from filled
    // ones.
    std::vector<uint8_t> cells(10 * 10, 7);
    std::vector<PolygonPoint> square = {{2, 2}, {6, 2}, {6, 5}, {2, 5}};
    // A nonzero value is stored as 1, so passing 9 leaves 1 in the cells, and 0 clears them in the
    // second call. Columns 2 to 5 and rows 2 to 4 are filled; the far sides stay out.
    FillPolygon(cells.data(), 10, 10, 10, square.data(), 4, false, 9);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(cells[y * 10 + x], (x >= 2 && x < 6 && y >= 2 && y < 5) ? 1 : 7);
    FillPolygon(cells.data(), 10, 10, 10, square.data(), 4, false, 0);
    EXPECT_EQ(cells[3 * 10 + 3], 0);
}

}  // namespace
