#include <gtest/gtest.h>

#include "app/core/WorkerSlots.h"
#include "tests/geometry/RasterArt.h"

// The clean-up and the search for walk starts run in bands of rows on
// worker threads; the chains must be those of one pass over the raster.
// The digests were taken from the tracer as one pass (before the bands), on
// the same rasters; every band height and worker count must give them.
TEST(RasterTraceBands, BandsAndWorkersGiveTheChainsOfOnePass) {
    struct Case {
        uint32_t seed;
        size_t chains;
        uint64_t digest;
    };
    const Case cases[] = {
        {1, 166, 0xbf6d137f2ba3622bull},
        {2, 137, 0xa5e74e6342ab2806ull},
        {3, 147, 0x9a651ab79c3e5820ull},
    };
    auto& slots = mivra::workers::SharedSlots();
    const int before = slots.limit;
    for (int limit : {1, 8})
        for (int bandRows : {1, 2, 3, 17, 256, 100000})
            for (const Case& c : cases) {
                {
                    std::lock_guard<std::mutex> hold(slots.lock);
                    slots.limit = limit;
                }
                auto layer = mivra::test::NewToolpathLayer();
                layer->TraceBandRows = bandRows;
                layer->AttachRaster(mivra::test::BlobRaster(c.seed, 700 + 37 * static_cast<int>(c.seed),
                                                            500 - 29 * static_cast<int>(c.seed)));
                layer->AllocPointBuffer();
                ASSERT_TRUE(layer->TraceRaster(nullptr));
                SCOPED_TRACE("seed " + std::to_string(c.seed) + ", bands of " + std::to_string(bandRows) +
                             " rows, " + std::to_string(limit) + " workers");
                EXPECT_EQ(mivra::test::ChainsOf(*layer).size(), c.chains);
                EXPECT_EQ(mivra::test::TraceDigest(*layer), c.digest);
            }
    std::lock_guard<std::mutex> hold(slots.lock);
    slots.limit = before;
}
