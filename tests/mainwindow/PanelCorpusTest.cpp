// A corpus copper layer with its drill file, panelised 2 x 3 with marks and
// registration holes and written as a layer set: the drill member holds
// every source hole six times plus the six registration holes.

#define QT_NO_KEYWORDS  // the drill structures have a field named "slots"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "app/core/Tarray.h"
#include "app/importers/LayerImport.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/mainwindow/PanelSetup.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/writers/DrillData.h"
#include "app/writers/ExcellonWriter.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;
using mivra::test::ShownWindow;

struct Hit {
    double x, y, d;
};

std::vector<Hit> ReadHits(const fs::path& file) {
    std::vector<Hit> hits;
    TDrill drill(file.string().c_str(), 0);
    if (!drill.Read()) return hits;
    const Tarray* holes = drill.Holes();
    for (int i = 0; holes && i < holes->Count(); ++i) {
        DrillHole hole{};
        holes->GetAt(i, &hole);
        if (!hole.Deleted) hits.push_back({hole.X, hole.Y, hole.Diameter});
    }
    return hits;
}

TEST(PanelCorpus, DrillMemberHoldsEveryCellAndTheRegistrationHoles) {
    const auto folder = mivra::test::CorpusPath("gerbv/example/protel-pnp");
    if (!folder) GTEST_SKIP() << "the corpus is absent";
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile((*folder / "SE_SG_IF_V2.GTL").string()));
    LayerImportRequest drill;
    drill.drills[0] = (*folder / "SE_SG_IF_V2.TXT").string();
    ASSERT_TRUE(w.ImportLayerFile(drill));
    ASSERT_EQ(ObjectCount, 2);
    // The board as one group, as the operator panelises it.
    w.SelectAll(false);
    w.Groupselectedobjects1Click();
    const fs::path out = shown.program.env.root() / "out";
    fs::create_directories(out);
    ASSERT_TRUE(w.ExportLayerSet(out.string(), "source", nullptr, kExcellonInch24));
    const std::vector<Hit> source = ReadHits(out / "source.DRL");
    ASSERT_FALSE(source.empty());

    w.SelectAll(false);
    SelectionExtent extent;
    int count = 0;
    ASSERT_TRUE(GetSelectionExtent(extent, count));
    PanelSetup s;
    s.countA = 2, s.countB = 3;
    s.pitchA = extent.maxA - extent.minA + 0.2;
    s.pitchB = extent.maxB - extent.minB + 0.2;
    s.originA = 1.0, s.originB = 1.0;
    s.markMarginA = s.markMarginB = 0.3;
    s.holeMarginA = s.holeMarginB = 0.6;
    s.holeDiameter = 0.125;
    s.options = kPanelMarks | kPanelHoles;
    ASSERT_TRUE(ApplyCloning(s));
    ASSERT_TRUE(w.ExportLayerSet(out.string(), "panel", nullptr, kExcellonInch24));
    std::vector<Hit> panel = ReadHits(out / "panel.DRL");
    ASSERT_EQ(panel.size(), 6 * source.size() + 6);
    // Every source hole six times, plus the six registration holes.  Where
    // each copy lies is not checked: the drill member writes a shared drill
    // layer at its file places, whatever the item's place.
    for (const Hit& hit : source) {
        const auto copies = std::count_if(panel.begin(), panel.end(), [&](const Hit& h) {
            return std::abs(h.x - hit.x) <= 1e-5 && std::abs(h.y - hit.y) <= 1e-5 && std::abs(h.d - hit.d) <= 1e-5;
        });
        ASSERT_GE(copies, 6) << hit.x << "," << hit.y;
    }
    std::vector<Hit> registration;
    for (const Hit& h : panel)
        if (std::abs(h.d - 0.125) <= 1e-5) registration.push_back(h);
    EXPECT_EQ(registration.size(), 6u);
}

}  // namespace
