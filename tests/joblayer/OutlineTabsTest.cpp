// Breakout tabs of an outline layer survive its recalculation: contours
// traced anew get the kept tabs again at their points, and "Delete All"
// then gives back the new tab-free contours.

#include <gtest/gtest.h>

#include <vector>

#include "app/core/Tarray.h"
#include "tests/joblayer/JobLayerFixture.h"

namespace {

using namespace joblayer_test;

class OutlineTabs : public JobLayerTest {
protected:
    void UseOutlineWidth(double mil) {
        JobLayerSettings s = CurrentJobLayerSettings();
        s.outlineWidthMil = mil;
        SetJobLayerSettings(s);
    }
    // Every contour's bytes and on state.
    static std::vector<std::vector<uint8_t>> Contours(const CNCVector& layer) {
        std::vector<std::vector<uint8_t>> all;
        for (int i = 0; i < layer.ContourList->Count(); ++i) {
            ContourRecord r{};
            layer.ContourList->GetAt(i, &r);
            std::vector<uint8_t> bytes(r.elements, r.elements + r.byteLength);
            bytes.push_back(r.state.on);
            all.push_back(bytes);
        }
        return all;
    }
};

TEST_F(OutlineTabs, RecalculatedOutlineGetsItsTabsBack) {
    UseOutlineWidth(78.74);  // a 2 mm router
    CNCObject object;
    LoadGeneration.fetch_add(1);
    ASSERT_TRUE(object.LoadGerber(mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string(), 0, 5, 0, 0,
                                  0, 0, 0));
    CNCVector* t1 = object.GetToolLayer(0);
    ASSERT_TRUE(t1 && t1->ContourList);
    const auto tabFree = Contours(*t1);
    // The outer contour (switched on by the load): a tab mid-way along its top.
    ContourRecord outer{};
    for (int i = 0; i < t1->ContourList->Count(); ++i) {
        ContourRecord r{};
        t1->ContourList->GetAt(i, &r);
        if (r.state.on) outer = r;
    }
    ASSERT_TRUE(t1->InsertBreakoutTab((outer.minX + outer.maxX) / 2.0, outer.minY, -1, false, nullptr));
    const auto tabbed = Contours(*t1);
    const BreakoutTab tab = t1->BreakoutTabs.at(0);

    // Traced again as it stands: the same tabbed contours.
    object.ToolTraced[0] = 0;
    ASSERT_TRUE(object.Recalculate(false));
    t1 = object.GetToolLayer(0);
    ASSERT_EQ(t1->BreakoutTabs.size(), 1u);
    EXPECT_EQ(Contours(*t1), tabbed);
    EXPECT_TRUE(t1->HasBreakoutTabs(false));
    EXPECT_EQ(Contours(*t1), tabFree) << "the backup is of the new contours";

    // A wider router: new contours, the tab at its point again.
    ASSERT_TRUE(t1->InsertBreakoutTab(tab.tabX * 1000, tab.tabY * 1000, -1, false, nullptr));
    UseOutlineWidth(100);
    ASSERT_TRUE(object.Recalculate(false));
    t1 = object.GetToolLayer(0);
    ASSERT_EQ(t1->BreakoutTabs.size(), 1u);
    EXPECT_NEAR(t1->BreakoutTabs[0].tabX, tab.tabX, 0.02);
    EXPECT_NE(Contours(*t1), tabbed);
}

}  // namespace
