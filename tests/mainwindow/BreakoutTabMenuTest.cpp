// The "Breakout Tab" submenu of the objects pop-up menu, offscreen: its
// entries are enabled by what lies under the pop-up point and by the tabs
// that exist, a right click on the drawn outline puts a tab there and takes
// it away, and "Delete All" gives the tab-free contours back.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QMenu>
#include <algorithm>

#include "app/core/JobToolWidths.h"
#include "app/core/ToolKey.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/LayerImport.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/BoardPictures.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/ContourBytes.h"

namespace {

// An Edge.Cuts outline traced with a 2 mm router, shown whole.
struct OutlineWindow {
    mivra::test::ShownWindow w;
    JobLayerSettings before = CurrentJobLayerSettings();
    CNCVector* t1 = nullptr;
    OutlineWindow() {
        SetToolDiameter(GetToolStores().job.tools.cutTool, Length::FromMil(78.74));
        LayerImportRequest request;
        request.mechanical1 = mivra::test::TestDataPath("excellon/board-Edge_Cuts.gbr").string();
        if (!w.window->ImportLayerFile(request) || ObjectCount != 1) return;
        w.window->ZoomToFit();
        w.window->RepaintAll();
        t1 = ObjectTable[0]->Layer()->GetToolLayer(0);
    }
    ~OutlineWindow() { SetJobLayerSettings(before); }
    QMenu* popup() const { return w.window->TntPopupMenuObjects; }
    QAction* action(const char* name) const { return popup()->findChild<QAction*>(name); }
    void rightClick(int x, int y) {
        w.window->FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, x, y);
        popup()->hide();
        w.window->BuildObjectsPopupMenu(true);
    }
};

using mivra::test::TopEdgeMidpoint;

int CountPixels(const QImage& frame, const QRect& box, QRgb color) {
    int n = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) n += frame.valid(x, y) && frame.pixel(x, y) == color;
    return n;
}

TEST(BreakoutTabMenu, RightClickOnTheDrawnOutlineInsertsAndDeletesATab) {
    OutlineWindow o;
    ASSERT_TRUE(o.t1 && o.t1->ContourList);
    const auto tabFree = mivra::test::ContourBytes(*o.t1);
    o.w.window->HideSelectionFrame();  // the outline is the top line drawn
    const QPoint edge = TopEdgeMidpoint(o.w.window->FrameBuffer());
    ASSERT_GE(edge.x(), 0) << "nothing drawn";
    const QRgb red = qRgb(0xFF, 0, 0);
    const QRect around(edge - QPoint(12, 12), QSize(25, 25));
    EXPECT_EQ(CountPixels(o.w.window->FrameBuffer(), around, red), 0);

    // Inside the outline, away from its lines, no tab fits.
    o.rightClick(edge.x(), edge.y() + 40);
    EXPECT_FALSE(o.action("BreakoutTabInsert1")->isEnabled());

    o.rightClick(edge.x(), edge.y());
    ASSERT_TRUE(o.action("BreakoutTabInsert1")->isEnabled());
    EXPECT_FALSE(o.action("BreakoutTabDelete1")->isEnabled());
    o.action("BreakoutTabInsert1")->trigger();
    ASSERT_EQ(o.t1->BreakoutTabs.size(), 1u);
    EXPECT_NE(mivra::test::ContourBytes(*o.t1), tabFree);
    // The tab lies on the top edge, under the click.
    double x = edge.x(), y = edge.y();
    o.t1->ScreenToWorld(&x, &y);
    const double dpi = o.t1->Resolution;
    const double pixelDots = 1 / o.t1->ViewScaleX;
    EXPECT_NEAR(o.t1->BreakoutTabs[0].tabX * dpi, x, 2 * pixelDots);
    o.w.window->RepaintAll();
    EXPECT_GT(CountPixels(o.w.window->FrameBuffer(), around, red), 0) << "the red cross is drawn";

    // The same spot again: the cut ends lie farther than the tolerance, so
    // no second tab fits, and the tab there is offered for deletion.
    o.rightClick(edge.x(), edge.y());
    EXPECT_FALSE(o.action("BreakoutTabInsert1")->isEnabled());
    ASSERT_TRUE(o.action("BreakoutTabDelete1")->isEnabled());
    o.action("BreakoutTabDelete1")->trigger();
    EXPECT_TRUE(o.t1->BreakoutTabs.empty());
    EXPECT_EQ(mivra::test::ContourBytes(*o.t1), tabFree);
    o.w.window->RepaintAll();
    EXPECT_EQ(CountPixels(o.w.window->FrameBuffer(), around, red), 0);
}

TEST(BreakoutTabMenu, EntriesFollowThePopupPointAndDeleteAllRestoresTheContours) {
    OutlineWindow o;
    ASSERT_TRUE(o.t1 && o.t1->ContourList);
    const auto tabFree = mivra::test::ContourBytes(*o.t1);
    ASSERT_NE(o.action("BreakoutTab1"), nullptr);

    // Away from the board no tab can go in, and there is none to delete.
    o.rightClick(2, 2);
    EXPECT_TRUE(o.action("BreakoutTab1")->isVisible());
    EXPECT_FALSE(o.action("BreakoutTabInsert1")->isEnabled());
    EXPECT_FALSE(o.action("BreakoutTabDelete1")->isEnabled());
    EXPECT_FALSE(o.action("BreakoutTabClearAll1")->isEnabled());

    // With a tab on the outline "Delete All" is offered and gives the
    // tab-free contours back.
    ASSERT_TRUE(mivra::test::InsertTabOnOuterTop(*o.t1));
    ASSERT_NE(mivra::test::ContourBytes(*o.t1), tabFree);
    o.rightClick(2, 2);
    ASSERT_TRUE(o.action("BreakoutTabClearAll1")->isEnabled());
    o.action("BreakoutTabClearAll1")->trigger();
    EXPECT_TRUE(o.t1->BreakoutTabs.empty());
    EXPECT_EQ(mivra::test::ContourBytes(*o.t1), tabFree);
    EXPECT_FALSE(o.w.window->ClearBreakoutTabs(true));
}

}  // namespace
