// A Gerber layer and a drill layer written with a fiducial correction of
// three pairs that bend the board unevenly: every flash of the written
// Gerber file and every hole and slot end of the written drill file, as our
// readers and as gerbv read them, lies where the correction moves the same
// point written without it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/writers/DrillData.h"
#include "app/writers/DrillHits.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/GerberWriter.h"
#include "app/writers/SurfaceTransform.h"
#include "app/writers/WriterGlobals.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/ElementLayer.h"
#include "tests/writers/GerbvFrames.h"
#include "tests/writers/WriterFixture.h"

namespace {

using excellon_test::ExpectSameHits;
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

// Three pairs that pull the board's corners apart unevenly; the writers
// correct while the pairs are active.
class SurfaceCorrectionExport : public mivra::test::WriterTest {
protected:
    SurfaceCorrectionExport() {
        pairs.AddPair(0.2, 0.3, 0.23, 0.28);
        pairs.AddPair(2.7, 0.3, 2.69, 0.35);
        pairs.AddPair(1.5, 1.8, 1.56, 1.79);
        pairs.Active = true;
        ExcellonDefaults() = ExcellonFormat{};
    }
    ~SurfaceCorrectionExport() override { ExcellonDefaults() = ExcellonFormat{}; }

    TSurfaceTrans pairs;
    mivra::test::TestEnvironment env;
};

TEST_F(SurfaceCorrectionExport, FlashesMoveAsTheCorrectionSays) {
    // A 6 x 4 grid of pads, 0.5 in apart, in layer dots (1,000 an inch).
    std::vector<GerberShape> pads;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) pads.push_back(Flash(200 + 500 * i, 300 + 500 * j, 40));
    ElementLayer element(pads);

    const std::string plain = (env.root() / "plain.gbr").string();
    const std::string corrected = (env.root() / "corrected.gbr").string();
    ASSERT_TRUE(ExportGerberFile(*element.layer, plain, nullptr, 0, {}));
    ASSERT_TRUE(ExportGerberFile(*element.layer, corrected, nullptr, 0, {}, nullptr, nullptr, &pairs));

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

// The drill file of a layer set in transformation mode, in the decimal
// inches it is written in then (five decimals: each coordinate within
// 0.5e-5 in of its value): every hole and both ends of every slot, as our
// Excellon reader and as gerbv read them, lie within 1e-5 in of where the
// correction moves the uncorrected point; the drill drawing beside it
// moves alike.
TEST_F(SurfaceCorrectionExport, HolesAndSlotEndsMoveAsTheCorrectionSays) {
    layer.LayerHeight = 0;  // machine inches are the drill file's
    // A 6 x 4 grid of holes of two sizes, 0.5 in apart (some on pairs'
    // project points), and a slot along each axis; machine inches.
    std::vector<Hit> holes;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            const double x = 0.2 + 0.5 * i, y = 0.3 + 0.5 * j;
            holes.push_back({x, y, x, y, i % 2 ? 0.04 : 0.0315});
        }
    holes.push_back({0.45, 0.55, 1.95, 0.55, 0.062});
    holes.push_back({2.45, 0.55, 2.45, 1.55, 0.062});
    TDrill drill;
    for (const Hit& h : holes) {
        DrillHole hole{};
        hole.Diameter = h.diameter;
        hole.X = h.x0;
        hole.Y = -h.y0;  // the reader's sign
        hole.EndX = h.x1;
        hole.EndY = -h.y1;
        hole.Slot = h.x0 != h.x1 || h.y0 != h.y1;
        drill.Holes()->Put(&hole, static_cast<uint64_t>(drill.Holes()->Count()) + 1);
    }

    // The drill member as the layer set writes it in transformation mode.
    auto write = [&](const TSurfaceTrans* correction, const std::string& name) {
        WriterGlobals.SurfaceCorrection = correction;
        Tarray collected(sizeof(DrillHole), 1, 1000);
        CollectDrillHits(layer, &drill, false, collected, true);
        WriterGlobals.SurfaceCorrection = nullptr;
        std::vector<DrillHole> hits(static_cast<size_t>(collected.Count()));
        for (size_t i = 0; i < hits.size(); ++i) collected.GetAt(static_cast<int>(i), &hits[i]);
        const DrillLayerTexts files = DrillLayerFiles(hits, nullptr, 0, "Drill Top", {}, true);
        const std::filesystem::path path = env.root() / name;
        mivra::test::WriteFileBytes(path, files.excellon);
        mivra::test::WriteFileBytes(DrillDrawingPath(path.string()), files.drawing);
        return path;
    };
    auto readOurs = [](const std::filesystem::path& path) {
        TDrill read(path.string().c_str(), 0);
        EXPECT_TRUE(read.Read()) << path;
        return excellon_test::HitsOf(read);
    };

    const std::filesystem::path plain = write(nullptr, "plain.drl");
    ExpectSameHits(holes, readOurs(plain), 1e-5, 1e-5, "uncorrected, our reader");

    std::vector<Hit> expected;
    double moved = 0;
    for (const Hit& h : holes) {
        Hit e = h;
        ASSERT_TRUE(pairs.Correct(h.x0, h.y0, &e.x0, &e.y0));
        ASSERT_TRUE(pairs.Correct(h.x1, h.y1, &e.x1, &e.y1));
        moved = std::max({moved, std::hypot(e.x0 - h.x0, e.y0 - h.y0), std::hypot(e.x1 - h.x1, e.y1 - h.y1)});
        expected.push_back(e);
    }
    EXPECT_GT(moved, 0.02) << "the pairs move the holes";

    const std::filesystem::path corrected = write(&pairs, "corrected.drl");
    ExpectSameHits(expected, readOurs(corrected), 1e-5, 1e-5, "our Excellon reader");
    const auto drawing = excellon_test::GerberHits(DrillDrawingPath(corrected.string()));
    ASSERT_TRUE(drawing);
    ExpectSameHits(expected, Pads(*drawing), 1e-5, 1e-5, "the drill drawing, our Gerber reader");

    if (!mivra::test::GerbvPresent()) GTEST_SKIP() << "gerbv is not installed (scripts/install-deps.sh --test)";
    const auto gerbv = excellon_test::GerbvHits(corrected, env.root());
    ASSERT_TRUE(gerbv);
    ExpectSameHits(expected, *gerbv, 1e-5, 1e-5, "gerbv");
}

}  // namespace
