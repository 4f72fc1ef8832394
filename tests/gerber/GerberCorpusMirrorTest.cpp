// Every layer of the real-world corpus read under each construction mirror
// is its unmirrored render flipped (one bit) or turned (both bits), apart
// from dots within one dot of an edge.  Drawn at a moderate resolution, and
// coarser still for layers so large that four renders would be slow.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/CorpusFiles.h"
#include "tests/gerber/MirrorCompare.h"

using namespace mivra::test;

namespace {

constexpr double kDpi = 200;
// Dots of one render at most; larger layers are drawn coarser.
constexpr double kMostDots = 2e6;

class GerberCorpusMirror : public ::testing::TestWithParam<std::string> {};

TEST_P(GerberCorpusMirror, MirroredLayersAreThePlainLayerFlipped) {
    auto root = CorpusPath("gerbv");
    if (!root) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    const std::string file = (*root / GetParam()).string();
    CNCGerber probe(file, true, false);
    if (!probe.Parse(kDpi, 0, false, false, 0, false)) GTEST_SKIP() << "not a layer: " << probe.failureText;
    if (!probe.GetRenderOption()) GTEST_SKIP() << "a negative image: the padding around it is copper";
    const Gerber& parsed = *probe.Layer();
    const double dots = std::max(parsed.maxX - parsed.minX, 1.0) * std::max(parsed.maxY - parsed.minY, 1.0);
    RenderOptions options;
    options.dpi = dots > kMostDots ? std::max(25.0, std::floor(kDpi * std::sqrt(kMostDots / dots))) : kDpi;
    const RenderedLayer plain = RenderGerberFile(file, options);
    if (!plain.ok) GTEST_SKIP() << "not drawn: " << plain.failure;
    const CopperGrid unmirrored = GridFromRendered(plain.raster);
    for (int bits = 1; bits <= 3; ++bits) {
        options.mirrorBits = bits;
        const RenderedLayer mirrored = RenderGerberFile(file, options);
        ASSERT_TRUE(mirrored.ok) << "mirror bits " << bits << ": " << mirrored.failure;
        const Comparison c = CompareWithPlainFlipped(plain, unmirrored, mirrored, bits);
        EXPECT_EQ(c.farFromEdges, 0) << "mirror bits " << bits << " at " << options.dpi
                                     << " dpi: dots differ away from edges, first at " << c.firstFarX << ","
                                     << c.firstFarY << " of " << c.differing << " differing";
    }
}

INSTANTIATE_TEST_SUITE_P(Layers, GerberCorpusMirror, ::testing::ValuesIn(CorpusGerberFiles()), CorpusTestName);

}  // namespace
