// Our rendering of the real-world corpus at 1000 dpi against gerbv's.
//
// What must hold for every layer that both render: the copper boxes agree
// within 2 dots in each direction, every differing dot lies within 2 dots of
// an edge, and the copper counts agree within 1 %.
//
// gerbv rounds some shapes to whole dots by rules of its own: a rectangle
// aperture always covers an even number of dots across, and thin slanted
// strokes come out narrower.  This program draws each shape at the whole
// number of dots nearest to its size.  Where the counts differ by more than
// 1 %, two further looks decide, each of which a shape drawn wrongly would
// fail: gerbv draws the layer with its rectangle apertures given as the same
// rectangles in aperture macros (which it does not round), and where that
// still differs, both draw the layer at a finer resolution, where a dot of
// rounding weighs less; either must agree within 1 %.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "app/gerber/CNCGerber.h"
#include "tests/gerber/CorpusFiles.h"
#include "tests/gerber/GerbvReference.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace mivra::test;

namespace {

constexpr double kAgreement = 0.01;
// gerbv cannot write a picture of more than 32,767 dots a side; this keeps
// its picture, border included, below that.
constexpr double kLargestGerbvSideDots = 29000;
// The finer look stays within this many dots, to keep memory and time in
// bounds.
constexpr double kLargestFineDots = 128e6;

// Layers that use what this program deliberately reads or draws otherwise
// than gerbv.
const std::map<std::string, const char*> kDrawnOtherwise = {
    {"test/inputs/test-aperture-polygon-flash-1.gbx", "a polygon's hole is not turned with it"},
    {"test/inputs/test-aperture-circle-full.gbx",
     "gerbv draws this thin ring 1.3 % short of its area at any "
     "resolution"},
    {"test/inputs/test-aperture-obround-1.gbx", "draws and arcs with obround apertures stamp the obround"},
    {"test/inputs/test-aperture-rectangle-1.gbx", "draws and arcs with rectangle apertures stamp the rectangle"},
    {"test/inputs/test-circular-interpolation-1.gbx", "single-quadrant arc whose ends do not share a circle"},
    {"test/inputs/test-polygon-fill-1.gbx", "an arc without I and J makes no object"},
    {"test/inputs/test-image-justify-1.gbx", "image justification is read past"},
    {"test/inputs/test-image-rotation-1.gbx", "image rotation is read past"},
    {"test/inputs/test-layer-axis-select-1.gbx", "axis selection is read past"},
    {"test/inputs/test-layer-rotation-1.gbx", "layer rotation is read past"},
    {"test/inputs/test-layer-scale-factor-1.gbx", "scale factors are read past"},
    {"test/inputs/test-layer-knockout-1.gbx", "knock-out is read past"},
    {"test/inputs/test-layer-knockout-2.gbx", "knock-out is read past"},
    {"test/inputs/test-layer-step-and_repeat-1.gbx", "step and repeat is read past"},
    {"test/inputs/test-layer-step-and_repeat-2.gbx", "step and repeat is read past"},
    {"example/dan/top_sr.gbx", "step and repeat is read past"},
};

// The layer's text with every plain rectangle aperture (no hole) defined as
// the same rectangle in an aperture macro of its own.
std::string RectanglesAsMacros(const std::string& text) {
    static const std::regex kRectangle(R"(%ADD(\d+)R,([0-9.]+)X([0-9.]+)\*%)");
    return std::regex_replace(text, kRectangle, "%AMMVRECTANGLE$1*21,1,$2,$3,0,0,0*%%ADD$1MVRECTANGLE$1*%");
}

// Layers where gerbv draws a few dots away from any edge of ours, and why.
struct FarDots {
    int64_t count;
    const char* reason;
};
const std::map<std::string, FarDots> kGerbvFarDots = {
    {"example/am-test/am-test.gbx",
     {2,
      "gerbv draws one end of the moire's cross hair 5 dots past the ring, but not "
      "where the same moire is flashed alone"}},
};

double Difference(int64_t ours, int64_t reference) {
    return static_cast<double>(ours - reference) / static_cast<double>(reference);
}

class GerberCorpusRender : public ::testing::TestWithParam<std::string> {};

TEST_P(GerberCorpusRender, AgreesWithGerbvAt1000Dpi) {
    auto root = CorpusPath("gerbv");
    if (!root) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    if (!GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    auto otherwise = kDrawnOtherwise.find(GetParam());
    if (otherwise != kDrawnOtherwise.end()) GTEST_SKIP() << "drawn otherwise than gerbv: " << otherwise->second;
    const fs::path file = *root / GetParam();
    TestEnvironment env;
    const fs::path picture = env.root() / "reference.png";

    CNCGerber renderer(file.string(), true, false);
    if (!renderer.Parse(1000, 0, false, false, 0, false)) GTEST_SKIP() << "not a layer: " << renderer.failureText;
    if (!renderer.GetRenderOption()) GTEST_SKIP() << "a negative image: gerbv puts it on a background of its own size";
    Raster1 ours = renderer.Render(false, false);
    ASSERT_FALSE(ours.IsNull()) << renderer.failureText;
    if (!GerbvPicture(file, 1000, picture)) GTEST_SKIP() << "gerbv does not render it";
    CopperGrid reference = GridFromPng(picture.string());
    fs::remove(picture);
    ASSERT_GT(reference.width, 0) << "gerbv's picture cannot be read";
    if (reference.Count() == 0) GTEST_SKIP() << "gerbv draws nothing of it";

    Comparison c = CompareCopper(GridFromRendered(ours), reference, 2);
    const double difference = Difference(c.oursCopper, c.referenceCopper);
    std::printf("copper %lld / %lld (%+.2f %%), edge dots %.1f %%, box %dx%d / %dx%d\n",
                static_cast<long long>(c.oursCopper), static_cast<long long>(c.referenceCopper), 100 * difference,
                100.0 * c.oursBoundary / std::max<int64_t>(c.oursCopper, 1), c.oursBox.Width(), c.oursBox.Height(),
                c.referenceBox.Width(), c.referenceBox.Height());
    EXPECT_LE(std::abs(c.oursBox.Width() - c.referenceBox.Width()), 2) << "copper width";
    EXPECT_LE(std::abs(c.oursBox.Height() - c.referenceBox.Height()), 2) << "copper height";
    auto farDots = kGerbvFarDots.find(GetParam());
    const int64_t farAllowed = farDots == kGerbvFarDots.end() ? 0 : farDots->second.count;
    EXPECT_LE(c.farFromEdges, farAllowed) << "dots differ away from edges, first at " << c.firstFarX << ","
                                          << c.firstFarY << " of " << c.differing << " differing";
    if (std::abs(difference) <= kAgreement) return;

    // gerbv with its rectangle apertures given as macros.
    std::ostringstream original;
    original << std::ifstream(file, std::ios::binary).rdbuf();
    const std::string rewritten = RectanglesAsMacros(original.str());
    if (rewritten != original.str()) {
        const fs::path copy = env.root() / ("macros-" + file.filename().string());
        std::ofstream(copy, std::ios::binary) << rewritten;
        ASSERT_TRUE(GerbvPicture(copy, 1000, picture));
        const double macroDifference = Difference(c.oursCopper, CopperInPng(picture.string()));
        std::printf("rectangles as macros: %+.2f %%\n", 100 * macroDifference);
        if (std::abs(macroDifference) <= kAgreement) return;
    }

    // Both at a finer resolution.
    const double side = std::max(ours.Width(), ours.Height());
    const double dots = static_cast<double>(ours.Width()) * ours.Height();
    const int factor = std::min(
        {4, static_cast<int>(kLargestGerbvSideDots / side), static_cast<int>(std::sqrt(kLargestFineDots / dots))});
    ASSERT_GE(factor, 2) << "copper differs by " << 100 * difference << " % and the layer is too large to look closer";
    const int dpi = 1000 * factor;
    CNCGerber fine(file.string(), true, false);
    ASSERT_TRUE(fine.Parse(dpi, 0, false, false, 0, false));
    ASSERT_FALSE(fine.Render(false, false).IsNull()) << fine.failureText;
    ASSERT_TRUE(GerbvPicture(file, dpi, picture));
    const int64_t fineReference = CopperInPng(picture.string());
    ASSERT_GT(fineReference, 0);
    const double fineDifference = Difference(fine.copperDots, fineReference);
    std::printf("at %d dpi: copper %lld / %lld (%+.2f %%)\n", dpi, static_cast<long long>(fine.copperDots),
                static_cast<long long>(fineReference), 100 * fineDifference);
    EXPECT_LE(std::abs(fineDifference), kAgreement) << "copper differs by " << 100 * difference << " % at 1000 dpi and "
                                                    << 100 * fineDifference << " % at " << dpi << " dpi";
}

INSTANTIATE_TEST_SUITE_P(Layers, GerberCorpusRender, ::testing::ValuesIn(CorpusGerberFiles()), CorpusTestName);

}  // namespace
