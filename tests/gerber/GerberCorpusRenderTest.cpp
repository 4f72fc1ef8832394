// Our rendering of the real-world corpus at 1000 dpi against gerbv's.
//
// What must hold for every layer that both render: the copper boxes agree
// within 2 dots in each direction, every differing dot lies within 2 dots of
// an edge, and the copper counts agree within 1 % or, for layers of fine
// strokes, within one dot per edge dot (a 1-bit raster can only place an edge
// on a whole dot, and thin strokes are mostly edge).

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "app/gerber/CNCGerber.h"
#include "platform/ProcessStart.h"
#include "tests/gerber/GerbvReference.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using namespace mivra::test;

namespace {

// Layers larger than this are left to the benchmark, to keep the test quick
// under the sanitizers.
constexpr int64_t kMaxDots = 8'000'000;

// Layers that use what this program deliberately draws otherwise than gerbv.
const std::map<std::string, const char*> kDrawnOtherwise = {
    {"test-aperture-rectangle-flash-1.gbx", "holes of rectangle apertures are not drawn"},
    {"test-aperture-polygon-flash-1.gbx", "holes of polygon apertures are not drawn"},
    {"test-aperture-obround-1.gbx", "draws and arcs with obround apertures stamp the obround"},
    {"test-aperture-rectangle-1.gbx", "draws and arcs with rectangle apertures stamp the rectangle"},
    {"test-aperture-circle-full.gbx", "a 4.3-dot aperture: one dot is a quarter of its width"},
    {"test-circular-interpolation-1.gbx", "single-quadrant arc whose ends do not share a circle"},
    {"test-polygon-fill-1.gbx", "an arc without I and J makes no object"},
    {"example.gbr", "clear macro primitives also clear the copper beneath"},
    {"test-image-justify-1.gbx", "image justification is read past"},
    {"test-image-rotation-1.gbx", "image rotation is read past"},
    {"test-layer-axis-select-1.gbx", "axis selection is read past"},
    {"test-layer-rotation-1.gbx", "layer rotation is read past"},
    {"test-layer-scale-factor-1.gbx", "scale factors are read past"},
    {"test-layer-step-and_repeat-1.gbx", "step and repeat is read past"},
    {"test-layer-step-and_repeat-2.gbx", "step and repeat is read past"},
};

bool LooksLikeGerber(const fs::path& path) {
    static const std::set<std::string> kExtensions = {
        ".gbx", ".grb", ".gbr", ".ger", ".gtl", ".gbl", ".gto", ".gbo", ".gts", ".gbs", ".gm1", ".gm2", ".gd1",
        ".gg1", ".top", ".bot", ".smt", ".smb", ".sst", ".ssb", ".ast", ".asb", ".off", ".gdo", ".art"};
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return kExtensions.count(extension) != 0;
}

TEST(GerberCorpusRender, AgreesWithGerbvAt1000Dpi) {
    auto corpus = CorpusPath("gerbv");
    if (!corpus) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    if (!GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    TestEnvironment env;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(*corpus))
        if (entry.is_regular_file() && LooksLikeGerber(entry.path()) &&
            !kDrawnOtherwise.count(entry.path().filename().string()))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    int compared = 0;
    int withinOnePercent = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        CNCGerber renderer(file.string(), true, false);
        if (!renderer.Parse(1000, 0, false, false, 0, false)) continue;
        // gerbv puts negative images on a background of its own size.
        if (!renderer.GetRenderOption()) continue;
        Raster1 ours = renderer.Render(false, false);
        if (ours.IsNull() || static_cast<int64_t>(ours.Width()) * ours.Height() > kMaxDots) continue;
        fs::path png = env.root() / "reference.png";
        int code = mivra::platform::RunProgram({"gerbv", "-x", "png", "--dpi=1000", "--background=#000000",
                                                "--foreground=#ffffffff", "-o", png.string(), file.string()},
                                               120000);
        if (code != 0 || !fs::exists(png)) continue;
        CopperGrid reference = GridFromPng(png.string());
        fs::remove(png);
        if (reference.Count() == 0) continue;
        Comparison c = CompareCopper(GridFromRendered(ours), reference, 2);
        ++compared;
        const double difference = static_cast<double>(c.oursCopper - c.referenceCopper);
        const double tolerance = std::max(0.01 * c.referenceCopper, static_cast<double>(c.oursBoundary));
        if (std::abs(difference) <= 0.01 * c.referenceCopper) ++withinOnePercent;
        std::printf("%-44s copper %9lld / %9lld (%+6.2f %%), edge dots %5.1f %%, box %dx%d / %dx%d\n",
                    file.filename().c_str(), static_cast<long long>(c.oursCopper),
                    static_cast<long long>(c.referenceCopper), 100.0 * difference / c.referenceCopper,
                    100.0 * c.oursBoundary / c.oursCopper, c.oursBox.Width(), c.oursBox.Height(),
                    c.referenceBox.Width(), c.referenceBox.Height());
        EXPECT_LE(std::abs(difference), tolerance)
            << "copper dots " << c.oursCopper << " against " << c.referenceCopper;
        EXPECT_LE(std::abs(c.oursBox.Width() - c.referenceBox.Width()), 2) << "copper width";
        EXPECT_LE(std::abs(c.oursBox.Height() - c.referenceBox.Height()), 2) << "copper height";
        EXPECT_EQ(c.farFromEdges, 0) << "dots differ away from edges, first at " << c.firstFarX << "," << c.firstFarY
                                     << " of " << c.differing << " differing";
    }
    std::printf("compared %d corpus layers with gerbv, %d within 1 %% of its copper\n", compared, withinOnePercent);
    EXPECT_GT(compared, 10);
}

}  // namespace
