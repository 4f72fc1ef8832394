// Tool-widened polygons of real layers against the layer's own raster.
//
// With tool 0 the polygons, filled at 1000 dpi, differ from the raster of
// the same layer only within one dot of an edge (the raster draws shapes at
// their nearest whole number of dots, the polygons are exact).  With an
// 8-mil tool the polygons grow by the copper's perimeter times 4 dots
// (Steiner's formula for a disc of radius 4), within 5 % where copper seldom
// comes closer than the tool.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <ostream>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "app/toolpath/ToolpathComputation.h"
#include "tests/support/TestEnvironment.h"
#include "tests/toolpath/LpdRaster.h"

using namespace mivra::test;

namespace {

struct Widened {
    MvVCalcBIB::Paths polygons;
    int arcSources = 0;
};

// The layer read with the tool as growth and widened by it.
bool WidenLayer(const std::string& path, double toolMil, Widened& out, CNCGerber** keep = nullptr) {
    static thread_local std::unique_ptr<CNCGerber> reader;
    reader = std::make_unique<CNCGerber>(path, true, false);
    if (!reader->Parse(1000, toolMil, false, false, 0, false) || !reader->Layer()) return false;
    auto registry = NewArcSourceRegistry();
    auto layer = NewGerberToolLayer(*reader->Layer(), toolMil, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    out.polygons = layer->PolyVector.PolyPaths;
    out.arcSources = registry->Count();
    if (keep) *keep = reader.get();
    return true;
}

struct CorpusLayer {
    const char* path;
    // Whether copper stays apart by more than an 8-mil tool, so that
    // Steiner's formula holds.
    bool sparse;
};

void PrintTo(const CorpusLayer& layer, std::ostream* out) {
    *out << layer.path;
}

class LpdCorpus : public ::testing::TestWithParam<CorpusLayer> {};

TEST_P(LpdCorpus, ToolZeroMatchesRasterWithinADotOfEdges) {
    auto file = CorpusPath(std::string("gerbv/") + GetParam().path);
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    Widened widened;
    CNCGerber* reader = nullptr;
    ASSERT_TRUE(WidenLayer(file->string(), 0, widened, &reader));
    Raster1 raster = reader->Render(false, false);
    ASSERT_FALSE(raster.IsNull()) << reader->failureText;
    const CopperGrid reference = GridFromRendered(raster);
    CopperGrid ours =
        FillPolygons(widened.polygons, reference.width, reference.height, reader->offsetX, reader->offsetY);
    // On a negative image the polygons are what is drawn: the copper is the
    // rest of the image.
    if (!reader->GetRenderOption())
        for (uint8_t& cell : ours.cells) cell = !cell;
    const GridDifference d = CompareNearEdges(ours, reference);
    std::printf("copper %lld / %lld, differing %lld, far %lld\n", static_cast<long long>(ours.Count()),
                static_cast<long long>(reference.Count()), static_cast<long long>(d.differing),
                static_cast<long long>(d.farFromEdges));
    EXPECT_EQ(d.farFromEdges, 0) << "first at " << d.firstFarX << "," << d.firstFarY;
}

TEST_P(LpdCorpus, EightMilToolGrowsByPerimeterTimesRadius) {
    if (!GetParam().sparse) GTEST_SKIP() << "copper closer than the tool: widened shapes merge";
    auto file = CorpusPath(std::string("gerbv/") + GetParam().path);
    if (!file) GTEST_SKIP() << "the corpus (../shared/corpus/gerbv) is not present";
    Widened copper, widened;
    ASSERT_TRUE(WidenLayer(file->string(), 0, copper));
    ASSERT_TRUE(WidenLayer(file->string(), 8, widened));
    const double growth = AreaDots(widened.polygons) - AreaDots(copper.polygons);
    const double expected = PerimeterDots(copper.polygons) * 4;
    std::printf("growth %.0f, perimeter x 4 = %.0f\n", growth, expected);
    EXPECT_NEAR(growth / expected, 1.0, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Layers, LpdCorpus,
                         ::testing::Values(CorpusLayer{"example/polarity/6_vbat.gbr", false},
                                           CorpusLayer{"example/thermal/dsp.GP1", false},
                                           CorpusLayer{"example/am-test/am-test.gbx", true},
                                           CorpusLayer{"example/protel-pnp/SE_SG_IF_V2.GTL", false},
                                           CorpusLayer{"example/eaglecad1/top-cop.gbx", true}),
                         [](const auto& info) {
                             std::string name = info.param.path;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
