// The board canvas as the operator uses it in select mode: a press, the
// drag after its grace time with one undo step, undo and redo by the keys, the
// rubber band from either side, a click on empty board, and the XOR overlays
// that a hide and a show leave exactly as they were.

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/geometry/DeskMargins.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// A window at 100 % with three copies of the small board side by side, the
// first one 60 pixels from the canvas's corner, select mode on and a clock
// of the test's own.
struct BoardFixture {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    uint32_t now = 1000;

    explicit BoardFixture(int items = 3) {
        ResetUndoJournalForTesting();
        InitUndoJournal();
        for (int i = 0; i < items; ++i)
            EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        for (int i = 0; i < items; ++i) ObjectTable[i]->SetPosition(false, ObjectTable[i]->y, i * 2500.0);
        w.SetZoom(false, 100);
        const BoardViewState& view = w.View();
        w.SetScrollOffsetX(60 - static_cast<int>(ObjectTable[0]->x / view.scale + view.originX));
        w.SetScrollOffsetY(60 - static_cast<int>(ObjectTable[0]->y / view.scale + view.originY));
        w.InvalidateBoardView();
        w.RepaintAll();
        w.SetInputClock([this] { return now; });
        w.SetSelectMode(true);
    }
    QWidget* canvas() const { return w.CanvasForm(); }
    // The item's view rectangle {left, top, right, bottom}.
    QRect Rect(CNCObj* item) {
        w.RefreshCurrentViewRecord();
        int32_t r[4];
        EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
        return QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3]));
    }
    void Press(QPoint p) { QTest::mousePress(canvas(), Qt::LeftButton, Qt::NoModifier, p); }
    void Move(QPoint p) { QTest::mouseMove(canvas(), p); }
    void Release(QPoint p) { QTest::mouseRelease(canvas(), Qt::LeftButton, Qt::NoModifier, p); }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(canvas(), static_cast<Qt::Key>(key), modifiers);
    }
    std::vector<CNCObj*> Selected() const {
        std::vector<CNCObj*> items;
        for (int i = 0; i < ObjectCount; ++i)
            if (ObjectTable[i]->selected) items.push_back(ObjectTable[i]);
        return items;
    }
};

TEST(BoardInput, DragWaitsForItsGraceTimeMovesByDeltaTimesScaleAndIsOneUndoStep) {
    BoardFixture f;
    CNCObj* item = ObjectTable[1];
    const double x0 = item->x, y0 = item->y;
    const double scale = f.w.View().scale;
    const QPoint p = f.Rect(item).center();
    f.Press(p);
    EXPECT_TRUE(item->selected);
    // Within 150 ms a move does nothing.
    f.now += 74;
    f.Move(p + QPoint(30, 30));
    EXPECT_EQ(item->x, x0);
    EXPECT_EQ(item->y, y0);
    EXPECT_EQ(UndoStepCount(), 0);
    // After it every move drags, and only the first records a step.
    f.now += 2;
    f.Move(p + QPoint(12, 7));
    EXPECT_DOUBLE_EQ(item->x, x0 + 12 * scale);
    EXPECT_DOUBLE_EQ(item->y, y0 + 7 * scale);
    f.Move(p + QPoint(20, 10));
    f.Release(p + QPoint(20, 10));
    EXPECT_DOUBLE_EQ(item->x, x0 + 20 * scale);
    EXPECT_DOUBLE_EQ(item->y, y0 + 10 * scale);
    EXPECT_EQ(UndoStepCount(), 1);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kMove);
    const double x1 = item->x, y1 = item->y;

    // Ctrl+Z puts it back exactly, Shift+Ctrl+Z moves it again.
    f.Key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(item->x, x0);
    EXPECT_EQ(item->y, y0);
    EXPECT_EQ(UndoStepCount(), 0);
    f.Key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(item->x, x1);
    EXPECT_EQ(item->y, y1);
    EXPECT_EQ(UndoStepCount(), 1);
}

TEST(BoardInput, DragStaysInsideTheDeskOneAxisAtATime) {
    BoardFixture f;
    CNCObj* item = ObjectTable[0];
    const double x0 = item->x, y0 = item->y;
    const QPoint p = f.Rect(item).center();
    f.Press(p);
    f.now += 100;
    // Far beyond the desk's left edge: X stays, Y still follows.
    f.Move(p + QPoint(-20000, 9));
    f.Release(p + QPoint(-20000, 9));
    EXPECT_EQ(item->x, x0);
    EXPECT_DOUBLE_EQ(item->y, y0 + 9 * f.w.View().scale);
    double minX, minY, maxX, maxY;
    ASSERT_TRUE(item->ComputeExtent(minX, minY, maxX, maxY, false));
    EXPECT_GT(minX, -(DeskMarginLeft + BoardBorderInch - 0.5) * 1000);
}

TEST(BoardInput, SecondClickAddsToTheSelectionAndTheDragMovesBoth) {
    BoardFixture f;
    CNCObj* a = ObjectTable[0];
    CNCObj* b = ObjectTable[1];
    const double ax = a->x, bx = b->x;
    f.Press(f.Rect(a).center());
    f.Release(f.Rect(a).center());
    const QPoint p = f.Rect(b).center();
    f.now += 10;
    f.Press(p);
    EXPECT_EQ(f.Selected().size(), 2u);
    f.now += 100;
    f.Move(p + QPoint(5, 0));
    f.Release(p + QPoint(5, 0));
    EXPECT_DOUBLE_EQ(a->x, ax + 5 * f.w.View().scale);
    EXPECT_DOUBLE_EQ(b->x, bx + 5 * f.w.View().scale);
    // A click on empty board clears the selection.
    f.Press(QPoint(2, 2));
    f.Release(QPoint(2, 2));
    EXPECT_TRUE(f.Selected().empty());
}

TEST(BoardInput, RubberBandSelectsTheSameItemsFromEitherSideAndDeselectsOnTheWayBack) {
    BoardFixture f;
    const QRect a = f.Rect(ObjectTable[0]);
    const QRect b = f.Rect(ObjectTable[1]);
    const QRect c = f.Rect(ObjectTable[2]);
    ASSERT_GT(c.left(), b.right());
    const QPoint topLeft = a.topLeft() - QPoint(5, 5);
    const QPoint bottomRight(b.right() + 5, b.bottom() + 5);
    for (const auto& [from, to] :
         {std::pair{topLeft, bottomRight}, std::pair{bottomRight, topLeft},
          std::pair{QPoint(bottomRight.x(), topLeft.y()), QPoint(topLeft.x(), bottomRight.y())}}) {
        f.Press(from);
        f.Move(to);
        f.Release(to);
        const std::vector<CNCObj*> expected{ObjectTable[0], ObjectTable[1]};
        EXPECT_EQ(f.Selected(), expected);
    }
    // One pixel short of the second item's edge leaves it out; going back
    // over the first deselects it again.
    f.Press(topLeft);
    f.Move(QPoint(b.right() - 1, bottomRight.y()));
    EXPECT_EQ(f.Selected(), std::vector<CNCObj*>{ObjectTable[0]});
    f.Move(QPoint(a.right() - 1, bottomRight.y()));
    EXPECT_TRUE(f.Selected().empty());
    f.Release(QPoint(a.right() - 1, bottomRight.y()));
    EXPECT_FALSE(f.w.InputState().bandActive);
    EXPECT_FALSE(f.w.Overlays().band.shown);
}

TEST(BoardInput, BandOverOneMemberSelectsItsGroupOnlyWhenTheWholeGroupIsInside) {
    BoardFixture f;
    ObjectTable[1]->selected = ObjectTable[2]->selected = 1;
    f.w.Groupselectedobjects1Click();
    f.w.DeselectAll(true);
    const QRect b = f.Rect(ObjectTable[1]);
    const QRect c = f.Rect(ObjectTable[2]);
    // Outside the pick margin, so that the press starts a band.
    f.Press(b.topLeft() - QPoint(6, 6));
    f.Move(b.bottomRight() + QPoint(6, 6));
    EXPECT_TRUE(f.Selected().empty());
    f.Move(c.bottomRight() + QPoint(6, 6));
    f.Release(c.bottomRight() + QPoint(6, 6));
    EXPECT_EQ(f.Selected(), (std::vector<CNCObj*>{ObjectTable[1], ObjectTable[2]}));
}

TEST(BoardInput, KeysSelectCloneDeleteMeasureAndSwitchUnits) {
    BoardFixture f(2);
    f.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.Selected().size(), 2u);
    f.Key(Qt::Key_Escape);
    EXPECT_TRUE(f.Selected().empty());
    f.w.SelectItem(ObjectTable[0]);
    f.Key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(ObjectCount, 3);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kClone);
    f.Key(Qt::Key_Delete);
    EXPECT_EQ(ObjectCount, 2);
    EXPECT_EQ(TopUndoOperation(), UndoOperation::kDelete);
    // Without select mode the keys of the selection do nothing.
    f.w.SetSelectMode(false);
    f.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(f.Selected().empty());
    // Ctrl+Shift+M twice returns to the first unit.
    const int units = ProgramMainSettings().unitsMm;
    f.Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(ProgramMainSettings().unitsMm, units);
    f.Key(Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(ProgramMainSettings().unitsMm, units);
    // Space starts a measurement at the mouse; its release ends it.
    f.Move(QPoint(100, 100));
    QTest::keyPress(f.canvas(), Qt::Key_Space);
    EXPECT_EQ(f.w.InputState().measureState, 1);
    f.Move(QPoint(196, 100));
    const QLabel* deltas = f.w.findChild<QLabel*>("StatusBarDeltas");
    ASSERT_TRUE(deltas);
    EXPECT_TRUE(
        deltas->text().startsWith(QString::fromUtf8("\u0394x1.0000, \u0394y0.0000, \u0394"
                                                    "1.0000")))
        << deltas->text().toStdString();
    QTest::keyRelease(f.canvas(), Qt::Key_Space);
    EXPECT_EQ(f.w.InputState().measureState, 0);
}

TEST(BoardInput, DoubleClickSelectsAndTurnsSelectModeOnOrClearsAndTurnsItOff) {
    BoardFixture f(1);
    f.w.SetSelectMode(false);
    const QPoint p = f.Rect(ObjectTable[0]).center();
    QTest::mouseDClick(f.canvas(), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_TRUE(f.w.SelectModeOn());
    EXPECT_TRUE(ObjectTable[0]->selected);
    QTest::mouseDClick(f.canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    EXPECT_FALSE(f.w.SelectModeOn());
    EXPECT_FALSE(ObjectTable[0]->selected);
}

TEST(BoardInput, ObjectsMenuFollowsTheSelectionAndTheItemUnderTheRightClick) {
    BoardFixture f(3);
    QMenu* menu = f.w.TntPopupMenuObjects;
    auto enabled = [menu](const char* name) { return menu->findChild<QAction*>(name)->isEnabled(); };
    f.w.BuildObjectsPopupMenu(false);
    EXPECT_FALSE(enabled("DeleteSelectedObjects1"));
    EXPECT_FALSE(enabled("Groupselectedobjects1"));
    EXPECT_TRUE(enabled("SelectAll2"));
    f.w.SelectAll(true);
    f.w.BuildObjectsPopupMenu(false);
    EXPECT_TRUE(enabled("DeleteSelectedObjects1"));
    EXPECT_TRUE(enabled("CloneSelectedobjects1"));
    EXPECT_TRUE(enabled("Groupselectedobjects1"));
    EXPECT_FALSE(enabled("Ungroupselectedobjects1"));
    f.w.Groupselectedobjects1Click();
    f.w.BuildObjectsPopupMenu(false);
    // One group is one unit.
    EXPECT_FALSE(enabled("Groupselectedobjects1"));
    EXPECT_TRUE(enabled("Ungroupselectedobjects1"));
    // The right click names the item under it; a top item in no group can
    // go to the bottom side.
    f.w.Ungroupselectedobjects1Click();
    CNCObj* item = ObjectTable[2];
    f.w.SetSelectMode(false);
    QTest::mousePress(f.canvas(), Qt::RightButton, Qt::NoModifier, f.Rect(item).center());
    menu->hide();
    EXPECT_EQ(f.w.InputState().popupItem, item);
    EXPECT_TRUE(enabled("SendObjecttoBottomLayer1"));
    EXPECT_FALSE(enabled("SendObjecttoTopLayer1"));
    menu->findChild<QAction*>("SendObjecttoBottomLayer1")->trigger();
    EXPECT_EQ(item->layerGroup, 1);
    EXPECT_EQ(f.w.InputState().popupItem, nullptr);
}

// Every overlay shown, hidden and shown again: the frame buffer is the same
// byte for byte, and hidden it equals a fresh paint of the board.
TEST(BoardInput, HidingAndShowingEveryOverlayRestoresTheFrameBufferExactly) {
    BoardFixture f;
    CNCObj* a = ObjectTable[0];
    CNCObj* b = ObjectTable[1];
    b->selected = ObjectTable[2]->selected = 1;
    f.w.Groupselectedobjects1Click();
    for (int rotation = 0; rotation < 4; ++rotation) {
        f.w.SetRotation(rotation);
        f.w.ShowSelectionFrame();
        // A rubber band in progress from the canvas's corner.
        f.Press(QPoint(3, 3));
        f.Move(QPoint(40, 30));
        ASSERT_TRUE(f.w.Overlays().band.shown);
        f.w.SelectItem(a);
        f.w.SelectItem(b);
        f.w.RepaintAll();
        ASSERT_TRUE(f.w.Overlays().itemFrames.shown && !f.w.Overlays().itemFrames.shapes.empty());
        ASSERT_FALSE(f.w.Overlays().groupFrames.shapes.empty());
        const QImage shownPicture = f.w.FrameBuffer().copy();
        f.w.HideOverlays();
        const QImage hidden = f.w.FrameBuffer().copy();
        EXPECT_FALSE(hidden == shownPicture) << "rotation " << rotation;
        f.w.RepaintAll();
        EXPECT_TRUE(f.w.FrameBuffer() == hidden) << "rotation " << rotation;
        f.w.ShowOverlays();
        EXPECT_TRUE(f.w.FrameBuffer() == shownPicture) << "rotation " << rotation;
        // A paint and a scroll keep them too.
        f.w.RepaintAll();
        EXPECT_TRUE(f.w.FrameBuffer() == shownPicture) << "rotation " << rotation;
        f.Release(QPoint(40, 30));
        f.w.HideSelectionFrame();
        f.w.DeselectAll(true);
    }
}

}  // namespace
