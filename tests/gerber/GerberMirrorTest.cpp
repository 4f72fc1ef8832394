// A layer read under a construction mirror is the unmirrored layer flipped
// (one bit) or turned by 180 degrees (both bits): its arcs, its raster and
// its shape records.  Rounding to whole dots may differ by a dot at edges.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <fstream>
#include <sstream>
#include <string>

#include "app/gerber/Gerber.h"
#include "app/gerber/GerberShape.h"
#include "tests/gerber/GerberTestSupport.h"
#include "tests/gerber/MirrorCompare.h"

using namespace mivra::test;

namespace {


std::string FixtureText() {
    std::ostringstream text;
    text << std::ifstream(TestDataPath("gerber/mirror.gbx"), std::ios::binary).rdbuf();
    return text.str();
}

// Where the mirror puts a point of the unmirrored layer (dots, y down).
struct Mirror {
    int bits;
    double X(double x) const { return bits & 1 ? -x : x; }
    double Y(double y) const { return bits & 2 ? -y : y; }
};

void ExpectFlippedRaster(const RenderedLayer& plain, const RenderedLayer& mirrored, int bits, const std::string& what) {
    ASSERT_TRUE(mirrored.ok) << what << ": " << mirrored.failure;
    const Comparison c = CompareWithPlainFlipped(plain, mirrored, bits);
    EXPECT_GT(c.oursCopper, 0) << what;
    EXPECT_EQ(c.farFromEdges, 0) << what << ": dots differ away from edges, first at " << c.firstFarX << ","
                                 << c.firstFarY << " of " << c.differing << " differing";
    EXPECT_LE(std::abs(c.oursBox.Width() - c.referenceBox.Width()), 1) << what;
    EXPECT_LE(std::abs(c.oursBox.Height() - c.referenceBox.Height()), 1) << what;
}

TEST(GerberMirror, RasterIsThePlainRasterFlippedOrTurned) {
    const std::string path = TestDataPath("gerber/mirror.gbx").string();
    for (double growth : {0.0, 3.0}) {
        RenderOptions options;
        options.growth = growth;
        const RenderedLayer plain = RenderGerberFile(path, options);
        ASSERT_TRUE(plain.ok) << plain.failure;
        for (int bits = 1; bits <= 3; ++bits) {
            options.mirrorBits = bits;
            ExpectFlippedRaster(plain, RenderGerberFile(path, options), bits,
                                "mirror bits " + std::to_string(bits) + ", growth " + std::to_string(growth));
        }
    }
}

// Arcs of both quadrant modes, mirrored by the construction bits or by the
// file's own %MI: each centre is the plain centre mirrored, each arc keeps
// its radius and sweep.
TEST(GerberMirror, ArcCentresMirrorWithTheirEnds) {
    const std::string arcs =
        "%ADD10C,0.004*%\nD10*\n"
        "G74*\nX2800Y800D02*\nG02X3200Y1200I400J0D01*\nG03X3600Y800I0J400D01*\nG02X3300Y500I300J0D01*\n"
        "G75*\nX-400Y1800D02*\nG03X400Y1800I400J-100D01*\nG02X1000Y2400I300J300D01*\n";
    struct Case {
        const char* name;
        std::string prefix;
        int constructionBits;
        int mirrorBits;  // as a whole
    };
    const Case cases[] = {
        {"mirror X", "", 1, 1},
        {"mirror Y", "", 2, 2},
        {"both mirrors", "", 3, 3},
        {"%MIA1*%", "%MIA1*%\n", 0, 1},
        {"%MIB1*%", "%MIB1*%\n", 0, 2},
        {"%MIA1B1*%", "%MIA1B1*%\n", 0, 3},
        {"mirror X and %MIA1*%", "%MIA1*%\n", 1, 0},
    };
    auto plain = ReadGerberText(InchLayer(arcs));
    const auto plainObjects = Objects(*plain);
    ASSERT_EQ(plainObjects.size(), 5u);
    for (const Case& c : cases) {
        LayerOptions options;
        options.mirrorFlags = c.constructionBits;
        auto layer = ReadGerberText(InchLayer(c.prefix + arcs), options);
        const auto objects = Objects(*layer);
        ASSERT_EQ(objects.size(), plainObjects.size()) << c.name;
        const Mirror mirror{c.mirrorBits};
        for (size_t k = 0; k < objects.size(); ++k) {
            const GerberObject& expected = *plainObjects[k];
            const GerberObject& arc = *objects[k];
            ASSERT_EQ(arc.kind, kObjectArc) << c.name << " arc " << k;
            EXPECT_NEAR(arc.a, mirror.X(expected.a), 1e-6) << c.name << " arc " << k;
            EXPECT_NEAR(arc.b, mirror.Y(expected.b), 1e-6) << c.name << " arc " << k;
            EXPECT_NEAR(arc.radius, expected.radius, 1e-6) << c.name << " arc " << k;
            EXPECT_NEAR(arc.d - arc.c, expected.d - expected.c, 1e-9) << c.name << " arc " << k;
            // The start of the plain arc is an end of the mirrored one.
            const double startX = mirror.X(std::cos(expected.c));
            const double startY = mirror.Y(std::sin(expected.c));
            const double toStart = std::min(std::hypot(std::cos(arc.c) - startX, std::sin(arc.c) - startY),
                                            std::hypot(std::cos(arc.d) - startX, std::sin(arc.d) - startY));
            EXPECT_LT(toStart, 1e-9) << c.name << " arc " << k;
        }
    }
}

// The records describe the shapes as the raster draws them: each one's
// points mirror with the layer, and the middle of every macro circle,
// polygon and line lies on copper in every mirror.
TEST(GerberMirror, ShapeRecordsFlipWithTheLayer) {
    const std::string text = FixtureText();
    auto plain = ReadGerberText(text);
    ASSERT_GT(plain->ShapeCount(), 20);
    const std::string path = TestDataPath("gerber/mirror.gbx").string();
    for (int bits = 0; bits <= 3; ++bits) {
        LayerOptions options;
        options.mirrorFlags = bits;
        auto layer = ReadGerberText(text, options);
        RenderOptions renderOptions;
        renderOptions.mirrorBits = bits;
        const RenderedLayer raster = RenderGerberFile(path, renderOptions);
        ASSERT_TRUE(raster.ok) << raster.failure;
        ASSERT_EQ(layer->ShapeCount(), plain->ShapeCount());
        const Mirror mirror{bits};
        int onCopper = 0;
        for (int i = 0; i < layer->ShapeCount(); ++i) {
            GerberShape expected{};
            GerberShape record{};
            plain->GetShape(i, &expected);
            layer->GetShape(i, &record);
            const std::string what = "bits " + std::to_string(bits) + " record " + std::to_string(i);
            EXPECT_EQ(record.width, expected.width) << what;
            EXPECT_EQ(record.height, expected.height) << what;
            EXPECT_NEAR(record.offsetX, mirror.X(expected.offsetX), 1e-9) << what;
            EXPECT_NEAR(record.offsetY, mirror.Y(expected.offsetY), 1e-9) << what;
            for (int k = 0; k < 4 && record.shapeType == ApertureShapeType::kLine; ++k) {
                EXPECT_NEAR(record.cornerX[k], mirror.X(expected.cornerX[k]), 1e-9) << what;
                EXPECT_NEAR(record.cornerY[k], mirror.Y(expected.cornerY[k]), 1e-9) << what;
            }
            ASSERT_EQ(record.outlinePointCount, expected.outlinePointCount) << what;
            for (int k = 0; record.outlinePoints && k <= record.outlinePointCount; ++k) {
                EXPECT_NEAR(record.outlinePoints[2 * k], mirror.X(expected.outlinePoints[2 * k]), 1e-9) << what;
                EXPECT_NEAR(record.outlinePoints[2 * k + 1], mirror.Y(expected.outlinePoints[2 * k + 1]), 1e-9) << what;
            }
            if (record.shapeType == ApertureShapeType::kPolygon ||
                record.shapeType == ApertureShapeType::kMacroPolygon) {
                // Corners at raster angles k * sector - rotation: the plain
                // record's first corner, mirrored, is one of this record's.
                const double sector = 2 * std::numbers::pi / record.vertices;
                const double cornerX = mirror.X(std::cos(-expected.rotation));
                const double cornerY = mirror.Y(std::sin(-expected.rotation));
                double nearest = 2;
                for (int k = 0; k < record.vertices; ++k)
                    nearest = std::min(nearest, std::hypot(std::cos(k * sector - record.rotation) - cornerX,
                                                           std::sin(k * sector - record.rotation) - cornerY));
                EXPECT_LT(nearest, 1e-9) << what;
            }
            // D19 has a hole in its middle.
            if (record.kind != kObjectFlash || record.clear || record.exposureOff || record.dCode == 19) continue;
            double middleX = record.a + record.offsetX;
            double middleY = record.b + record.offsetY;
            if (record.shapeType == ApertureShapeType::kLine) {
                middleX = record.a + (record.cornerX[0] + record.cornerX[2]) / 2;
                middleY = record.b + (record.cornerY[0] + record.cornerY[2]) / 2;
            } else if (record.shapeType != ApertureShapeType::kMacroCircle &&
                       record.shapeType != ApertureShapeType::kPolygon &&
                       record.shapeType != ApertureShapeType::kMacroPolygon) {
                continue;
            }
            EXPECT_TRUE(raster.Copper(raster.DotX(middleX), raster.DotY(-middleY))) << what;
            ++onCopper;
        }
        EXPECT_GE(onCopper, 12) << bits;
    }
}

}  // namespace
