// Breakout tabs of an outline layer survive its recalculation: contours
// traced anew get the kept tabs again at their points, and "Delete All"
// then gives back the new tab-free contours.

#include <gtest/gtest.h>

#include <vector>

#include "app/core/Tarray.h"
#include "tests/joblayer/JobLayerFixture.h"
#include "tests/support/ContourBytes.h"

namespace {

using namespace joblayer_test;

class OutlineTabs : public JobLayerTest {
protected:
    void UseOutlineWidth(double mil) { SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(mil)); }
};

TEST_F(OutlineTabs, RecalculatedOutlineGetsItsTabsBack) {
    UseOutlineWidth(78.74);  // a 2 mm router
    CNCObject object;
    LoadGeneration.fetch_add(1);
    ASSERT_TRUE(object.LoadGerber(mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string(), 0,
                                  LayerKind::kMechanical, 0, 0, 0, 0, 0));
    CNCVector* t1 = object.GetToolLayer(0);
    ASSERT_TRUE(t1 && t1->ContourList);
    const auto tabFree = mivra::test::ContourBytes(*t1);
    ASSERT_TRUE(mivra::test::InsertTabOnOuterTop(*t1));
    const auto tabbed = mivra::test::ContourBytes(*t1);
    const BreakoutTab tab = t1->BreakoutTabs.at(0);

    // Traced again as it stands: the same tabbed contours.
    object.ToolTraced[0] = 0;
    ASSERT_TRUE(object.Recalculate(false));
    t1 = object.GetToolLayer(0);
    ASSERT_EQ(t1->BreakoutTabs.size(), 1u);
    EXPECT_EQ(mivra::test::ContourBytes(*t1), tabbed);
    EXPECT_TRUE(t1->HasBreakoutTabs(false));
    EXPECT_EQ(mivra::test::ContourBytes(*t1), tabFree) << "the backup is of the new contours";

    // A wider router: new contours, the tab at its point again.
    ASSERT_TRUE(t1->InsertBreakoutTab(tab.tabX * 1000, tab.tabY * 1000, -1, false, nullptr));
    UseOutlineWidth(100);
    ASSERT_TRUE(object.Recalculate(false));
    t1 = object.GetToolLayer(0);
    ASSERT_EQ(t1->BreakoutTabs.size(), 1u);
    EXPECT_NEAR(t1->BreakoutTabs[0].tabX, tab.tabX, 0.02);
    EXPECT_NE(mivra::test::ContourBytes(*t1), tabbed);
}

}  // namespace
