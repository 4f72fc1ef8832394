// The fills of shapes given with sub-dot coordinates, dot for dot against a
// direct test of every dot centre.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "app/gerber/ExactFill.h"
#include "tests/gerber/GuardedRaster.h"

namespace {

using mivra::test::GuardedRaster;

// The hair by which the fills move outlines right and down.
constexpr double kHairX = 1.0 / 4096;
// Differs from kHairX on purpose: with equal shifts right and down, an outline along y = x would
// slide along itself and still pass through dot centres.
constexpr double kHairY = 0.6180339887 / 4096;

// Projects the point onto the line and measures to the foot of the projection. For a segment from
// (0,0) to (10,0) and the point (13,4), t is 1.3, is cut to 1, and the distance is 5.
double DistanceToSegment(double px, double py, double x0, double y0, double x1, double y1) {
    const double dx = x1 - x0, dy = y1 - y0;
    const double lengthSquared = dx * dx + dy * dy;
    // A flash has no length, and dividing by it would give NaN; t = 0 measures to its single point
    // instead.
    double t = lengthSquared > 0 ? ((px - x0) * dx + (py - y0) * dy) / lengthSquared : 0;
    // Beyond an end the distance is taken to that end, which gives the stroke its round caps.
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
}

// Counts the edges that a ray from the point to the right crosses; an odd count means inside.
bool InsideEvenOdd(double px, double py, const std::vector<DotPoint>& polygon) {
    bool inside = false;
    // j trails i by one corner and starts at the last, so the closing edge is included.
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const DotPoint& a = polygon[i];
        const DotPoint& b = polygon[j];
        // Counting a corner on the ray as belonging to one side only keeps a pass through it from
        // counting twice. Horizontal edges fail the first test, so the division never meets a zero
        // height.
        if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (b.x - a.x) / (b.y - a.y)) inside = !inside;
    }
    return inside;
}

TEST(ExactFill, SweptDiscSetsExactlyTheDotsWithinItsRadius) {
    std::mt19937 random(7);
    // The range reaches past the raster on all sides, so many strokes have to be clipped.
    std::uniform_real_distribution<double> position(-20, 80);
    std::uniform_real_distribution<double> diameter(0.3, 25);
    GuardedRaster raster(61, 45);
    for (int round = 0; round < 1500; ++round) {
        raster.Clear();
        const double x0 = position(random), y0 = position(random);
        // Some strokes are flashes (no length), some axis-parallel.
        double x1 = round % 5 == 0 ? x0 : position(random);
        // Multiples of 5 give vertical strokes and multiples of 7 horizontal ones; only multiples
        // of 35 meet both conditions and become flashes.
        double y1 = round % 7 == 0 ? y0 : position(random);
        const double d = diameter(random);
        FillSweptDisc(raster.Target(), x0, y0, x1, y1, d, true);
        ASSERT_TRUE(raster.GuardsClear()) << round;
        int wrong = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 61; ++x) {
                // Moving the outline right and down is the same as moving the dot centre left and
                // up, hence the subtraction.
                const double distance = DistanceToSegment(x - kHairX, y - kHairY, x0, y0, x1, y1);
                // Exactly on the outline either way is fine.
                if (std::fabs(distance - d / 2) < 1e-9) continue;
                wrong += raster.At(x, y) != (distance <= d / 2);
            }
        ASSERT_EQ(wrong, 0) << "round " << round << ": " << x0 << "," << y0 << " to " << x1 << "," << y1 << " d " << d;
    }
}

TEST(ExactFill, ContourFillsExactlyTheDotsInsideByTheEvenOddRule) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(-15, 75);
    // Corners in random order make outlines that cross themselves, so the even-odd rule has holes
    // to leave open.
    std::uniform_int_distribution<int> corners(3, 12);
    GuardedRaster raster(59, 47);
    for (int round = 0; round < 1500; ++round) {
        raster.Clear();
        std::vector<DotPoint> polygon(static_cast<size_t>(corners(random)));
        // Every third polygon on whole and half dots, where outlines run
        // through dot centres.
        for (DotPoint& point : polygon) {
            point = {position(random), position(random)};
            if (round % 3 == 0) point = {std::round(point.x * 2) / 2, std::round(point.y * 2) / 2};
        }
        ASSERT_TRUE(FillContour(raster.Target(), polygon.data(), static_cast<int>(polygon.size()), true));
        ASSERT_TRUE(raster.GuardsClear()) << round;
        // No band along the outline is exempt here, so the reference has to use the same two hairs
        // as the fill. Without them, centres lying exactly on an outline could be given to the
        // other side.
        int wrong = 0;
        for (int y = 0; y < 47; ++y)
            for (int x = 0; x < 59; ++x) wrong += raster.At(x, y) != InsideEvenOdd(x - kHairX, y - kHairY, polygon);
        ASSERT_EQ(wrong, 0) << "round " << round;
    }
}

TEST(ExactFill, ShapesSharingAnEdgeNeverOverlapAndLeaveNoGap) {
    // Two halves of a square split along a slanted line through whole dots.
    GuardedRaster left(40, 40), right(40, 40);
    // The common edge runs from (35,5) to (15,35) and passes exactly through dots such as (33,8)
    // and (25,20). Each of these must go to one half only.
    const std::vector<DotPoint> a = {{5, 5}, {35, 5}, {15, 35}, {5, 35}};
    const std::vector<DotPoint> b = {{35, 5}, {35, 35}, {15, 35}};
    ASSERT_TRUE(FillContour(left.Target(), a.data(), 4, true));
    ASSERT_TRUE(FillContour(right.Target(), b.data(), 3, true));
    int both = 0, either = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            both += left.At(x, y) && right.At(x, y);
            either += left.At(x, y) || right.At(x, y);
        }
    EXPECT_EQ(both, 0);
    // The hair leaves dot 5 outside and takes in dot 35, so the square covers dots 6 to 35, which
    // is 30 a side and not 31.
    EXPECT_EQ(either, 30 * 30);
}

TEST(ExactFill, ShapesOnTheGridCoverTheNearestWholeNumberOfDots) {
    // A box and a horizontal stroke centred on dot 20 after GridPhase.
    for (double size : {1.0, 1.4, 2.0, 3.9, 5.0, 7.5, 7.9, 8.0, 10.2, 10.7, 11.8}) {
        // For size 7.9 the nearest count is 8 and the phase 0.5, so the box spans 16.55 to 24.45
        // and covers dots 17 to 24.
        const double centre = 20 + GridPhase(size);
        const int nearest = static_cast<int>(std::floor(size + 0.5));
        GuardedRaster box(48, 48), stroke(48, 48);
        FillBox(box.Target(), centre - size / 2, centre - size / 2, centre + size / 2, centre + size / 2, true);
        // The ends lie far from column 20, so the round caps cannot change the thickness counted
        // there.
        FillSweptDisc(stroke.Target(), 5, centre, 40, centre, size, true);
        int boxColumns = 0, boxRows = 0, strokeRows = 0;
        for (int k = 0; k < 48; ++k) {
            boxColumns += box.At(k, 20);
            boxRows += box.At(20, k);
            strokeRows += stroke.At(20, k);
        }
        EXPECT_EQ(boxColumns, nearest) << size;
        EXPECT_EQ(boxRows, nearest) << size;
        EXPECT_EQ(strokeRows, nearest) << size;
        // Odd counts are symmetric about dot 20; even ones have the extra
        // dot below.
        EXPECT_TRUE(stroke.At(20, 20 + nearest / 2)) << size;
        // With 8 dots the stroke covers 17 to 24, so dot 16 must be clear; with 5 it covers 18 to
        // 22, and the extra 1 makes this look at dot 17.
        EXPECT_FALSE(stroke.At(20, 20 - nearest / 2 - (nearest % 2 == 0 ? 0 : 1))) << size;
    }
}

TEST(ExactFill, ArcStrokeFollowsItsCircle) {
    // A full turn and a part turn: every dot clearly inside the ring is set,
    // every dot clearly outside is not; only the chords' sag may differ.
    struct Case {
        double radius, from, to, diameter;
    };
    for (const Case& c :
         {Case{30, 0, 2 * std::numbers::pi, 6}, Case{18.3, 0.4, 2.9, 3.9}, Case{2.2, 1, 6, 5}, Case{0.4, 0, 3, 8}}) {
        GuardedRaster raster(90, 90);
        const double cx = 44.3, cy = 45.6;
        FillSweptArc(raster.Target(), cx, cy, c.radius, c.from, c.to, c.diameter, true);
        ASSERT_TRUE(raster.GuardsClear());
        for (int y = 0; y < 90; ++y)
            for (int x = 0; x < 90; ++x) {
                // Distance from the dot to the arc itself (its ends included).
                const double angle = std::atan2(y - cy, x - cx);
                // Angle past the start of the arc, from 0 to just under a full turn. Two whole
                // turns are added first because fmod keeps the sign of a negative argument.
                const double onArc = std::fmod(angle - c.from + 4 * std::numbers::pi, 2 * std::numbers::pi);
                double distance;
                if (onArc <= c.to - c.from) {
                    distance = std::fabs(std::hypot(x - cx, y - cy) - c.radius);
                } else {
                    // Outside the arc's span the nearest point of the arc is one of its two ends.
                    auto toEnd = [&](double end) {
                        return std::hypot(x - cx - c.radius * std::cos(end), y - cy - c.radius * std::sin(end));
                    };
                    distance = std::min(toEnd(c.from), toEnd(c.to));
                }
                // Chords cut inside the true circle by up to the sag, and the hair moves the
                // outline by about 1.18 times kHairX along its diagonal, so dots this close to the
                // edge are not judged.
                if (std::fabs(distance - c.diameter / 2) <= kArcChordSagDots + 2 * kHairX) continue;
                ASSERT_EQ(raster.At(x, y), distance < c.diameter / 2) << c.radius << " at " << x << "," << y;
            }
    }
}

TEST(ExactFill, FarAndUnusableCoordinatesWriteNothingOutside) {
    GuardedRaster raster(20, 10);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FillSweptDisc(raster.Target(), -1e300, 5, 1e300, 5, 3, true);
    FillSweptDisc(raster.Target(), nan, 5, 10, 5, 3, true);
    FillSweptDisc(raster.Target(), 0, 0, 10, 10, inf, true);
    FillSweptArc(raster.Target(), 1e12, 1e12, 1e12, 0, 2 * std::numbers::pi, 4, true);
    // The sides are finite, but their difference, 2e308, overflows to infinity.
    FillBox(raster.Target(), -1e308, -1e308, 1e308, 1e308, true);
    const std::vector<DotPoint> wild = {{-1e300, -1e300}, {1e300, 3}, {4, 1e300}};
    FillContour(raster.Target(), wild.data(), 3, true);
    const std::vector<DotPoint> broken = {{1, 1}, {nan, 3}, {4, 8}};
    // A single NaN corner makes the whole contour refused. For the huge but finite one above, only
    // the guards are checked.
    EXPECT_FALSE(FillContour(raster.Target(), broken.data(), 3, true));
    EXPECT_TRUE(raster.GuardsClear());
}

TEST(ExactFill, GridPhaseMovesEvenSizesToADotCorner) {
    // The phase follows the rounded size: 1.6 becomes 2, which is even and gives 0.5, while 8.5
    // becomes 9 and gives 0. At 1e300 the expected phase is 0; half a dot added to such a number
    // would be lost in rounding.
    const struct {
        double size, phase;
    } cases[] = {{0.4, 0.5}, {1.0, 0.0}, {1.6, 0.5}, {7.4, 0.0}, {7.9, 0.5}, {8.5, 0.0}, {10.2, 0.5}, {1e300, 0.0}};
    for (const auto& c : cases) EXPECT_EQ(GridPhase(c.size), c.phase) << c.size;
}

}  // namespace
