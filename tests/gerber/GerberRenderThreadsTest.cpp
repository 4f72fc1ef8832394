// Several layers rendered on 8 threads at once give exactly what they give
// alone.  Run under ThreadSanitizer by scripts/tsan.sh.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/gerber/RenderFixture.h"

using namespace mivra::test;

namespace {

// These layer bodies pass through InchLayer before rendering. Between them they use standard
// apertures, macros, a region with clear polarity, arcs in both quadrant modes and a negative
// image. An entry can be added without other changes, because kLayerCount and the expected
// pictures both follow the array.
const char* const kLayers[] = {
    "%ADD10C,0.020*%\n%ADD11R,0.030X0.015*%\nD10*\nX0Y0D03*\nX01000Y0D01*\nD11*\nX02000Y0500D03*\n",
    "%ADD10O,0.030X0.060*%\n%ADD11P,0.040X6X15*%\nD10*\nX0Y0D03*\nD11*\nX0600Y0D03*\n",
    "%AMT*\n7,0,0,0.040,0.024,0.006,$1*%\n%ADD10T,30*%\nD10*\nX0Y0D03*\nX0500Y0500D03*\n",
    "%AMM*\n6,0,0,0.050,0.004,0.004,3,0.002,0.060,0*\n4,1,3,0.030,0,0.050,0,0.030,0.020,0.030,0,$1*%\n"
    "%ADD10M,15*%\nD10*\nX0Y0D03*\n",
    "G36*\nX0Y0D02*\nX01000Y0D01*\nX01000Y01000D01*\nX0Y01000D01*\nX0Y0D01*\nG37*\n%LPC*%\n"
    "G36*\nX0300Y0300D02*\nX0700Y0300D01*\nX0700Y0700D01*\nX0300Y0700D01*\nX0300Y0300D01*\nG37*\n",
    "%ADD10C,0.008*%\nD10*\nG75*\nX0200Y0D02*\nG03X0200Y0I-0200J0D01*\nG74*\nX0Y0400D02*\nG02X0400Y0I0400J0D01*\n",
    "%AMR*\n21,1,$1,$2,0,0,$3*\n1,0,0.005,0,0*%\n%ADD10R,0.040X0.020X30*%\nD10*\nX0Y0D03*\nX0800Y0200D03*\n",
    "%IPNEG*%\n%ADD10C,0.025*%\nD10*\nX0Y0D02*\nX0500Y0300D01*\n",
};
constexpr int kLayerCount = sizeof kLayers / sizeof kLayers[0];

// A failed render gives an empty vector, so a failure inside a thread shows up as a mismatch with
// the picture rendered alone.
std::vector<uint8_t> Bytes(const RenderedLayer& layer) {
    if (!layer.ok) return {};
    return std::vector<uint8_t>(layer.raster.Bits(), layer.raster.Bits() + layer.raster.ImageBytes());
}

TEST(GerberRenderThreads, EightThreadsRenderWhatOneRenders) {
    TestEnvironment env;
    RenderOptions grown;
    grown.growth = 3;  // growth strokes the outline primitives as well
    grown.noMargin = false;
    std::vector<std::vector<uint8_t>> expected;
    for (const char* layer : kLayers) {
        RenderedLayer alone = RenderGerberText(env, InchLayer(layer), grown);
        // Stopping here keeps expected aligned with kLayers, since the threads index both with the
        // same k.
        ASSERT_TRUE(alone.ok) << layer << ": " << alone.failure;
        expected.push_back(Bytes(alone));
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (int i = 0; i < kLayerCount; ++i) {
                    // Thread t starts at layer t, so different layers overlap in time: thread 3
                    // renders 3 to 7 and then 0 to 2, three times over.
                    const int k = (i + t) % kLayerCount;
                    RenderedLayer layer = RenderGerberText(env, InchLayer(kLayers[k]), grown);
                    if (Bytes(layer) != expected[k]) ++mismatches;
                }
            }
        });
    }
    // The threads hold references to env, grown, expected and mismatches, so they must end before
    // the count is read and those locals go away.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
