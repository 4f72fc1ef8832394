// The rotation conventions of the ODB++ conversion, one function each, and
// the polygon geometry of the symbol outlines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/odbpp/MacroOutlines.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/SymbolOutlines.h"
#include "tests/odbpp/GerberTextLines.h"

namespace mivra::test {
namespace {

// One point, an angle in degrees and the point expected after the turn. The step placement and
// RotatePointClockwise tests share it, since both turn the same way.
struct TurnCase {
    double x, y, angle;
    double expectedX, expectedY;
};

// Clockwise: +x turns toward -y.
TEST(RotationConventions, ApplyStepPlacementTurnsClockwiseAboutThePivot) {
    // With the pivot at (1, 2), the point (2, 2) has the offset (1, 0), and 90 degrees clockwise
    // take it to (0, -1). The pivot is not added back: it becomes the origin of the result.
    const TurnCase cases[] = {
        {3, 2, 0, 2, 0},  // pivot (1, 2): only moved
        {2, 2, 90, 0, -1},
        {1, 3, 90, 1, 0},
        {2, 2, 180, -1, 0},
        {2, 2, -90, 0, 1},
        {2, 2, 30, std::cos(std::numbers::pi / 6), -std::sin(std::numbers::pi / 6)},
    };
    for (const TurnCase& c : cases) {
        SetStepPlacement(1, 2, c.angle);
        double x = c.x, y = c.y;
        // Changes both coordinates in place, hence the copies of the table's values.
        ApplyStepPlacement(x, y);
        EXPECT_NEAR(x, c.expectedX, 1e-12) << c.angle;
        EXPECT_NEAR(y, c.expectedY, 1e-12) << c.angle;
        // The angle is stored with its sign reversed, as a counter-clockwise one. Code that reads
        // rotation directly has to allow for that.
        EXPECT_EQ(StepPlacement.rotation, -c.angle);
        // active tells whether there is a turn, not whether there is a shift: the row with angle 0
        // still moves its point by the pivot.
        EXPECT_EQ(StepPlacement.active, c.angle != 0);
    }
    // The placement is shared by all conversions in the process, so it goes back to neutral for
    // the tests that follow.
    SetStepPlacement(0, 0, 0);
}

TEST(RotationConventions, RotatePointClockwise) {
    const TurnCase cases[] = {
        {1, 0, 90, 0, -1},
        {0, 1, 90, 1, 0},
        {1, 0, -90, 0, 1},
        {1, 2, 180, -1, -2},
        {1, 0, 45, std::sqrt(0.5), -std::sqrt(0.5)},
    };
    for (const TurnCase& c : cases) {
        double x, y;
        // Turns about the origin and is independent of the step placement. The result goes to
        // separate variables, unlike ApplyStepPlacement.
        RotatePointClockwise(c.x, c.y, c.angle, x, y);
        EXPECT_NEAR(x, c.expectedX, 1e-12) << c.angle;
        EXPECT_NEAR(y, c.expectedY, 1e-12) << c.angle;
    }
}

// Counter-clockwise, X negated first when mirrored.
TEST(RotationConventions, TransformMacroPoint) {
    struct Case {
        double x, y, angle;
        bool mirrored;
        double expectedX, expectedY;
    };
    // The order matters. (1, 0) mirrored is (-1, 0), and 90 degrees counter-clockwise make that
    // (0, -1); turning first would give (0, 1), which mirroring leaves where it is.
    const Case cases[] = {
        {1, 0, 90, false, 0, 1},  {1, 0, 90, true, 0, -1},
        {0, 1, 90, false, -1, 0}, {1, 2, 0, true, -1, 2},
        {1, 0, 180, true, 1, 0},  {1, 0, 30, false, std::cos(std::numbers::pi / 6), std::sin(std::numbers::pi / 6)},
    };
    for (const Case& c : cases) {
        double x, y;
        TransformMacroPoint(c.x, c.y, c.angle, c.mirrored, x, y);
        EXPECT_NEAR(x, c.expectedX, 1e-12) << c.angle << " " << c.mirrored;
        EXPECT_NEAR(y, c.expectedY, 1e-12) << c.angle << " " << c.mirrored;
    }
}

// The ODB++ angle negated unless mirrored, plus the step's rotation.
TEST(RotationConventions, ApertureRotation) {
    struct Case {
        double stepAngle, own, orientation;
        bool mirrored;
        double expected;
    };
    // The symbol's own angle and the orientation are added before the sign is applied: 10 and 90
    // give -100, written as 260, or 100 when mirrored. The step's angle is subtracted in both
    // cases, so 30 mirrored in a step at 45 is -15, written as 345. Results are brought into the
    // range from 0 to below 360, also from -400, which becomes 320.
    const Case cases[] = {
        {0, 0, 30, false, 330}, {0, 0, 30, true, 30},   {0, 10, 90, false, 260}, {0, 10, 90, true, 100},
        {0, 0, 0, false, 0},    {45, 0, 0, false, 315}, {45, 0, 30, true, 345},  {0, 0, 400, false, 320},
    };
    for (const Case& c : cases) {
        SetStepPlacement(0, 0, c.stepAngle);
        EXPECT_NEAR(ApertureRotation(c.own, c.orientation, c.mirrored), c.expected, 1e-9)
            << c.stepAngle << " " << c.own << " " << c.orientation << " " << c.mirrored;
    }
    SetStepPlacement(0, 0, 0);
}

TEST(RotationConventions, OrientationCodes) {
    // Indexed by code. Codes 0 to 7 ignore the angle passed in, 8 and 9 return it, and the last
    // two entries, for 10 and -1, show that an unknown code means no turn and no mirroring.
    const double angles[] = {0, 90, 180, 270, 0, 90, 180, 270, 30, 30, 0, 0};
    const bool mirrored[] = {false, false, false, false, true, true, true, true, false, true, false, false};
    for (int code = 0; code <= 11; ++code) {
        // The last index stands for -1, which cannot be an index itself.
        const int orientation = code == 11 ? -1 : code;
        EXPECT_EQ(OdbOrientationAngle(orientation, 30), angles[code]) << orientation;
        EXPECT_EQ(OdbOrientationMirrored(orientation), mirrored[code]) << orientation;
    }
    // Free angles are brought into one full turn: -30 becomes 330, and 765 - 2 * 360 = 45.
    EXPECT_EQ(OdbOrientationAngle(8, -30), 330);
    EXPECT_EQ(OdbOrientationAngle(9, 765), 45);
}

TEST(RotationConventions, CornerNumbersAndCodes) {
    // Mirroring in X swaps left and right, so 1 changes with 2 and 3 with 4. Numbers that are no
    // corner, here 0 and 5, come back unchanged.
    const int mirrored[] = {0, 2, 1, 4, 3, 5};
    for (int corner = 0; corner <= 5; ++corner) EXPECT_EQ(MirrorCornerNumber(corner), mirrored[corner]);
    struct Case {
        int code;
        const char* selected;  // corners 1 to 4
    };
    // The decimal digits of the code name the selected corners, so 13 means corners 1 and 3. Both
    // 0 and -1 select all four, while 5 names no corner and selects none.
    const Case cases[] = {{0, "1234"}, {-1, "1234"}, {13, "13"}, {24, "24"}, {4, "4"}, {1234, "1234"}, {5, ""}};
    for (const Case& c : cases)
        for (int corner = 1; corner <= 4; ++corner)
            EXPECT_EQ(CornerSelected(c.code, corner),
                      std::string(c.selected).find(char('0' + corner)) != std::string::npos)
                << c.code << " corner " << corner;
}

TEST(SymbolOutlines, OutlinePointsAreMillionthsOrNothing) {
    struct Case {
        double x, y;
        bool made;
        int32_t X, Y;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Coordinates are rounded to the nearest millionth: 0.6 becomes 1 and -0.4 becomes 0. The
    // third row holds the two ends of the 32-bit range; the rows after it round to values just
    // outside and give no point. The minimum is spelled as a difference because 2147483648 does
    // not fit an int.
    const Case cases[] = {
        {0.001, -0.0254, true, 1000, -25400},
        {0.0000006, -0.0000004, true, 1, 0},
        {2147.483647, -2147.483648, true, 2147483647, -2147483647 - 1},
        {2147.4836475, 0, false, 0, 0},
        {0, -2147.4836495, false, 0, 0},
        {nan, 0, false, 0, 0},
        {0, std::numeric_limits<double>::infinity(), false, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<IntPoint> point = MakeOutlinePoint(c.x, c.y);
        ASSERT_EQ(point.has_value(), c.made) << c.x << " " << c.y;
        // A refused row has no coordinates to compare; its zeros are only fillers.
        if (!point) continue;
        EXPECT_EQ(point->X, c.X);
        EXPECT_EQ(point->Y, c.Y);
        EXPECT_EQ(point->Tag1, 0u);
        EXPECT_EQ(point->Tag2, -1);
    }
    Path path;
    // 3000 would be 3,000,000,000 millionths, beyond 32 bits. The path must stay as it was,
    // without a half-made point.
    EXPECT_FALSE(AppendOutlinePoint(path, 3000, 0));
    EXPECT_TRUE(path.empty());
}

// The direction is part of what is checked: rounded rectangles run clockwise and the other
// outlines counter-clockwise. Code that joins them or takes their area depends on the sign.
TEST(SymbolOutlines, BasicOutlinesHaveTheirVertexCounts) {
    struct Case {
        const char* what;
        Path path;
        size_t vertices;
        int orientation;  // 1 counter-clockwise, -1 clockwise, 0 empty
    };
    // A rounded corner has 9 points and a sharp one 1, so corners 1 and 3 give 2*9 + 2 = 20 and
    // all four give 36. A radius of 0.03 does not fit a height of 0.05 and yields the plain
    // rectangle. An oval cap of 16 steps has 17 points, two caps 34; with equal sides it is a
    // circle of 32.
    const Case cases[] = {
        {"circle of 7", CircleOutline(0.1, 7), 0, 0},
        {"circle of diameter 0", CircleOutline(0, 8), 0, 0},
        {"circle of 8", CircleOutline(0.1, 8), 8, 1},
        {"rectangle", RectangleOutline(0.1, 0.05), 4, 1},
        {"rectangle without height", RectangleOutline(0.1, 0), 0, 0},
        {"radius over half the height", RoundedRectangleOutline(0.1, 0.05, 0.03, 0), 4, 1},
        {"corners 1 and 3", RoundedRectangleOutline(0.1, 0.05, 0.02, 13), 20, -1},
        {"every corner by code 0", RoundedRectangleOutline(0.1, 0.05, 0.02, 0), 36, -1},
        {"every corner by code -1", RoundedRectangleOutline(0.1, 0.05, 0.02, -1), 36, -1},
        {"round oval", OvalOutline(0.1, 0.1, 16), 32, 1},
        {"wide oval", OvalOutline(0.2, 0.1, 16), 34, 1},
        {"tall oval", OvalOutline(0.1, 0.2, 16), 34, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.path.size(), c.vertices);
        const double area = OutlineDoubledArea(c.path);
        // Reduces the signed area to its sign; an empty path has area 0.
        EXPECT_EQ(area > 0 ? 1 : area < 0 ? -1 : 0, c.orientation);
    }
    const Path circle = CircleOutline(0.1, 8);
    EXPECT_EQ(circle[0], IntPoint(50000, 0));
    EXPECT_EQ(circle[2], IntPoint(0, 50000));
    // Corner 1 rounded starts at (a - r, b) and ends on the right side.
    const Path rounded = RoundedRectangleOutline(0.1, 0.05, 0.02, 13);
    // The rounded outline starts at 50000 - 20000 = 30000 on the top side. Its ninth point, index
    // 8, ends the arc at 25000 - 20000 = 5000 on the right side, and the path goes on clockwise to
    // corner 4.
    EXPECT_EQ(rounded[0], IntPoint(30000, 25000));
    EXPECT_EQ(rounded[8], IntPoint(50000, 5000));
    EXPECT_EQ(rounded[9], IntPoint(50000, -25000));  // corner 4 sharp
    const Path tall = OvalOutline(0.1, 0.2, 16);
    // Half the straight part is (0.2 - 0.1) / 2 = 0.05, so the upper cap starts at (50000, 50000).
    // Its 17 points fill indexes 0 to 16, and index 17 begins the lower cap.
    EXPECT_EQ(tall[0], IntPoint(50000, 50000));
    EXPECT_EQ(tall[17], IntPoint(-50000, -50000));
    EXPECT_EQ(tall.back(), IntPoint(50000, -50000));
}

TEST(SymbolOutlines, ArcsAreSampledWithinTheirTolerance) {
    Path path;
    // The arguments after the path are the centre, the two radii, the start angle and the sweep,
    // both in radians. A sweep of 0 still yields its start and its end, here the same point.
    ASSERT_TRUE(AppendArcPoints(path, 0.5, 0.5, 0.1, 0.1, 1, 0));
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(path[0], path[1]);
    path.clear();
    ASSERT_TRUE(AppendArcPoints(path, 0, 0, 0.00001, 0.00001, 0, 2 * std::numbers::pi));  // 15 degree steps
    // A full turn in steps of 15 degrees makes 24 steps, and both ends are written, hence 25
    // points. A caller that closes the path itself has the first point twice.
    EXPECT_EQ(path.size(), 25u);
    path.clear();
    ASSERT_TRUE(AppendArcPoints(path, 0, 0, 1, 1, 0, 2 * std::numbers::pi));
    // 703 steps. At radius 1 a chord of that length departs from the circle by 1 - cos(180/703
    // degrees), about 0.00001, so larger arcs get more points and small ones stop at the 15 degree
    // step.
    EXPECT_EQ(path.size(), 704u);
    EXPECT_EQ(path.front(), IntPoint(1000000, 0));
    EXPECT_EQ(path.back(), IntPoint(1000000, 0));
    path.clear();
    ASSERT_TRUE(
        AppendArcPoints(path, 0, 0, 0.1, 0.05, std::numbers::pi, -std::numbers::pi / 2));  // clockwise from (-0.1, 0)
    EXPECT_EQ(path.front(), IntPoint(-100000, 0));
    EXPECT_EQ(path.back(), IntPoint(0, 50000));
    path.clear();
    // A centre at 3000 lies outside the range of outline points, and the failure is passed on to
    // the caller.
    EXPECT_FALSE(AppendArcPoints(path, 3000, 0, 1, 1, 0, std::numbers::pi));
}

TEST(SymbolOutlines, EnsureCounterClockwise) {
    Path clockwise = RoundedRectangleOutline(0.1, 0.05, 0.02, 0);
    const Path original = clockwise;
    // Reverses the whole list in place, so the last point becomes the first. Code that relies on
    // the starting point must not assume that it survives.
    EnsureCounterClockwise(clockwise);
    EXPECT_GT(OutlineDoubledArea(clockwise), 0);
    EXPECT_EQ(clockwise.front(), original.back());
    // Neither path has a direction to correct: one has fewer than three points, the other lies on
    // a line and has area 0. Both must come back unchanged.
    Path two = {IntPoint(0, 0), IntPoint(5, 5)};
    Path flat = {IntPoint(0, 0), IntPoint(5, 0), IntPoint(2, 0)};
    EnsureCounterClockwise(two);
    EnsureCounterClockwise(flat);
    EXPECT_EQ(two, (Path{IntPoint(0, 0), IntPoint(5, 5)}));
    EXPECT_EQ(flat, (Path{IntPoint(0, 0), IntPoint(5, 0), IntPoint(2, 0)}));
}

TEST(SymbolOutlines, OutlinePrimitivesAreTurnedAndMirrored) {
    TextBuffer text = nullptr;
    int32_t length = 0;
    const Paths polygons = {{IntPoint(1000000, 0), IntPoint(1000000, 1000000), IntPoint(0, 0)},
                            {IntPoint(0, 0), IntPoint(1, 1)}};
    // Each point is mirrored and then turned, as in TransformMacroPoint: (1, 1) becomes (-1, 1)
    // and then (-1, -1). The text grows from a null buffer, which the caller releases with
    // TrackedFree.
    WriteOutlinePrimitives(&text, &length, polygons, 90, true);
    // One primitive: the path of two points is left out.
    const auto primitives = OutlinePrimitives(text, length);
    // Fatal, because the loop below indexes the first primitive.
    ASSERT_EQ(primitives.size(), 1u);
    const std::pair<double, double> expected[] = {{0, -1}, {-1, -1}, {0, 0}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::fabs(primitives[0][i].first), std::fabs(expected[i].first)) << i;
        EXPECT_EQ(primitives[0][i].second, expected[i].second) << i;
    }
    EXPECT_EQ(std::string(text, 6), "4,1,3,");
    // The rotation field at the end is 0, since the points have already been turned. Writing the
    // angle there as well would turn the shape twice.
    EXPECT_EQ(std::string(text + length - 5, 5), ",0*\r\n");
    TrackedFree(&text);
}

// A polygon of more vertices than a primitive holds is written in pieces
// that tile it: the same area, every piece within the limit.
TEST(SymbolOutlines, LongOutlinesAreWrittenInPiecesThatTileThem) {
    const Path shapes[] = {CircleOutline(0.2, 96), OvalOutline(0.3, 0.1, 40)};
    Path ring;  // a C shape: not convex
    AppendArcPoints(ring, 0, 0, 0.1, 0.1, 0.3, 2 * std::numbers::pi - 0.6);
    // The inner arc starts at the angle where the outer one ended, 0.3 + 2 pi - 0.6 = 2 pi - 0.3,
    // and runs back by the same sweep. This leaves an opening 0.6 radians wide and makes one
    // simple outline.
    AppendArcPoints(ring, 0, 0, 0.05, 0.05, 2 * std::numbers::pi - 0.3, -(2 * std::numbers::pi - 0.6));
    for (const Path& shape : {shapes[0], shapes[1], ring}) {
        TextBuffer text = nullptr;
        int32_t length = 0;
        WriteOutlinePrimitives(&text, &length, {shape}, 0, false);
        const auto primitives = OutlinePrimitives(text, length);
        EXPECT_GT(primitives.size(), 1u);
        double area = 0;
        for (const auto& piece : primitives) {
            EXPECT_LE(piece.size(), static_cast<size_t>(kMaxOutlineVertices));
            // Adds the size of each piece regardless of its direction. A gap between pieces would
            // make the sum too small and an overlap too large.
            area += std::fabs(OutlineArea(piece));
        }
        // OutlineDoubledArea is twice the area in square millionths, hence the division by 2 and
        // the factor 1e-12.
        EXPECT_NEAR(area, std::fabs(OutlineDoubledArea(shape)) / 2 * 1e-12, 1e-9);
        TrackedFree(&text);
    }
}

TEST(MacroOutlines, PointOutlinesKeepTheirLimits) {
    struct Case {
        const char* what;
        void (*write)(TextBuffer*, int32_t*);
        size_t points;
    };
    // The lambdas capture nothing and so convert to the plain function pointer in Case. The last
    // row differs from the 4*9 = 36 points of a rounded rectangle: with a radius of half the side,
    // neighbouring arcs meet at the middle of each side, and the four shared points appear once,
    // leaving 32.
    const Case cases[] = {
        {"round obround", [](TextBuffer* t, int32_t* l) { WriteObroundOutline(t, l, 1, 0.1, 0.1, 0, false); }, 32},
        {"wide obround", [](TextBuffer* t, int32_t* l) { WriteObroundOutline(t, l, 1, 0.2, 0.1, 0, false); }, 34},
        {"tall obround", [](TextBuffer* t, int32_t* l) { WriteObroundOutline(t, l, 1, 0.1, 0.2, 0, false); }, 33},
        {"rounded rectangle",
         [](TextBuffer* t, int32_t* l) { WriteRoundedRectOutline(t, l, 1, 0.2, 0.1, 0.03, 0, 0, false); }, 36},
        {"radius too large",
         [](TextBuffer* t, int32_t* l) { WriteRoundedRectOutline(t, l, 0, 0.2, 0.1, 0.06, 0, 0, false); }, 4},
        {"square radius of half the side",
         [](TextBuffer* t, int32_t* l) { WriteRoundedRectOutline(t, l, 1, 0.1, 0.1, 0.05, 0, 0, false); }, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextBuffer text = nullptr;
        int32_t length = 0;
        c.write(&text, &length);
        const auto primitives = OutlinePrimitives(text, length);
        ASSERT_EQ(primitives.size(), 1u);
        EXPECT_EQ(primitives[0].size(), c.points);
        // A cap on the size of a single primitive; these writers do not split their outline as
        // WriteEllipseOutline does.
        EXPECT_LE(primitives[0].size(), 40u);
        TrackedFree(&text);
    }
}

// 96 points: three primitives fanned from the first point, 96 points in all.
TEST(MacroOutlines, EllipseOfNinetySixPointsIsAFanOfPrimitives) {
    TextBuffer text = nullptr;
    int32_t length = 0;
    WriteEllipseOutline(&text, &length, 1, 0.2, 0.1, 0, false);
    const auto primitives = OutlinePrimitives(text, length);
    ASSERT_EQ(primitives.size(), 3u);
    // The first piece holds points 0 to 47. The second repeats point 0 and goes on from 47 to 93,
    // again 48 points; the third has point 0 and 93 to 95. Neighbouring pieces share an edge, so
    // no gap opens between them.
    EXPECT_EQ(primitives[0].size(), 48u);
    EXPECT_EQ(primitives[1].size(), 48u);
    EXPECT_EQ(primitives[2].size(), 4u);
    EXPECT_EQ(primitives[1][0], primitives[0][0]);
    EXPECT_EQ(primitives[2][0], primitives[0][0]);
    EXPECT_EQ(primitives[0][0], std::make_pair(0.1, 0.0));
    double area = 0;
    // The areas are added with their signs, so a piece running the other way would lower the sum
    // and fail the comparison.
    for (const auto& piece : primitives) area += OutlineArea(piece);
    // An inscribed polygon of n points has the area n/2 * sin(2 pi / n) * a * b, here with the
    // half axes 0.1 and 0.05, about 0.015697. The full ellipse has 0.015708, which lies outside
    // the tolerance.
    EXPECT_NEAR(area, 96.0 / 2 * std::sin(2 * std::numbers::pi / 96) * 0.1 * 0.05, 2e-6);  // the 96-gon's
    TrackedFree(&text);
}

}  // namespace
}  // namespace mivra::test
