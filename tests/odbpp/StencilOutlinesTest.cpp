// Corner filleting and the outlines of the stencil-design symbols.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/odbpp/CornerFillets.h"
#include "app/odbpp/StencilOutlines.h"
#include "tests/odbpp/OutlineArea.h"

namespace mivra::test {
namespace {

// Checks the geometry from single rounded corners up to finished stencil symbols. Corners and
// radii go in as inches, and outlines come out as integer points in millionths of an inch, which
// is why areas carry a factor of 1e-12. Symbol turns a name into the record that
// BuildStencilSymbolOutline takes, and the result is judged by its area, bounds or points.
// UnitSquare lists its corners counter-clockwise, the direction that gives a positive area.
std::vector<ODB_StencilPoint> UnitSquare() {
    return {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
}

struct Bounds {
    int32_t minX, minY, maxX, maxY;
};

// The box starts inside out so that the first point sets every side; an empty list leaves it so.
Bounds BoundsOf(const Paths& polygons) {
    Bounds b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const Path& polygon : polygons)
        for (const IntPoint& p : polygon)
            b = {std::min(b.minX, p.X), std::min(b.minY, p.Y), std::max(b.maxX, p.X), std::max(b.maxY, p.Y)};
    return b;
}

TEST(CornerFillets, RefusedGeometry) {
    struct Case {
        const char* what;
        std::vector<ODB_StencilPoint> corners;
        std::vector<double> radii;
    };
    // At a right angle a fillet uses up its radius on both sides, so two of 0.6 would need 1.2 of
    // a side 1 long. The other cases break the input rules: three corners or more, none equal to
    // its neighbour, no turn straight back, and one radius of at least 0 per corner.
    const Case cases[] = {
        {"two neighbouring corners of 0.6 on a side of 1", UnitSquare(), {0.6, 0.6, 0, 0}},
        {"a spike", {{0, 0}, {2, 0}, {0, 1e-10}}, {0, 0, 0}},
        {"two equal corners", {{0, 0}, {0, 0}, {1, 0}, {0, 1}}, {0, 0, 0, 0}},
        {"a negative radius", UnitSquare(), {0, -0.1, 0, 0}},
        {"radii of another count", UnitSquare(), {0, 0, 0}},
        {"two corners", {{0, 0}, {1, 0}}, {0, 0}},
    };
    for (const Case& c : cases) {
        for (const bool touching : {false, true}) {
            Path path;
            EXPECT_FALSE(FilletPolygon(c.corners, c.radii, path, touching)) << c.what << " touching " << touching;
        }
    }
}

TEST(CornerFillets, HalfSideRadiiMakeACircleOnlyWhenArcsMayTouch) {
    Path path;
    // Neighbouring arcs of 0.5 meet exactly at the middle of each side, leaving no straight piece
    // between them; only the last argument decides whether that is allowed.
    EXPECT_FALSE(FilletPolygon(UnitSquare(), {0.5, 0.5, 0.5, 0.5}, path, false));
    ASSERT_TRUE(FilletPolygon(UnitSquare(), {0.5, 0.5, 0.5, 0.5}, path, true));
    // A chord that stays within 0.00001 of a circle of radius r spans 2·acos(1 - 0.00001/r). For r
    // = 0.5 a quarter turn takes 125 steps, so 126 points. Four arcs give 504 points, less the one
    // dropped: 503. The other meeting points stay in the path twice.
    const int steps = static_cast<int>(std::ceil((std::numbers::pi / 2) / (2 * std::acos(1 - 0.00001 / 0.5))));
    EXPECT_EQ(path.size(), static_cast<size_t>(4 * (steps + 1) - 1));  // four quarter arcs, the last end dropped
    for (const IntPoint& p : path) EXPECT_NEAR(std::hypot(p.X - 500000.0, p.Y - 500000.0), 500000, 1.0);
    EXPECT_GT(OutlineDoubledArea(path), 0);
}

TEST(CornerFillets, RoundedCornerIsATangentArc) {
    Path path;
    ASSERT_TRUE(FilletPolygon(UnitSquare(), {0, 0.1, 0, 0}, path, false));
    // ceil((π/2) / (2·acos(1 - 0.0001))) = 56 steps, 57 points, and the three sharp corners.
    ASSERT_EQ(path.size(), 60u);
    EXPECT_EQ(path[0], IntPoint(0, 0));
    // The arc replaces corner 1 at indices 1 to 57. It starts 0.1 before the corner and ends 0.1
    // after it, around the centre (0.9, 0.1).
    EXPECT_EQ(path[1], IntPoint(900000, 0));
    EXPECT_EQ(path[57], IntPoint(1000000, 100000));
    EXPECT_EQ(path[58], IntPoint(1000000, 1000000));
    for (size_t i = 1; i <= 57; ++i) EXPECT_NEAR(std::hypot(path[i].X - 900000.0, path[i].Y - 100000.0), 100000, 1.0);
    // A radius of 0 keeps the corner; a concave corner turns the other way.
    ASSERT_TRUE(FilletPolygon({{0, 0}, {1, 0}, {0.5, 0.2}, {1, 1}, {0, 1}}, {0, 0, 0.05, 0, 0}, path, false));
    EXPECT_EQ(path[0], IntPoint(0, 0));
    EXPECT_GT(OutlineDoubledArea(path), 0);
}

TEST(CornerFillets, RoundedRectangleContours) {
    Paths list;
    ASSERT_TRUE(RoundedRectangleContour(list, 0, 0, 0.2, 0.1, 0.05));  // a stadium
    ASSERT_TRUE(RoundedRectangleContour(list, 1, 1, 0.2, 0.1, 0));
    // Half the shorter side, 0.05, is the largest radius that fits.
    EXPECT_FALSE(RoundedRectangleContour(list, 0, 0, 0.2, 0.1, 0.06));
    EXPECT_FALSE(RoundedRectangleContour(list, 0, 0, 0.2, 0.1, -0.01));
    // The two refused calls must not have added a contour.
    ASSERT_EQ(list.size(), 2u);
    // Arcs lie at most 0.00001 inch inside the circle.
    EXPECT_NEAR(OutlineDoubledArea(list[0]) / 2 * 1e-12, 0.1 * 0.1 + std::numbers::pi * 0.05 * 0.05,
                0.00001 * std::numbers::pi * 0.1);
    // The position given is the centre: 1 ± 0.1 across and 1 ± 0.05 up.
    EXPECT_EQ(list[1], (Path{IntPoint(900000, 950000), IntPoint(1100000, 950000), IntPoint(1100000, 1050000),
                             IntPoint(900000, 1050000)}));
    Paths joined;
    ASSERT_TRUE(UnionOutlines(list, joined));
    EXPECT_EQ(joined.size(), 2u);
    // An empty input is reported as a failure, not as an empty union.
    EXPECT_FALSE(UnionOutlines({}, joined));
}

// An area of -1 expects a refusal with the given reason; -2 expects the symbol to be built but
// leaves its area unchecked.
struct StencilCase {
    const char* name;
    double area;  // square inches; < 0: refused
    const char* reason;
};

ODB_APERTURE_STRUCT Symbol(const std::string& name) {
    ODB_APERTURE_STRUCT symbol;
    EXPECT_TRUE(ParseStandardSymbolName(name, symbol)) << name;
    return symbol;
}

TEST(StencilOutlines, AreasAndRefusals) {
    const double invalid = -1;
    // The expected areas are put together from simple pieces. The square-ended cross is its two
    // bars less their overlap: 0.008 + 0.0075 - 0.002 = 0.0135. The dogbone has two bars 40 high
    // in a height of 150, leaving a web of 70 between them. In dpack100x60x10x20x2x2 the gaps are
    // taken off first, so a pad is (100 - 10) / 2 = 45 by (60 - 20) / 2 = 20 mils.
    const StencilCase cases[] = {
        {"hplate100x60x100", 0.1 * 0.06 / 2, nullptr},  // a triangle
        {"hplate100x60x100.001", invalid, kStencilInvalidReason},
        {"hplate100x60x0", invalid, kStencilInvalidReason},
        {"rhplate100x60x30", 0.1 * 0.06 - 0.03 * 0.06 / 2, nullptr},
        {"rhplate100x60x100", invalid, kStencilInvalidReason},
        {"fhplate100x60x20x10xra5", 0.006 - 0.02 * 0.01 - 2 * (1 - std::numbers::pi / 4) * 0.005 * 0.005, nullptr},
        {"fhplate100x60x20x30", invalid, kStencilInvalidReason},           // the chamfer height reaches the middle
        {"dshape50x100x50", std::numbers::pi * 0.05 * 0.05 / 2, nullptr},  // a half disc
        {"dshape50x90x50", invalid, kStencilInvalidReason},
        {"dshape50x100x60", invalid, kStencilInvalidReason},
        {"radhplate100x60x20", -2, nullptr},  // built; area below
        {"radhplate100x60x60", invalid, kStencilInvalidReason},
        {"cross200x150x40x50x0x50xr", invalid, kStencilCrossReason},
        {"cross200x150x40x50x0x50xs", 0.2 * 0.04 + 0.05 * 0.15 - 0.04 * 0.05, nullptr},
        {"cross200x150x40x50x50x50xr", -2, nullptr},
        {"cross200x150x150x50x50x50xs", invalid, kStencilInvalidReason},  // t1 not below H
        {"dogbone200x150x40x50x50xsxra40", invalid, kStencilInvalidReason},
        {"dogbone200x150x40x50x50xsxra25", invalid, kStencilInvalidReason},
        {"dogbone200x150x40x50x50xs", 2 * 0.2 * 0.04 + 0.05 * 0.07, nullptr},
        {"dogbone200x150x40x50x50xsxra15", -2, nullptr},
        {"dpack100x100x10x10x2.5x2", invalid, kStencilInvalidReason},
        {"dpack100x100x10x10x2x0", invalid, kStencilInvalidReason},
        {"dpack1000x1000x0x0x100x101", invalid, kStencilInvalidReason},
        {"dpack100x60x10x10x1x1xra10", 0.1 * 0.06 - (4 - std::numbers::pi) * 0.01 * 0.01, nullptr},
        {"dpack100x60x10x20x2x2", 2 * 0.045 * 2 * 0.02, nullptr},
        {"dpack100x60x10x20x2x2xra30", invalid, kStencilInvalidReason},
    };
    for (const StencilCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a stray polygon so that a refusal must be seen to clear the list.
        Paths result = {Path{IntPoint(1, 1)}};
        const char* reason = nullptr;
        const bool built = BuildStencilSymbolOutline(Symbol(c.name), 1.0, result, reason);
        if (c.area == invalid) {
            EXPECT_FALSE(built);
            EXPECT_TRUE(result.empty());
            // Both sides are char pointers, so this compares addresses: the builder has to hand
            // out the named constant itself, not a copy of its text.
            EXPECT_EQ(reason, c.reason);
            continue;
        }
        ASSERT_TRUE(built) << (reason ? reason : "");
        // Each polygon must run counter-clockwise, so none of these results may contain a hole.
        for (const Path& polygon : result) EXPECT_GT(OutlineDoubledArea(polygon), 0);
        // Arcs are sampled 0.00001 inch inside.
        if (c.area > 0) {
            EXPECT_NEAR(AreaOf(result), c.area, c.area * 1e-3);
        }
    }
}

TEST(StencilOutlines, Shapes) {
    Paths result;
    const char* reason = nullptr;
    // The triangle keeps its three corners.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("hplate100x60x100"), 1.0, result, reason));
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].size(), 3u);
    // Without radii the notched plate is its five corners.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("rhplate100x60x30"), 1.0, result, reason));
    ASSERT_EQ(result.size(), 1u);
    std::vector<IntPoint> corners(result[0].begin(), result[0].end());
    // The notch is 30 deep, so its tip lies at 50 - 30 = 20 mils on the centre line. The points
    // are searched for one by one because the outline may start at any corner.
    const std::vector<IntPoint> expected = {IntPoint(-50000, -30000), IntPoint(50000, -30000), IntPoint(20000, 0),
                                            IntPoint(50000, 30000), IntPoint(-50000, 30000)};
    ASSERT_EQ(corners.size(), 5u);
    for (const IntPoint& p : expected) EXPECT_NE(std::find(corners.begin(), corners.end(), p), corners.end());
    // The half disc's flat side is the left edge.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("dshape50x100x50"), 1.0, result, reason));
    const Bounds half = BoundsOf(result);
    EXPECT_EQ(half.minX, -25000);
    // The arc may fall short by 0.00001 inch, which is 10 units here; the straight edges must be
    // exact.
    EXPECT_NEAR(half.maxX, 25000, 10);
    EXPECT_EQ(half.minY, -50000);
    EXPECT_EQ(half.maxY, 50000);
    // Square ends at 0 percent: the vertical bar on the left edge.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("cross200x150x40x50x0x50xs"), 1.0, result, reason));
    EXPECT_EQ(BoundsOf(result).minX, -100000);
    // Pads stay separate polygons.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("dpack100x60x10x20x2x2"), 1.0, result, reason));
    EXPECT_EQ(result.size(), 4u);
    // Filleting with round ends rounds only where the bars meet.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("dogbone200x150x40x50x50xrxra15"), 1.0, result, reason));
    EXPECT_EQ(result.size(), 1u);
}

TEST(StencilOutlines, CountsAndPercentagesAreNotScaled) {
    Paths inch, millimetre;
    const char* reason = nullptr;
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("cross200x150x40x50x30x70xs"), 1.0, inch, reason));
    // 5080 microns are read as 5.08 and scaled by 1/25.4 to 0.2 inch, the same as 200 mils. The 30
    // and 70 are percentages and must pass unscaled, or the bars would move.
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("cross5080x3810x1016x1270x30x70xs"), 1 / 25.4, millimetre, reason));
    EXPECT_NEAR(AreaOf(inch), AreaOf(millimetre), 1e-9);
    const Bounds a = BoundsOf(inch), b = BoundsOf(millimetre);
    EXPECT_NEAR(a.minX, b.minX, 1);
    EXPECT_NEAR(a.maxY, b.maxY, 1);
    ASSERT_TRUE(BuildStencilSymbolOutline(Symbol("dpack5080x3810x254x254x3x2"), 1 / 25.4, millimetre, reason));
    // Three times two pads; scaled counts would give another number.
    EXPECT_EQ(millimetre.size(), 6u);
}

TEST(StencilOutlines, ValuesBeyondAMillionAreRefused) {
    ODB_APERTURE_STRUCT symbol = Symbol("dpack100x60x10x20x2x2");
    // Written into the record after parsing, so that the builder's own limit is tested and not the
    // name parser's.
    symbol.params[4] = 1000001;  // a count
    Paths result;
    const char* reason = nullptr;
    EXPECT_FALSE(BuildStencilSymbolOutline(symbol, 1.0, result, reason));
    EXPECT_EQ(reason, kStencilInvalidReason);
    symbol = Symbol("hplate100x60x30");
    // NaN makes every ordering comparison false, so a bare "greater than the limit" test would let
    // it through.
    symbol.params[1] = std::nan("");
    EXPECT_FALSE(BuildStencilSymbolOutline(symbol, 1.0, result, reason));
    symbol = Symbol("hplate100x60x30");
    // The parameters are still a valid hplate's, so only the kind can cause the refusal.
    symbol.kind = 1009;
    EXPECT_FALSE(BuildStencilSymbolOutline(symbol, 1.0, result, reason));
}

}  // namespace
}  // namespace mivra::test
