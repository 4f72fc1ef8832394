/*
 * Reads short Gerber texts and checks the GerberShape records that the reader derives from them. A
 * text goes through ReadGerberText, and GetShape then fills a record by its index, counted from 0.
 * At the default 1000 dots per inch a size of 0.010 in becomes 10 dots. Record coordinates have y
 * pointing down, so a macro offset of 0.2 in upwards is expected as -200.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/core/Tarray.h"
#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"
#include "tests/gerber/GerberTestSupport.h"

namespace {

using mivra::test::LayerOptions;
using mivra::test::ReadGerberText;

// The check is non-fatal because gtest's ASSERT macros work only in functions returning void. The
// record starts zeroed, so fields GetShape leaves alone read as 0.
GerberShape FirstShape(const Gerber& layer) {
    GerberShape record{};
    EXPECT_GE(layer.ShapeCount(), 1);
    layer.GetShape(0, &record);
    return record;
}

struct SizeCase {
    const char* name;
    double growth;
    bool fixedSize;
    bool singleDot;
    double size;
};

// The 0.010 in circle is 10 dots, and a growth of 2 makes it 12. With fixedSize the growth value
// itself becomes the size, which gives 2. That also wins over singleDot, as the last case shows.
TEST(GerberShape, CircleSizeWithGrowthFixedSizeAndSingleDot) {
    const SizeCase cases[] = {
        {"growth", 2, false, false, 12},
        {"fixed size", 2, true, false, 2},
        {"single dot", 2, false, true, 4.25},
        {"single dot and fixed size", 2, true, true, 2},
    };
    for (const SizeCase& c : cases) {
        LayerOptions options;
        options.growth = c.growth;
        options.fixedSize = c.fixedSize;
        options.singleDot = c.singleDot;
        auto layer = ReadGerberText("%ADD10C,0.010*%\nD10*X0Y0D03*\n", options);
        GerberShape record = FirstShape(*layer);
        EXPECT_NEAR(record.width, c.size, 1e-9) << c.name;
        EXPECT_NEAR(record.height, c.size, 1e-9) << c.name;
        EXPECT_EQ(record.offsetX, 0.0) << c.name;
        EXPECT_EQ(record.shapeType, ApertureShapeType::kCircle) << c.name;
        EXPECT_EQ(record.dCode, 10) << c.name;
        EXPECT_EQ(record.kind, kObjectFlash) << c.name;
    }
}

// Keys start at 1 while indexes start at 0, so the shape at index 0 has key 1.
TEST(GerberShape, KeysFollowObjectOrder) {
    auto layer = ReadGerberText("%ADD10C,0.010*%\nD10*X0Y0D03*X1Y1D03*X2Y2D03*\n");
    ASSERT_EQ(layer->ShapeCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(layer->shapes->KeyAt(i), static_cast<uint64_t>(i + 1));
}

// D11 is selected but never defined. The draw still gets a record, marked by kNoAperture,
// primitive code -1 and zero size, so code that walks the shapes has to expect one.
TEST(GerberShape, DrawWithoutApertureHasNoShape) {
    auto layer = ReadGerberText("D11*X0Y0D02*X100Y0D01*\n");
    GerberShape record = FirstShape(*layer);
    EXPECT_EQ(record.shapeType, ApertureShapeType::kNoAperture);
    EXPECT_EQ(record.primitiveCode, -1);
    EXPECT_EQ(record.width, 0.0);
    EXPECT_EQ(record.height, 0.0);
    EXPECT_EQ(record.kind, kObjectDraw);
    EXPECT_DOUBLE_EQ(record.c, 100.0);
}

// Sizes are in dots and rotation is in radians, whereas the definition is written in inches and
// degrees.
struct StandardShapeCase {
    const char* definition;
    double width;
    double height;
    int innerCount;
    double inner1;
    double inner2;
    int vertices;
    double rotation;
};

TEST(GerberShape, StandardApertureFields) {
    const double degree = 3.141592653589793 / 180;
    // innerCount tells how many of inner1 and inner2 are in use: one for a round hole, two for a
    // rectangular one. For polygons the hole comes after the vertex count and the rotation, so in
    // P,0.05X6X-45X0.035 the hole is 35 dots and -45 is the angle. The polygon defined with 200
    // vertices is expected to have 100.
    const StandardShapeCase cases[] = {
        {"C,0.05X0.02", 50, 50, 1, 20, 0, 0, 0},
        {"C,0.05X0.02X0.01", 50, 50, 2, 20, 10, 0, 0},
        {"O,0.06X0.03X0.01", 60, 30, 1, 10, 0, 0, 0},
        {"R,0.06X0.03", 60, 30, 0, 0, 0, 0, 0},
        {"R,0.06X0.03X0.01", 60, 30, 1, 10, 0, 0, 0},
        {"P,0.1X6X30", 100, 100, 0, 0, 0, 6, 30 * degree},
        {"P,0.1X200", 100, 100, 0, 0, 0, 100, 0},
        // Rectangular holes, and the holes of polygons after the rotation.
        {"R,0.05X0.025X0.025X0.015", 50, 25, 2, 25, 15, 0, 0},
        {"P,0.05X6X-45X0.035", 50, 50, 1, 35, 0, 6, -45 * degree},
        {"P,0.04X10X25X0.025X0.015", 40, 40, 2, 25, 15, 10, 25 * degree},
    };
    for (const StandardShapeCase& c : cases) {
        auto layer = ReadGerberText(std::string("%ADD10") + c.definition + "*%\nD10*X0Y0D03*\n");
        GerberShape record = FirstShape(*layer);
        EXPECT_NEAR(record.width, c.width, 1e-9) << c.definition;
        EXPECT_NEAR(record.height, c.height, 1e-9) << c.definition;
        EXPECT_EQ(record.innerCount, c.innerCount) << c.definition;
        EXPECT_NEAR(record.inner1, c.inner1, 1e-9) << c.definition;
        EXPECT_NEAR(record.inner2, c.inner2, 1e-9) << c.definition;
        EXPECT_EQ(record.vertices, c.vertices) << c.definition;
        EXPECT_NEAR(record.rotation, c.rotation, 1e-12) << c.definition;
    }
}

// Corners are compared by index, so the starting corner and the direction round the rectangle are
// part of what is checked.
void ExpectCorners(const GerberShape& record, const double (&x)[4], const double (&y)[4]) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(record.cornerX[i], x[i], 1e-9) << "corner " << i;
        EXPECT_NEAR(record.cornerY[i], y[i], 1e-9) << "corner " << i;
    }
}

// Corners run lower left, lower right, upper right, upper left as seen before the turn. The 100 by
// 20 line has its lower left at (-50, -10) with y up; a quarter turn counter-clockwise takes it to
// (10, -50), stored as (10, 50) with y down. Width and height describe the turned rectangle, hence
// 20 by 100.
TEST(GerberShape, CentreLineCorners) {
    auto layer = ReadGerberText("%AML*21,1,0.1,0.02,0,0,90*%\n%ADD10L*%\nD10*X0Y0D03*\n");
    GerberShape record = FirstShape(*layer);
    EXPECT_EQ(record.shapeType, ApertureShapeType::kLine);
    EXPECT_EQ(record.primitiveCode, 21);
    ExpectCorners(record, {10, 10, -10, -10}, {50, -50, -50, 50});
    EXPECT_NEAR(record.width, 20, 1e-9);
    EXPECT_NEAR(record.height, 100, 1e-9);
    EXPECT_EQ(record.clear, 0);
}

// The line runs from x 0 to x 100, so the angle from end to start is 180 degrees. That turn puts
// the first corner at (100, -5); measured from start to end it would be (0, 5). The area covered
// is the same, and only the corner order tells the two apart.
TEST(GerberShape, VectorLineTakesItsAngleFromEndToStart) {
    auto layer = ReadGerberText("%AML*20,1,0.01,0,0,0.1,0,0*%\n%ADD10L*%\nD10*X0Y0D03*\n");
    GerberShape record = FirstShape(*layer);
    ExpectCorners(record, {100, 0, 0, 100}, {-5, -5, 5, 5});
    EXPECT_NEAR(record.width, 100, 1e-9);
    EXPECT_NEAR(record.height, 10, 1e-9);
}

// The lower left corner (10, 10) plus half of 40 by 20 gives the centre (30, 20), so x runs from
// 10 to 50 and the stored y from -10 to -30.
TEST(GerberShape, LowerLeftLineIsCentredOnItsRectangle) {
    auto layer = ReadGerberText("%AML*22,1,0.04,0.02,0.01,0.01,0*%\n%ADD10L*%\nD10*X0Y0D03*\n");
    GerberShape record = FirstShape(*layer);
    ExpectCorners(record, {10, 50, 50, 10}, {-10, -10, -30, -30});
}

TEST(GerberShape, OutlinePointList) {
    auto layer = ReadGerberText("%AMO*4,1,3,0,0,0.1,0,0.1,0.1,0,0,0*%\n%ADD10O*%\nD10*X0Y0D03*\n");
    GerberShape record = FirstShape(*layer);
    EXPECT_EQ(record.shapeType, ApertureShapeType::kOutline);
    // A fatal check, because the loop below reads through this pointer.
    ASSERT_NE(record.outlinePoints, nullptr);
    EXPECT_EQ(record.outlinePointCount, 4);
    const double expected[] = {0, 0, 100, 0, 100, -100, 0, 0, 0, 0};
    // Ten values are four points plus one further pair, which must be 0, 0 although
    // outlinePointCount does not include it.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(record.outlinePoints[i], expected[i], 1e-9) << i;
    // The points span only 100 dots; 200 is twice their farthest reach from the flash point.
    EXPECT_NEAR(record.width, 200, 1e-9);
    EXPECT_NEAR(record.height, 200, 1e-9);
}

// The macro announces five points after the start but supplies coordinates for two. The record
// then has a null point list, which users of outlinePoints must check for.
TEST(GerberShape, OutlineRunningPastItsParametersIsLeftAlone) {
    auto layer = ReadGerberText("%AMO*4,1,5,0,0,0.1,0,0.1,0.1*%\n%ADD10O*%\nD10*X0Y0D03*\n");
    GerberShape record = FirstShape(*layer);
    EXPECT_EQ(record.outlinePoints, nullptr);
}

// The unit of rotation depends on the shape type: a thermal keeps 45 as degrees, while the
// polygon's 30 degrees become about 0.5236 radians.
TEST(GerberShape, ThermalKeepsDegreesAndPolygonTakesRadians) {
    auto layer = ReadGerberText(
        "%AMT*7,0.1,0.2,0.08,0.06,0.01,45*%\n%AMP*5,1,8,0,0,0.1,30*%\n%ADD10T*%\n%ADD11P*%\n"
        "D10*X0Y0D03*D11*X0Y0D03*\n");
    GerberShape thermal{};
    GerberShape polygon{};
    layer->GetShape(0, &thermal);
    layer->GetShape(1, &polygon);
    EXPECT_EQ(thermal.shapeType, ApertureShapeType::kThermal);
    EXPECT_DOUBLE_EQ(thermal.rotation, 45);
    EXPECT_NEAR(thermal.offsetX, 100, 1e-9);
    EXPECT_NEAR(thermal.offsetY, -200, 1e-9);
    EXPECT_NEAR(thermal.inner1, 60, 1e-9);
    EXPECT_NEAR(thermal.inner2, 10, 1e-9);
    EXPECT_NEAR(thermal.cornerX[0], 10, 1e-9);
    EXPECT_EQ(thermal.vertices, 4);
    EXPECT_EQ(polygon.shapeType, ApertureShapeType::kMacroPolygon);
    EXPECT_NEAR(polygon.rotation, 30 * 3.141592653589793 / 180, 1e-12);
    EXPECT_EQ(polygon.vertices, 8);
    // The macro gives a diameter of 0.1 in, which is 100 dots, so for this shape radius holds the
    // full diameter.
    EXPECT_NEAR(polygon.radius, 100, 1e-9);
}

// One flash yields a record for each of its five primitives, in macro order. Only the first
// carries the D code; the others have -1. Polarity and exposure stay separate: under %LPC clear
// becomes 1 while exposureOff is unchanged.
TEST(GerberShape, MacroFlashRecordsKeepTheFlashPolarityAndTheirExposure) {
    // Exposure off, toggled on, toggled off, on; a thermal has no exposure.
    const std::string macro =
        "%AMC*1,0,0.1,0,0*1,2,0.1,0,0*1,2,0.1,0,0*1,1,0.1,0,0*7,0,0,0.08,0.06,0.01,0*%\n%ADD10C*%\n";
    const uint8_t exposureOff[] = {1, 0, 1, 0, 0};
    const int32_t dCodes[] = {10, -1, -1, -1, -1};
    for (const std::string polarity : {"%LPD*%", "%LPC*%"}) {
        auto layer = ReadGerberText(macro + polarity + "\nD10*X0Y0D03*\n");
        ASSERT_EQ(layer->ShapeCount(), 5) << polarity;
        for (int i = 0; i < 5; ++i) {
            GerberShape record{};
            layer->GetShape(i, &record);
            EXPECT_EQ(record.exposureOff, exposureOff[i]) << polarity << " " << i;
            EXPECT_EQ(record.clear, polarity == "%LPC*%" ? 1 : 0) << polarity << " " << i;
            EXPECT_EQ(record.dCode, dCodes[i]) << polarity << " " << i;
        }
    }
}

// The line is the one in CentreLineCorners with x negated and the corner order kept, so its
// corners run round the other way.
TEST(GerberShape, MirrorXNegatesOffsetsAndCornersAlongX) {
    LayerOptions options;
    options.mirrorFlags = Gerber::kMirrorX;
    auto layer = ReadGerberText(
        "%AMC*1,1,0.1,0.2,0.3*%\n%AML*21,1,0.1,0.02,0,0,90*%\n%ADD10C*%\n%ADD11L*%\nD10*X0Y0D03*D11*X0Y0D03*\n",
        options);
    GerberShape circle{};
    GerberShape line{};
    layer->GetShape(0, &circle);
    layer->GetShape(1, &line);
    EXPECT_NEAR(circle.offsetX, -200, 1e-9);
    EXPECT_NEAR(circle.offsetY, -300, 1e-9);
    ExpectCorners(line, {-10, -10, 10, 10}, {50, -50, -50, 50});
}

}  // namespace
