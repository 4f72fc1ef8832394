/*
 * Checks how a layer's raster is turned into chains, from whole pictures down to single calls on
 * the layer. Several tests draw a small picture as text, trace it through TracedLayer and compare
 * what ChainsOf reads back with points written out by hand. Others fill the walk buffer or place
 * the walk themselves, to bring StoreChain and WalkClockwiseStep into a chosen state. The last
 * test runs Photoplot against a host that records its calls. The chain counter and the heap's
 * failure setting outlast a test, so counter keys are worked out at run time and the failure
 * setting is put back.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "app/core/TrackedHeap.h"
#include "tests/geometry/RasterArt.h"

// GoogleTest prints points in failure messages through this operator. It finds it by
// argument-dependent lookup, which does not look into an unnamed namespace, so the operator stands
// outside the one below.
inline std::ostream& operator<<(std::ostream& out, const ChainPoint& p) {
    return out << "(" << p.x << "," << p.y << ")";
}

namespace {

using mivra::test::ChainsOf;
using mivra::test::KeyOf;
using mivra::test::RasterFromArt;
using mivra::test::TracedLayer;

using Points = std::vector<ChainPoint>;

// The edge pixels of a w x h block at (x0, y0) in walk order: down the left
// side, right along the bottom, up the right side, left along the top.
Points BlockEdge(int x0, int y0, int w, int h) {
    // Each side leaves out the corner already added by the one before, and the top stops short of
    // the start, which gives 2w + 2h - 4 points without repeats: 36 for a 10 x 10 block. Both
    // sizes must be at least 2; with w = 1 the upward pass would add the left column again.
    Points points;
    for (int y = y0; y < y0 + h; ++y) points.push_back({x0, y});
    for (int x = x0 + 1; x < x0 + w; ++x) points.push_back({x, y0 + h - 1});
    for (int y = y0 + h - 2; y >= y0; --y) points.push_back({x0 + w - 1, y});
    for (int x = x0 + w - 2; x > x0; --x) points.push_back({x, y0});
    return points;
}

// Stands for a value of the chain counter, given when the first point's key
// is taken.
constexpr uint64_t kCounterKey = ~uint64_t{0};

struct ExpectedChain {
    uint64_t key;
    Points points;
    bool closed;
};

struct TraceCase {
    const char* name;
    std::vector<std::string> art;
    // In the order of the layer's list, which is ascending by key. A counter key is smaller than
    // the key of a pixel in row 1 or below, so its chain comes first.
    std::vector<ExpectedChain> chains;
};

TEST(RasterTrace, SmallBitmapsGiveTheirExactChains) {
    const std::vector<std::string> block = {
        "..............", "..............", "..##########..", "..##########..", "..##########..",
        "..##########..", "..##########..", "..##########..", "..##########..", "..##########..",
        "..##########..", "..##########..", "..............", "..............",
    };
    // The key is that of the pixel where the walk began, which need not be the first point: the V
    // is found at its peak (4,1), while its points run from foot to foot. In the border case (1,2)
    // is already the key of the two-point chain, so the longer one gets a counter key.
    const TraceCase cases[] = {
        {"no ink", {"......", "......", "......"}, {}},
        {"solid block", block, {{KeyOf(2, 2), BlockEdge(2, 2, 10, 10), true}}},
        {"line from its first scanned end",
         {"........", ".#####..", "........"},
         {{KeyOf(1, 1), {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}, false}}},
        {"inverted V joined at its peak",
         {".........", "....#....", "...#.#...", "..#...#..", ".#.....#.", "........."},
         {{KeyOf(4, 1), {{1, 4}, {2, 3}, {3, 2}, {4, 1}, {5, 2}, {6, 3}, {7, 4}}, false}}},
        // The first walk stops at the border after one step; its two points
        // lie within a pixel of each other, so that chain counts as closed
        // and the second walk's chain is not joined to it.
        {"block touching the left border",
         {"......", "......", "####..", "####..", "####..", "......", "......"},
         {{kCounterKey, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {3, 3}, {3, 2}, {2, 2}, {1, 2}}, false},
          {KeyOf(1, 2), {{1, 2}, {0, 2}}, true}}},
        {"ink only on the outermost rows and columns", {"#######", "#.....#", "#.....#", "#######"}, {}},
    };
    for (const TraceCase& c : cases) {
        auto layer = TracedLayer(RasterFromArt(c.art));
        auto chains = ChainsOf(*layer);
        // Must stop the test on a mismatch, because the loop below reads both lists with the same
        // index.
        ASSERT_EQ(chains.size(), c.chains.size()) << c.name;
        for (size_t i = 0; i < chains.size(); ++i) {
            if (c.chains[i].key == kCounterKey) {
                // The counter's value depends on how many keys were requested earlier in the
                // program, so only its difference from the pixel's key can be checked.
                EXPECT_NE(chains[i].key, ChainKeyOf(chains[i].points[0])) << c.name;
            } else {
                EXPECT_EQ(chains[i].key, c.chains[i].key) << c.name;
            }
            EXPECT_EQ(chains[i].points, c.chains[i].points) << c.name;
            EXPECT_EQ(chains[i].closed, c.chains[i].closed) << c.name;
            EXPECT_TRUE(chains[i].oriented) << c.name;
        }
    }
}

TEST(RasterTrace, CleanUpFillsSingleBackgroundPixelsOnly) {
    auto single = TracedLayer(RasterFromArt({
        ".......",
        ".......",
        "..###..",
        "..#.#..",
        "..###..",
        ".......",
        ".......",
    }));
    // A clear bit is ink, so false means the hole was filled. With it goes the inner boundary,
    // which leaves one chain.
    EXPECT_FALSE(single->RasterBits.Pixel(3, 3));
    EXPECT_EQ(ChainsOf(*single).size(), 1u);

    auto pair = TracedLayer(RasterFromArt({
        "........",
        "........",
        "..####..",
        "..#..#..",
        "..####..",
        "........",
        "........",
    }));
    // Each of these two pixels has the other as a background neighbour, so neither is single and
    // the hole stays.
    EXPECT_TRUE(pair->RasterBits.Pixel(3, 3) && pair->RasterBits.Pixel(4, 3));

    // Too close to the border for the clean-up pass.
    auto border = TracedLayer(RasterFromArt({"###....", "#.#....", "###....", "......."}));
    EXPECT_TRUE(border->RasterBits.Pixel(1, 1));
}

TEST(RasterTrace, ChainsAreKeyedByFirstPointInRowThenColumnOrder) {
    auto layer = TracedLayer(mivra::test::ThreeBlocks());
    auto chains = ChainsOf(*layer);
    ASSERT_EQ(chains.size(), 3u);
    // The row fills the upper 32 bits of the key and so outweighs the column: (6,1) sorts before
    // (1,4).
    EXPECT_EQ(chains[0].key, KeyOf(6, 1));
    EXPECT_EQ(chains[1].key, KeyOf(1, 4));
    EXPECT_EQ(chains[2].key, KeyOf(7, 5));
    for (const auto& chain : chains) EXPECT_TRUE(chain.closed);
}

// Chains whose first point is already a key get the chain counter instead,
// passing over counter values that are keys themselves.
TEST(RasterTrace, ChainsStartingAtTheSamePixelAreAllKept) {
    auto layer = mivra::test::NewToolpathLayer();
    Raster1 raster;
    ASSERT_TRUE(raster.Create(40, 40));
    layer->AttachRaster(std::move(raster));
    ASSERT_TRUE(layer->AllocPointBuffer());
    // Asking for a key uses one up, so no other request may come between this line and the stores.
    const uint64_t taken = NextChainCounterKey() + 1;  // the value the next request gets
    auto store = [&](Points points) {
        layer->ResetPointBuffer();
        // Writes without checking for room, so the buffer must be allocated first and the lists
        // kept short.
        for (const ChainPoint& p : points) layer->WalkPointBuffer[layer->WalkPointCount++] = p;
        layer->WalkClockwise = 1;
        EXPECT_TRUE(layer->StoreChain(layer->ChainList));
    };
    // Splits the counter value into the pixel whose own key equals it; a value of 57 would give
    // (57,0).
    const int tx = static_cast<int>(taken & 0xFFFFFFFF), ty = static_cast<int>(taken >> 32);
    store({{tx, ty}, {tx + 1, ty}, {tx + 1, ty + 1}, {tx, ty + 1}});
    store({{5, 5}, {6, 5}, {6, 6}, {5, 6}});
    // The key of (5,5) is in use by now, and the counter's next value belongs to the first chain,
    // so this one ends up under taken + 1.
    store({{5, 5}, {5, 6}, {6, 6}, {6, 5}});
    auto chains = ChainsOf(*layer);
    ASSERT_EQ(chains.size(), 3u);
    EXPECT_EQ(layer->ChainList->Find(taken), 0);
    EXPECT_EQ(layer->ChainList->Find(taken + 1), 1);
    EXPECT_EQ(layer->ChainList->Find(KeyOf(5, 5)), 2);
}

TEST(RasterTrace, StoringWithoutPointsAnswersFalse) {
    auto layer = mivra::test::NewToolpathLayer();
    Raster1 raster;
    ASSERT_TRUE(raster.Create(8, 8));
    layer->AttachRaster(std::move(raster));
    layer->AllocPointBuffer();
    // Raster and buffer are in place, which leaves the missing points as the reason for the
    // refusal.
    EXPECT_FALSE(layer->StoreChain(layer->ChainList));
}

TEST(RasterTrace, LayerWithoutRasterDoesNotTrace) {
    auto layer = mivra::test::NewToolpathLayer();
    EXPECT_FALSE(layer->TraceRaster(nullptr));
    EXPECT_EQ(layer->ChainList->Count(), 0);
}

// A walk whose point buffer cannot grow stops there; the points gathered so
// far are kept as a chain and the layer says it ran out of memory.
TEST(RasterTrace, PointBufferThatCannotGrowEndsTheWalk) {
    std::vector<std::string> art(6, std::string(40, '.'));
    art[2] = "." + std::string(38, '#') + ".";
    auto layer = mivra::test::NewToolpathLayer();
    layer->AttachRaster(RasterFromArt(art));
    layer->WalkPointBuffer = static_cast<ChainPoint*>(TrackedAlloc(16 * sizeof(ChainPoint)));
    // This limit lets eight points in, fewer than the 38 pixels of the line, so the walk has to
    // ask for more room.
    layer->WalkPointCapacity = 8 * 8;
    layer->ResetPointBuffer();
    // Puts the walk on the line's left end by hand, since TraceRaster does not run here.
    layer->WalkX = layer->PrevX = 1;
    layer->WalkY = layer->PrevY = 2;
    // Switched on after the buffer is allocated and off again before StoreChain, so that only the
    // walk meets the failure.
    SetTrackedHeapFailuresForTesting(1);
    while (layer->WalkClockwiseStep()) {
    }
    SetTrackedHeapFailuresForTesting(0);
    EXPECT_EQ(layer->OutOfMemory, 1);
    layer->WalkClockwise = 1;
    EXPECT_TRUE(layer->StoreChain(layer->ChainList));
    auto chains = ChainsOf(*layer);
    ASSERT_EQ(chains.size(), 1u);
    EXPECT_EQ(chains[0].points.size(), 8u);
    // Eight points from x = 1 end at x = 8.
    EXPECT_EQ(chains[0].points.back(), (ChainPoint{8, 2}));
}

// The visited mask and the walk buffer are scratch of one trace: the traced
// layer keeps neither, and tracing it again finds the same chains.
TEST(RasterTrace, TracingAgainGivesTheSameChainsAndKeepsNoScratch) {
    const std::vector<std::string> art = {"..........", "..####....", "..####..#.", "........#.",
                                          ".#####..#.", "..........", ".........."};
    auto layer = TracedLayer(RasterFromArt(art));
    const auto first = ChainsOf(*layer);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_TRUE(layer->VisitedMask.IsNull());
    EXPECT_EQ(layer->WalkPointBuffer, nullptr);
    // The buffer is gone after the first trace and is not allocated here, so TraceRaster has to
    // provide its own.
    ASSERT_TRUE(layer->TraceRaster(nullptr));
    const auto second = ChainsOf(*layer);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        // Equal keys also show that the old chains were dropped: had they stayed, their pixel keys
        // would be taken and the new chains would get counter keys.
        EXPECT_EQ(second[i].key, first[i].key);
        EXPECT_EQ(second[i].points, first[i].points);
        EXPECT_EQ(second[i].closed, first[i].closed);
    }
    EXPECT_TRUE(layer->VisitedMask.IsNull());
    EXPECT_EQ(layer->WalkPointBuffer, nullptr);
}

class RecordingHost : public PhotoplotHost {
public:
    std::vector<std::string> calls;
    // A fixed id with both halves in use, so that the expected texts can be written out in full.
    uint64_t NewProgressRowId() override { return 0x00000002000000ABull; }
    void ProgressPercent(uint64_t rowId, int percent) override {
        calls.push_back("percent " + std::to_string(rowId) + " " + std::to_string(percent));
    }
    // The elapsed time differs from run to run, so only its not being negative is recorded.
    void ProgressPercentTime(uint64_t, int percent, int elapsedMs) override {
        calls.push_back("done " + std::to_string(percent) + (elapsedMs >= 0 ? " ms" : ""));
    }
    void ProgressPrint(const std::string& text) override { calls.push_back("print " + text); }
    // Cuts off the fraction: the width 10.001 set in the test below is printed as 10.
    std::string FormatToolWidth(double widthMil) override { return std::to_string(static_cast<int>(widthMil)); }
    bool RenderPhotoplotBitmap(CNCVector& layer, CNCVector* source, int mode) override {
        calls.push_back("render mode " + std::to_string(mode) + (source ? " with source" : ""));
        layer.RasterBits.SetPixel(3, 3, false);  // one ink pixel next to the line below
        return true;
    }
};

TEST(RasterTrace, PhotoplotRendersTracesAndReportsOnce) {
    auto layer = mivra::test::NewToolpathLayer();
    layer->AttachRaster(RasterFromArt({"........", "........", "........", "....##..", "........"}));
    layer->AllocPointBuffer();
    layer->SetJobContext(1, 3, 0, nullptr, 10.001);
    layer->FileTitle = "top.gbr";
    auto source = mivra::test::NewToolpathLayer();
    RecordingHost host;
    std::atomic<uint8_t> progress{50};
    EXPECT_TRUE(layer->Photoplot(source.get(), &progress, &host));
    // The whole list is compared, so the order counts too. The row id is decimal in the percent
    // calls and 16 hex digits in the printed text. The literal is split after the last \x04
    // because a hex escape would otherwise swallow the digits that follow.
    const std::vector<std::string> expected = {
        "percent " + std::to_string(0x00000002000000ABull) + " 0",
        "print Photoplot T2(10) ... \x04\x04\x04\x04"
        "00000002000000AB ('top.gbr')",
        "percent " + std::to_string(0x00000002000000ABull) + " 0",
        "render mode 2 with source",
        "done 100 ms",
    };
    EXPECT_EQ(host.calls, expected);
    EXPECT_EQ(progress.load(), 100);
    EXPECT_NE(layer->ArcList, nullptr);
    EXPECT_NE(layer->LineList, nullptr);
    auto chains = ChainsOf(*layer);  // traced after rendering
    ASSERT_EQ(chains.size(), 1u);
    // The raster held only (4,3) and (5,3) before the host added (3,3), so three points prove that
    // tracing came after rendering.
    EXPECT_EQ(chains[0].points, (Points{{3, 3}, {4, 3}, {5, 3}}));
    // Cleared so that the second Photoplot can be seen to succeed without a single call to the
    // host.
    host.calls.clear();
    EXPECT_TRUE(layer->Photoplot(source.get(), &progress, &host));
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
