// The photoplot stamping of a tool-path layer: footprint sizes, the shift
// between rasters, and the cleared dots against a stamp of the footprint's
// spans done dot by dot.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/PhotoplotStamping.h"
#include "app/geometry/TBitmapDraw.h"

namespace {

TEST(PhotoplotStamping, FootprintAndShift) {
    EXPECT_EQ(PhotoplotFootprintSize(10.4), 7);
    EXPECT_EQ(PhotoplotFootprintSize(4.4), 2);
    EXPECT_EQ(PhotoplotFootprintSize(0), 2);
    EXPECT_EQ(PhotoplotFootprintSize(-5), 2);
    EXPECT_EQ(PhotoplotShift(-3.5), 4);
    EXPECT_EQ(PhotoplotShift(2.2), -2);
    EXPECT_EQ(PhotoplotShift(0.5), 0);
}

// A layer of w x h set dots (background) with the chains given.
std::unique_ptr<CNCVector> LayerWithChains(int w, int h, const std::vector<std::vector<ChainPoint>>& chains,
                                           std::vector<std::vector<ChainPoint>>& storage) {
    auto layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, "t", nullptr, 0, 0, 0, 0);
    Raster1 raster;
    EXPECT_TRUE(raster.Create(w, h, (w + 31) / 32 * 4));
    raster.Fill(true);
    EXPECT_TRUE(layer->AttachRaster(std::move(raster)));
    if (!layer->ChainList) layer->ChainList = new Tarray(sizeof(ChainRecord), 1, 16);
    storage = chains;
    for (size_t i = 0; i < storage.size(); ++i) {
        ChainRecord record{};
        record.count = static_cast<int32_t>(storage[i].size());
        record.points = storage[i].data();
        layer->ChainList->Put(&record, i + 1);
    }
    return layer;
}

TEST(PhotoplotStamping, ClearsExactlyTheFootprintsAlongTheChains) {
    std::mt19937 random(7);
    std::vector<std::vector<ChainPoint>> chains(3);
    for (auto& chain : chains)
        for (int k = 0; k < 40; ++k)
            chain.push_back({static_cast<int32_t>(random() % 140) - 10, static_cast<int32_t>(random() % 100) - 10});
    std::vector<std::vector<ChainPoint>> storage;
    auto source = LayerWithChains(128, 90, chains, storage);
    auto layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, "t", nullptr, 0, 0, 0, 0);
    Raster1 raster;
    ASSERT_TRUE(raster.Create(128, 90, 16));
    raster.Fill(true);
    ASSERT_TRUE(layer->AttachRaster(std::move(raster)));
    // This layer's raster lies (-3.5, 2.2) dots from the source's: points shift by (4, -2).
    layer->OriginX = source->OriginX - 3.5;
    layer->OriginY = source->OriginY + 2.2;
    PhotoplotStampWidths() = {10.4, 0};
    ASSERT_TRUE(RenderPhotoplotBitmap(*layer, source.get(), 0));

    // Dot by dot: the footprint's spans (size 7) at each shifted point,
    // never the outermost row or column.
    Raster1 spansOf;
    ASSERT_TRUE(spansOf.Create(32, 32, 4));
    TBitmapDraw footprint(spansOf);
    ASSERT_TRUE(footprint.SetToolSize(7));
    std::vector<uint8_t> cleared(128 * 90, 0);
    for (const auto& chain : chains)
        for (const ChainPoint& p : chain)
            for (const FootprintSpan& span : footprint.Spans()) {
                const int y = p.y - 2 + span.dy;
                if (y < 1 || y > 88) continue;
                for (int x = std::max(1, p.x + 4 - span.halfWidth); x <= std::min(126, p.x + 4 + span.halfWidth); ++x)
                    cleared[y * 128 + x] = 1;
            }
    int wrong = 0, clearedCount = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 128; ++x) {
            clearedCount += cleared[y * 128 + x];
            if (layer->RasterBits.Pixel(x, y) == (cleared[y * 128 + x] != 0) && ++wrong <= 3)
                ADD_FAILURE() << "dot " << x << " " << y;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(clearedCount, 1000);

    // The cut width for a cut layer: a 4.4-dot tool stamps 2 dots.
    PhotoplotStampWidths() = {100, 4.4};
    std::vector<std::vector<ChainPoint>> none;
    auto small = LayerWithChains(64, 64, {}, none);
    small->RasterBits.Fill(true);
    ASSERT_TRUE(RenderPhotoplotBitmap(*small, source.get(), 2));
    int smallCleared = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) smallCleared += !small->RasterBits.Pixel(x, y);
    EXPECT_GT(smallCleared, 0);
    EXPECT_LT(smallCleared, 120 * 4 + 1);
    PhotoplotStampWidths() = {};
    // No source: nothing done.
    EXPECT_FALSE(RenderPhotoplotBitmap(*layer, nullptr, 0));
    for (auto* l : {source.get(), small.get()}) {
        delete l->ChainList;
        l->ChainList = nullptr;
    }
}

}  // namespace
