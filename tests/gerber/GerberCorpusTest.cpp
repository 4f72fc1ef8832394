// The real-world corpus: every file is read without a fault, and each Gerber
// layer that gerbv renders gives a non-empty layer whose artwork extents (the
// objects with the true sizes of their apertures) match gerbv's within one
// dot, and whose own bounding box holds that artwork.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "app/core/Utf8Files.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/CorpusFiles.h"
#include "tests/gerber/GerbvReference.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::CorpusFiles;
using mivra::test::CorpusTestName;
using mivra::test::GerbvBox;
using mivra::test::LooksLikeGerber;

// Files whose extents gerbv finds by rules of its own.  kSkip: a feature
// that the reader reads past changes the image, so only the layer's own box
// is checked.  kContains: gerbv bounds some shapes generously (each line
// primitive of a macro by its half diagonal, a region contour by the
// aperture selected before it), so its box must hold ours.
enum class GerbvRule { kSkip, kContains };
struct GerbvDifference {
    GerbvRule rule;
    const char* reason;
};

const std::map<std::string, GerbvDifference> kGerbvDiffers = {
    {"example/dan/top_sr.gbx", {GerbvRule::kSkip, "step and repeat is read past"}},
    {"test/inputs/test-layer-step-and_repeat-1.gbx", {GerbvRule::kSkip, "step and repeat is read past"}},
    {"test/inputs/test-layer-step-and_repeat-2.gbx", {GerbvRule::kSkip, "step and repeat is read past"}},
    {"test/inputs/test-image-rotation-1.gbx", {GerbvRule::kSkip, "image rotation (%IR) is read past"}},
    {"test/inputs/test-image-justify-1.gbx", {GerbvRule::kSkip, "image justification (%IJ) is read past"}},
    {"test/inputs/test-image-justify-2.gbx", {GerbvRule::kSkip, "image justification (%IJ) is read past"}},
    {"test/inputs/test-layer-rotation-1.gbx", {GerbvRule::kSkip, "layer rotation (%LR) is read past"}},
    {"test/inputs/test-image-offset-1.gbx", {GerbvRule::kSkip, "image offset (%IO) is read past"}},
    {"test/inputs/test-image-offset-2.gbx", {GerbvRule::kSkip, "image offset (%IO) is read past"}},
    {"test/inputs/test-layer-axis-select-1.gbx", {GerbvRule::kSkip, "axis select (%AS) is read past"}},
    {"test/inputs/test-include-file-1.gbx", {GerbvRule::kSkip, "include files (%IF) are read past"}},
    {"test/inputs/test-layer-scale-factor-1.gbx", {GerbvRule::kSkip, "gerbv scales the apertures by %SF as well"}},
    {"test/inputs/test-circular-interpolation-1.gbx",
     {GerbvRule::kSkip, "an arc whose offsets do not fit its end points finds another centre"}},
    {"example/amacro-ref/1.grb", {GerbvRule::kContains, "macro line primitives"}},
    {"example/amacro-ref/stp0.grb", {GerbvRule::kContains, "macro line primitives"}},
    {"example/amacro-ref/full-ex.grb", {GerbvRule::kContains, "macro line primitives"}},
    {"example/amacro-ref/limit-ex.grb", {GerbvRule::kContains, "macro line primitives"}},
    {"example/amacro-ref/jj1.grb", {GerbvRule::kContains, "macro line primitives"}},
    {"example/exposure/example.grb", {GerbvRule::kContains, "macro line primitives"}},
    {"test/inputs/test-aperture-macro-line21-rotation.gbx", {GerbvRule::kContains, "macro line primitives"}},
    {"example/hellboard/hellboard.back.gbr", {GerbvRule::kContains, "region contours widened by an aperture"}},
    {"example/hellboard/hellboard.front.gbr", {GerbvRule::kContains, "region contours widened by an aperture"}},
    {"example/hellboard/hellboard.group1.gbr", {GerbvRule::kContains, "region contours widened by an aperture"}},
    {"example/hellboard/hellboard.group2.gbr", {GerbvRule::kContains, "region contours widened by an aperture"}},
};

struct Box {
    double minX = 1e300;
    double maxX = -1e300;
    double minY = 1e300;
    double maxY = -1e300;

    void Take(double x, double y, double halfX = 0, double halfY = 0) {
        minX = std::min(minX, x - halfX);
        maxX = std::max(maxX, x + halfX);
        minY = std::min(minY, y - halfY);
        maxY = std::max(maxY, y + halfY);
    }
    bool Empty() const { return maxX < minX; }
};

// The extents of what the layer draws, with each aperture at its true size,
// in layer dots (y down).  Clear objects and region apertures are left out,
// as gerbv leaves them out.
Box ArtworkBox(const Gerber& layer) {
    Box box;
    int index = 0;
    for (const GerberObject* object = layer.objectHead; object; object = object->next, ++index) {
        GerberShape shape{};
        layer.GetShape(index, &shape);
        if (object->clear) continue;
        // The shape's footprint relative to a point of the object.
        Box footprint;
        const bool region = object->regionState != kOutsideRegion;
        if (region || !object->aperture) {
            footprint.Take(0, 0);
        } else {
            switch (shape.shapeType) {
                case ApertureShapeType::kLine:
                    for (int i = 0; i < 4; ++i) footprint.Take(shape.cornerX[i], shape.cornerY[i]);
                    break;
                case ApertureShapeType::kOutline:
                    for (int i = 0; i <= shape.outlinePointCount && shape.outlinePoints; ++i) {
                        footprint.Take(shape.outlinePoints[2 * i], shape.outlinePoints[2 * i + 1]);
                    }
                    break;
                case ApertureShapeType::kMoire:
                    footprint.Take(shape.offsetX, shape.offsetY, std::max(shape.width, shape.cornerY[0]) / 2,
                                   std::max(shape.width, shape.cornerY[0]) / 2);
                    break;
                case ApertureShapeType::kUnknown:
                    footprint.Take(0, 0);
                    break;
                case ApertureShapeType::kNoAperture:
                case ApertureShapeType::kCircle:
                case ApertureShapeType::kObround:
                case ApertureShapeType::kMacroCircle:
                case ApertureShapeType::kRectangle:
                case ApertureShapeType::kThermal:
                case ApertureShapeType::kPolygon:
                case ApertureShapeType::kMacroPolygon:
                    footprint.Take(shape.offsetX, shape.offsetY, shape.width / 2, shape.height / 2);
                    break;
            }
        }
        auto takePoint = [&](double x, double y) {
            box.Take(x + footprint.minX, y + footprint.minY);
            box.Take(x + footprint.maxX, y + footprint.maxY);
        };
        if (object->kind == kObjectArc) {
            // The arc's end points and every quarter-turn point it passes.
            takePoint(object->a + object->radius * std::cos(object->c),
                      object->b + object->radius * std::sin(object->c));
            takePoint(object->a + object->radius * std::cos(object->d),
                      object->b + object->radius * std::sin(object->d));
            for (double quarter = std::ceil(object->c / (std::numbers::pi / 2)) * (std::numbers::pi / 2);
                 quarter < object->d; quarter += std::numbers::pi / 2) {
                takePoint(object->a + object->radius * std::cos(quarter),
                          object->b + object->radius * std::sin(quarter));
            }
        } else {
            takePoint(object->a, object->b);
            takePoint(object->c, object->d);
        }
    }
    return box;
}

class GerberCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(GerberCorpus, ReadsWithoutFaultAndMatchesGerbv) {
    auto root = mivra::test::CorpusPath("gerbv");
    if (!root) GTEST_SKIP() << "corpus gerbv not present";
    const std::filesystem::path path = *root / GetParam();
    std::FILE* file = Utf8FOpen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr) << path;
    Gerber layer(file, 1000.0, 0.0, false, false, false, 0, false);
    std::fclose(file);
    if (!LooksLikeGerber(path)) return;

    Box artwork = ArtworkBox(layer);
    if (!layer.failed) {
        ASSERT_GT(layer.ObjectCount(), 0);
        ASSERT_FALSE(artwork.Empty());
        // The layer's own box, built from each aperture's reported extent,
        // holds the artwork (up to the half dot its whole-dot sizes round).
        EXPECT_LE(layer.minX, artwork.minX + 0.5) << path;
        EXPECT_LE(layer.minY, artwork.minY + 0.5) << path;
        EXPECT_GE(layer.maxX, artwork.maxX - 0.5) << path;
        EXPECT_GE(layer.maxY, artwork.maxY - 0.5) << path;
    }

    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    mivra::test::TestEnvironment environment;
    auto differs = kGerbvDiffers.find(GetParam());
    bool skip = differs != kGerbvDiffers.end() && differs->second.rule == GerbvRule::kSkip;
    if (!mivra::test::GerbvRendersSomething(path, environment.root())) return;
    if (skip) GTEST_SKIP() << "gerbv's image differs: " << differs->second.reason;
    ASSERT_FALSE(layer.failed) << path << ": gerbv renders it, the reader found " << layer.errorText;
    GerbvBox ours{artwork.minX, -artwork.maxY, artwork.maxX, -artwork.minY};
    auto gerbv = mivra::test::GerbvExtents(path, ours, environment.root());
    ASSERT_TRUE(gerbv.has_value()) << path;
    // gerbv's edges are measured to 0.1 dot.
    constexpr double kTolerance = 1.0 + 0.1;
    if (differs != kGerbvDiffers.end()) {
        EXPECT_GE(ours.left, gerbv->left - kTolerance) << path << ": " << differs->second.reason;
        EXPECT_GE(ours.bottom, gerbv->bottom - kTolerance) << path << ": " << differs->second.reason;
        EXPECT_LE(ours.right, gerbv->right + kTolerance) << path << ": " << differs->second.reason;
        EXPECT_LE(ours.top, gerbv->top + kTolerance) << path << ": " << differs->second.reason;
        return;
    }
    EXPECT_NEAR(ours.left, gerbv->left, kTolerance) << path;
    EXPECT_NEAR(ours.bottom, gerbv->bottom, kTolerance) << path;
    EXPECT_NEAR(ours.right, gerbv->right, kTolerance) << path;
    EXPECT_NEAR(ours.top, gerbv->top, kTolerance) << path;
}

INSTANTIATE_TEST_SUITE_P(Files, GerberCorpus, ::testing::ValuesIn(CorpusFiles()), CorpusTestName);

}  // namespace
