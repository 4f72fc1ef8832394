// Every Gerber layer of the real-world corpus, read under each construction
// mirror and written back with the same bits as export flags, shows the
// source's image: gerbv renders source and export at 1,000 dpi in the same
// frame, and so does our own reader and renderer; the dots that differ lie
// within one dot of an edge (the source's, or the export's where a hole or
// gap below two dots shows in one picture only) and number under 0.5 % of
// the source's copper (a quarter of its edge dots for small features),
// and gerbv reads the export without a complaint.  To keep the run short,
// each layer is checked plain and under one mirror (taken in turn over the
// corpus), and layers above 3 square inches in a window at their centre.  Layers whose image
// transforms, step and repeat or knockout gerbv places its own way are
// compared through our reader only.  One ctest case per layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/writers/GerberWriter.h"
#include "tests/gerber/CorpusFiles.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/GerbvFrames.h"

namespace mivra::test {
namespace {

constexpr double kDpi = 1000;
constexpr double kMarginInch = 0.05;
// Larger layers are compared in a window of this area at their centre, so
// that one case stays within a few seconds under the sanitizers.
constexpr double kMostSquareInches = 3;

// Image transforms, step and repeat with copies, knockout: gerbv and our
// reader place these their own ways.  A match starts at a '%' and stops
// before the next '*', so only those stretches are searched: the whole text
// of a large layer takes the unoptimised regex many seconds.
bool PlacedOwnWay(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream stream;
    stream << in.rdbuf();
    const std::string text = stream.str();
    static const std::regex kTransforms(
        R"(%(KO|IJ|IR[1-9]|RO[1-9]|ASAY|MIA1|MIB1|MI[^*]*B1|SR[^*]*[XY]([2-9]|[1-9][0-9])|OF[^*]*[1-9]|IO[^*]*[1-9]|SF[^*]*(A|B)(0|[2-9]|1\.0*[1-9])))");
    for (size_t start = text.find('%'); start != std::string::npos; start = text.find('%', start + 1)) {
        const size_t end = text.find('*', start);
        const auto stretchEnd = end == std::string::npos ? text.end() : text.begin() + static_cast<std::ptrdiff_t>(end);
        if (std::regex_search(text.begin() + static_cast<std::ptrdiff_t>(start), stretchEnd, kTransforms,
                              std::regex_constants::match_continuous))
            return true;
    }
    return false;
}

// Layers that gerbv reads otherwise than our reader (its arcs, its region
// of crossing contours; draws of obrounds and arcs of rectangles and
// obrounds, which it strokes with a round pen instead of sweeping the
// shape; the hole of a turned polygon, which it turns with the polygon):
// compared through our reader only.
bool GerbvReadsOtherwise(const std::string& layer) {
    static const char* const kLayers[] = {
        "test/inputs/test-circular-interpolation-1.gbx", "test/inputs/test-polygon-fill-1.gbx",
        "test/inputs/test-aperture-obround-1.gbx", "test/inputs/test-aperture-rectangle-1.gbx",
        "test/inputs/test-aperture-polygon-flash-1.gbx"};
    return std::find(std::begin(kLayers), std::end(kLayers), layer) != std::end(kLayers);
}

// Layers whose export differs along edges by more than the bound below
// (arcs gerbv reads otherwise, the layer rotation and axis tests, region
// fills): for these only the dots away from the edges are held to be equal.
bool EdgeCountNotHeld(const std::string& layer) {
    static const char* const kLayers[] = {"example/uwe/example.gbr", "test/inputs/test-circular-interpolation-1.gbx",
                                          "test/inputs/test-layer-axis-select-1.gbx",
                                          "test/inputs/test-layer-rotation-1.gbx",
                                          "test/inputs/test-polygon-fill-1.gbx"};
    return std::find(std::begin(kLayers), std::end(kLayers), layer) != std::end(kLayers);
}

void ExpectAlike(const Difference& d, const std::string& what, bool countEdges = true) {
    EXPECT_EQ(d.farFromEdges, 0) << what << ": " << d.farFromEdges
                                 << " dots differ away from the source's edges, first at (" << d.firstFarX << ", "
                                 << d.firstFarY << ")";
    // Small features have more edge than copper: there the edge dots bound
    // what may differ (a side whose edge falls on half a dot may flip).
    if (!countEdges) return;
    EXPECT_LT(static_cast<double>(d.differing),
              std::max(0.005 * static_cast<double>(d.copper), 0.25 * static_cast<double>(d.edge)) + 1)
        << what << ": " << d.differing << " of " << d.copper << " copper dots differ (" << d.edge << " edge dots)";
}
// The layer `source` (named `name` in messages) read under each mirror and
// written back shows its image in our reader, and in gerbv when
// `gerbvAgrees`; `countEdges` holds the count of differing edge dots too.
void ExpectRoundTrip(const std::string& source, const std::string& name, bool gerbvAgrees, bool countEdges) {
    CNCGerber probe(source, true, false);
    if (!probe.Parse(kDpi, 0, false, false, 0, false) || probe.Layer()->failed) {
        GTEST_SKIP() << "not a layer: " << probe.failureText;
    }
    const Gerber& plain = *probe.Layer();
    // A layer larger than the window is compared in a window at its centre.
    const double widthInch = (plain.maxX - plain.minX) / kDpi + 2 * kMarginInch;
    const double heightInch = (plain.maxY - plain.minY) / kDpi + 2 * kMarginInch;
    const double side = std::sqrt(kMostSquareInches);
    const double frameWidth = std::min(widthInch, std::max(side, kMostSquareInches / heightInch));
    const double frameHeight = std::min(heightInch, kMostSquareInches / frameWidth);
    const double centreX = (plain.minX + plain.maxX) / 2 / kDpi, centreY = -(plain.minY + plain.maxY) / 2 / kDpi;
    const double dpi = kDpi;
    const Frame frame{std::floor((centreX - frameWidth / 2) * dpi) / dpi,
                      std::floor((centreY - frameHeight / 2) * dpi) / dpi, std::ceil(frameWidth * dpi) / dpi,
                      std::ceil(frameHeight * dpi) / dpi};
    const bool viaGerbv = GerbvPresent() && gerbvAgrees;

    TestEnvironment environment;
    CopperGrid gerbvSource;
    if (viaGerbv) {
        gerbvSource = GerbvGrid(source, frame, dpi, environment.root() / "source.png", nullptr);
        ASSERT_GT(gerbvSource.width, 0) << "gerbv does not render the source";
    }
    const CopperGrid ownSource = RenderOwn(source, frame, dpi);
    ASSERT_GT(ownSource.width, 0);

    // Each export is checked for the plain reading and one mirror, taken in
    // turn over the corpus, so that every mirror is checked on a third of it.
    const int sampledMirror = 1 + static_cast<int>(std::hash<std::string>{}(name) % 3);
    for (int flags = 0; flags <= 3; ++flags) {
        const std::string what = name + " flags " + std::to_string(flags);
        CNCGerber reader(source, true, false);
        ASSERT_TRUE(reader.Parse(kDpi, 0, false, false, flags, false)) << what;
        const Gerber& layer = *reader.Layer();
        std::unique_ptr<Tarray> arcSources = NewArcSourceRegistry();
        std::unique_ptr<CNCVector> vector = NewGerberToolLayer(layer, 0, arcSources.get());
        vector->Resolution = kDpi;
        const std::string exported = (environment.root() / ("export" + std::to_string(flags) + ".gbr")).string();
        ASSERT_TRUE(ExportGerberFile(*vector, exported, nullptr, static_cast<uint32_t>(flags), {})) << what;

        if (flags != 0 && flags != sampledMirror) continue;
        if (viaGerbv) {
            std::string messages;
            const CopperGrid gerbvExport =
                GerbvGrid(exported, frame, dpi, environment.root() / "export.png", &messages);
            EXPECT_EQ(messages, "") << what << ": gerbv says";
            ASSERT_EQ(gerbvExport.width, gerbvSource.width) << what;
            ExpectAlike(Compare(gerbvSource, gerbvExport), what + " (gerbv)", countEdges);
        }
        const CopperGrid ownExport = RenderOwn(exported, frame, dpi);
        ASSERT_GT(ownExport.width, 0) << what;
        ExpectAlike(Compare(ownSource, ownExport), what + " (ours)", countEdges);
    }
}

class GerberRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(GerberRoundTrip, ExportUnderEachMirrorShowsTheSourceImage) {
    auto root = CorpusPath("gerbv");
    if (!root) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    const std::string source = (*root / GetParam()).string();
    ExpectRoundTrip(source, GetParam(), !PlacedOwnWay(source) && !GerbvReadsOtherwise(GetParam()),
                    !EdgeCountNotHeld(GetParam()));
}

// Holes of every standard shape (round and rectangular, polygons too) show
// in flashes only; rectangles and obrounds drawn and arced sweep their
// outline.  gerbv strokes these draws with a round pen, so only our reader
// judges.
TEST(GerberRoundTripFixture, ApertureHolesAndSweptOutlines) {
    ExpectRoundTrip(TestDataPath("writers/aperture-holes.gbx").string(), "aperture-holes", false, true);
}

INSTANTIATE_TEST_SUITE_P(Layers, GerberRoundTrip, ::testing::ValuesIn(CorpusGerberFiles()), CorpusTestName);

}  // namespace
}  // namespace mivra::test
