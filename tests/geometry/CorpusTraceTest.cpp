#include <gtest/gtest.h>

#include <set>

#include "tests/geometry/GerbvRaster.h"
#include "tests/geometry/RasterArt.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A real copper layer rasterised at the board resolution: every copper pixel
// with background to its left, right, top or bottom lies on a chain, and
// every chain point is a copper pixel next to background.
TEST(CorpusTrace, EveryCopperEdgePixelIsOnAChain) {
    // MIVRA_TRACE_LAYER names another corpus layer to check by hand.
    const char* layerName = std::getenv("MIVRA_TRACE_LAYER");
    auto gerber = mivra::test::CorpusPath(layerName ? layerName : "gerbv/example/dan/top.gbx");
    if (!gerber) GTEST_SKIP() << "corpus not present";
    if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv not installed (scripts/install-deps.sh --test)";
    mivra::test::TestEnvironment environment;
    Raster1 copper = mivra::test::RasterFromGerbv(*gerber, environment.root(), 1000, 4);
    ASSERT_FALSE(copper.IsNull()) << "gerbv gave no picture";
    const Raster1 original = copper.Clone();
    auto layer = mivra::test::TracedLayer(std::move(copper));
    const Raster1& traced = layer->RasterBits;  // after the clean-up pass

    std::vector<uint8_t> onChain(static_cast<size_t>(traced.Width()) * traced.Height(), 0);
    int64_t points = 0;
    for (int i = 0; i < layer->ChainList->Count(); ++i) {
        ChainRecord chain;
        layer->ChainList->GetAt(i, &chain);
        for (int k = 0; k < chain.count; ++k) {
            onChain[static_cast<size_t>(chain.points[k].y) * traced.Width() + chain.points[k].x] = 1;
            ++points;
        }
    }
    auto ink = [&](int x, int y) { return !traced.Pixel(x, y); };
    int64_t edgePixels = 0, missed = 0, offEdge = 0;
    for (int y = 1; y + 1 < traced.Height(); ++y) {
        for (int x = 1; x + 1 < traced.Width(); ++x) {
            const bool edge = ink(x, y) && (!ink(x - 1, y) || !ink(x + 1, y) || !ink(x, y - 1) || !ink(x, y + 1));
            const bool chained = onChain[static_cast<size_t>(y) * traced.Width() + x];
            edgePixels += edge;
            if (edge && !chained && ++missed <= 5) ADD_FAILURE() << "edge pixel off every chain at " << x << "," << y;
            if (chained && (!ink(x, y) || (ink(x - 1, y - 1) && ink(x, y - 1) && ink(x + 1, y - 1) && ink(x - 1, y) &&
                                           ink(x + 1, y) && ink(x - 1, y + 1) && ink(x, y + 1) && ink(x + 1, y + 1)))) {
                ++offEdge;
            }
        }
    }
    EXPECT_GT(edgePixels, 10000);
    EXPECT_EQ(missed, 0) << "of " << edgePixels << " edge pixels";
    EXPECT_EQ(offEdge, 0);
    RecordProperty("chain points", std::to_string(points));
}

}  // namespace
