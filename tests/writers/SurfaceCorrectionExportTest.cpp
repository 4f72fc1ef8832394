// A Gerber layer written with a fiducial correction of three pairs that
// bend the board unevenly: every flash of the written file, as our Gerber
// reader and as gerbv read it, lies where the correction moves the flash of
// the same layer written without it.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/writers/GerberWriter.h"
#include "app/writers/SurfaceTransform.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/ElementLayer.h"
#include "tests/writers/GerbvFrames.h"

namespace {

using excellon_test::Hit;
using mivra::test::ElementLayer;
using mivra::test::Flash;

// The pads of a read file: a hit repeated in place (a flash and its
// zero-length draw) counts once.
std::vector<Hit> Pads(const std::vector<Hit>& hits) {
    std::vector<Hit> pads;
    for (const Hit& h : hits)
        if (pads.empty() || std::hypot(pads.back().x0 - h.x0, pads.back().y0 - h.y0) > 1e-9) pads.push_back(h);
    return pads;
}

TEST(SurfaceCorrectionExport, FlashesMoveAsTheCorrectionSays) {
    mivra::test::TestEnvironment env;
    // A 6 x 4 grid of pads, 0.5 in apart, in layer dots (1,000 an inch).
    std::vector<GerberShape> pads;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) pads.push_back(Flash(200 + 500 * i, 300 + 500 * j, 40));
    ElementLayer layer(pads);

    TSurfaceTrans pairs;
    pairs.AddPair(0.2, 0.3, 0.23, 0.28);
    pairs.AddPair(2.7, 0.3, 2.69, 0.35);
    pairs.AddPair(1.5, 1.8, 1.56, 1.79);
    pairs.Active = true;

    const std::string plain = (env.root() / "plain.gbr").string();
    const std::string corrected = (env.root() / "corrected.gbr").string();
    ASSERT_TRUE(ExportGerberFile(*layer.layer, plain, nullptr, 0, {}));
    ASSERT_TRUE(ExportGerberFile(*layer.layer, corrected, nullptr, 0, {}, nullptr, nullptr, &pairs));

    const auto readBefore = excellon_test::GerberHits(plain);
    const auto readAfter = excellon_test::GerberHits(corrected);
    ASSERT_TRUE(readBefore && readAfter);
    const std::vector<Hit> before = Pads(*readBefore), after = Pads(*readAfter);
    ASSERT_EQ(before.size(), pads.size());
    ASSERT_EQ(after.size(), pads.size());
    std::vector<Hit> expected;
    double moved = 0;
    for (const Hit& h : before) {
        double x = 0, y = 0;
        ASSERT_TRUE(pairs.Correct(h.x0, h.y0, &x, &y));
        expected.push_back({x, y, x, y, h.diameter});
        moved = std::max(moved, std::hypot(x - h.x0, y - h.y0));
    }
    EXPECT_GT(moved, 0.02) << "the pairs move the pads";

    auto check = [&](const std::vector<Hit>& read, const char* reader) {
        SCOPED_TRACE(reader);
        ASSERT_EQ(read.size(), expected.size());
        for (size_t i = 0; i < read.size(); ++i) {
            EXPECT_NEAR(read[i].x0, expected[i].x0, 1e-5) << i;
            EXPECT_NEAR(read[i].y0, expected[i].y0, 1e-5) << i;
        }
    };
    check(after, "our reader");
    if (!mivra::test::GerbvPresent()) GTEST_SKIP() << "gerbv is not installed (scripts/install-deps.sh --test)";
    const auto gerbv = excellon_test::GerbvHits(corrected, env.root());
    ASSERT_TRUE(gerbv);
    check(Pads(*gerbv), "gerbv");
}

}  // namespace
