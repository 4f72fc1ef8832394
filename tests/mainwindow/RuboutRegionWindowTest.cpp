// Rub-out regions drawn on the board canvas: with "Select Rubout region"
// down, a drag over two boards gives each a region, with Ctrl only the one
// under the cursor, and the band selects no item.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Two copies of the small board side by side at 100 %, the first 60 pixels
// from the canvas's corner.
struct TwoBoards {
    mivra::test::ShownWindow shown;
    TFormCNC& w = *shown.window;

    TwoBoards() {
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        for (int i = 0; i < 2; ++i) ObjectTable[i]->SetPosition(false, ObjectTable[0]->y, i * 2500.0);
        Place();
    }
    void Place() {
        w.SetZoom(false, 100);
        const BoardViewState& view = w.View();
        w.SetScrollOffsetX(60 - static_cast<int>(ObjectTable[0]->x / view.scale + view.originX));
        w.SetScrollOffsetY(60 - static_cast<int>(ObjectTable[0]->y / view.scale + view.originY));
        w.InvalidateBoardView();
        w.RepaintAll();
    }
    QRect Rect(CNCObj* item) {
        w.RefreshCurrentViewRecord();
        int32_t r[4];
        EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
        return QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3]));
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers) {
        QWidget* canvas = w.CanvasForm();
        QTest::mousePress(canvas, Qt::LeftButton, modifiers, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, modifiers, to);
    }
};

// Rub-out paths the first tool slot of an item holds.
int RuboutPathCount(CNCObj* item) {
    CNCVector* t1 = item->Layer()->GetToolLayer(0);
    const Tarray* contours = t1 ? t1->PolyVector.Rubout[0].Contours : nullptr;
    return contours ? contours->Count() : 0;
}

TEST(RuboutRegionWindow, DragOverTwoBoardsAddsARegionToEachAndCtrlOnlyToTheOneUnderTheCursor) {
    TwoBoards f;
    auto* select = f.w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    auto* process = f.w.findChild<QToolButton*>("TntSpeedButtonProcessRubout");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(select->isEnabled());
    EXPECT_FALSE(process->isEnabled()) << "no regions to process";
    select->click();
    ASSERT_TRUE(f.w.RuboutSelectMode());
    CNCObj* first = ObjectTable[0];
    CNCObj* second = ObjectTable[1];
    const QRect a = f.Rect(first), b = f.Rect(second);
    ASSERT_LT(a.right(), b.left());
    const QPoint from = a.center() - QPoint(0, a.height() / 4), to = b.center() + QPoint(0, b.height() / 4);
    f.Drag(from, to, Qt::NoModifier);
    EXPECT_EQ(first->GetRuboutRegionCount(), 1);
    EXPECT_EQ(second->GetRuboutRegionCount(), 1);
    EXPECT_FALSE(first->selected || second->selected) << "the band selects no item";

    // Process Rubout computes the rub-out of both and stays down until a
    // region is added.
    ASSERT_TRUE(process->isEnabled());
    process->click();
    EXPECT_TRUE(f.w.RuboutProcessed());
    EXPECT_TRUE(process->isChecked());
    EXPECT_GT(RuboutPathCount(first), 0);
    EXPECT_GT(RuboutPathCount(second), 0);
    // Where a user looks for it: the screenshot folder, when asked for: a
    // region on each board rubbed out beside the insulation paths, the tool
    // buttons' captions in the tool bar.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        const QSize size = f.w.size();
        f.w.resize(1500, 700);
        QCoreApplication::processEvents();
        f.w.InvalidateBoardView();
        f.w.RepaintAll();
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.w.grab().save(QString::fromUtf8(folder) + "/rubout-regions.png"));
        f.w.resize(size);
        QCoreApplication::processEvents();
        f.Place();
    }

    f.Drag(from, to, Qt::ControlModifier);
    EXPECT_EQ(first->GetRuboutRegionCount(), 1);
    EXPECT_EQ(second->GetRuboutRegionCount(), 2);
    EXPECT_FALSE(f.w.RuboutProcessed()) << "a new region waits for processing";
    EXPECT_FALSE(process->isChecked());
    // A drag along a line is no region.
    f.Drag(b.center(), b.center() + QPoint(40, 0), Qt::NoModifier);
    EXPECT_EQ(second->GetRuboutRegionCount(), 2);
    // Released, the button gives the canvas back to panning.
    select->click();
    EXPECT_FALSE(f.w.RuboutSelectMode());
    f.Drag(from, to, Qt::NoModifier);
    EXPECT_EQ(first->GetRuboutRegionCount(), 1);
}

}  // namespace
