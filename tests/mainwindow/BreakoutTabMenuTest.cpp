// The "Breakout Tab" submenu of the objects pop-up menu, offscreen: its
// entries are enabled by what lies under the pop-up point and by the tabs
// that exist, and "Delete All" gives the tab-free contours back.

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>

#include "app/geometry/CNCVector.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/ContourBytes.h"

namespace {

TEST(BreakoutTabMenu, EntriesFollowThePopupPointAndDeleteAllRestoresTheContours) {
    mivra::test::ShownWindow w;
    const JobLayerSettings before = CurrentJobLayerSettings();
    JobLayerSettings layers = before;
    layers.outlineWidthMil = 78.74;  // a 2 mm router
    SetJobLayerSettings(layers);
    LayerImportRequest request;
    request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
    ASSERT_TRUE(w.window->ImportLayerFile(request));
    ASSERT_EQ(ObjectCount, 1);
    w.window->ZoomToFit();
    w.window->RepaintAll();
    CNCVector* t1 = ObjectTable[0]->Layer()->GetToolLayer(0);
    ASSERT_TRUE(t1 && t1->ContourList);
    const auto tabFree = mivra::test::ContourBytes(*t1);
    QMenu* popup = w.window->TntPopupMenuObjects;
    auto action = [&](const char* name) { return popup->findChild<QAction*>(name); };
    ASSERT_NE(action("BreakoutTab1"), nullptr);
    auto rightClick = [&](int x, int y) {
        w.window->FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, x, y);
        popup->hide();
        w.window->BuildObjectsPopupMenu(true);
    };

    // Away from the board no tab can go in, and there is none to delete.
    rightClick(2, 2);
    EXPECT_TRUE(action("BreakoutTab1")->isVisible());
    EXPECT_FALSE(action("BreakoutTabInsert1")->isEnabled());
    EXPECT_FALSE(action("BreakoutTabDelete1")->isEnabled());
    EXPECT_FALSE(action("BreakoutTabClearAll1")->isEnabled());

    // With a tab on the outline "Delete All" is offered and gives the
    // tab-free contours back.
    ASSERT_TRUE(mivra::test::InsertTabOnOuterTop(*t1));
    ASSERT_NE(mivra::test::ContourBytes(*t1), tabFree);
    rightClick(2, 2);
    ASSERT_TRUE(action("BreakoutTabClearAll1")->isEnabled());
    action("BreakoutTabClearAll1")->trigger();
    EXPECT_TRUE(t1->BreakoutTabs.empty());
    EXPECT_EQ(mivra::test::ContourBytes(*t1), tabFree);
    EXPECT_FALSE(w.window->ClearBreakoutTabs(true));
    SetJobLayerSettings(before);
}

}  // namespace
