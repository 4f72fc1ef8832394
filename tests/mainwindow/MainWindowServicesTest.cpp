// The main window's small services, offscreen: the display units and their
// refresh, the forwarders other windows call (with and without a main
// window), the clamped scroll and "Scroll In View", the zoom items of the
// board pop-up, the close request, the timer's idle duty waiting while a
// handler runs, canvas points as board points, the select-mode button, the
// selection and group services for other windows and the short yield.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "app/core/ModalBrackets.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ViewServices.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/UndoJournal.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

std::string StoredUnits(const ShownWindow& w) {
    return mivra::platform::GetPrivateProfileText("SettingsVRKE", "Units[mm]", "(none)",
                                                  w.program.settingsFile().string().c_str());
}

TEST(MainWindowServices, ASecondSwitchToTheSameUnitsRefreshesNothingUnlessForced) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    auto* label = window.findChild<QLabel*>("StatusBarUnits");
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(label->text().startsWith("[in]"));

    // The tool captions show lengths in the unit in force.
    auto* stencil = window.findChild<QToolButton*>("TntSpeedButtonStencilTool");
    ASSERT_NE(stencil, nullptr);
    EXPECT_TRUE(stencil->text().endsWith("mil")) << stencil->text().toStdString();
    window.mm1Click();
    EXPECT_TRUE(label->text().startsWith("[mm]"));
    EXPECT_EQ(ProgramMainSettings().unitsMm, 1);
    EXPECT_EQ(StoredUnits(w), "1");
    EXPECT_TRUE(stencil->text().endsWith("mm")) << stencil->text().toStdString();

    // The second switch to millimetres: nothing is even rewritten.
    label->setText("untouched");
    stencil->setText("untouched");
    window.mm1Click();
    EXPECT_EQ(label->text(), "untouched");
    EXPECT_EQ(stencil->text(), "untouched");

    window.SetUnits(1, true);
    EXPECT_TRUE(label->text().startsWith("[mm]"));
    EXPECT_TRUE(stencil->text().endsWith("mm"));

    // Ctrl+Shift+M goes back to inches through the same switch.
    QTest::keyClick(window.CanvasForm(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(label->text().startsWith("[in]"));
    EXPECT_EQ(StoredUnits(w), "0");

    // The board pop-up checks the unit in force.
    QMenu* popup = window.TntPopupMenuObjects;
    Q_EMIT popup->aboutToShow();
    EXPECT_TRUE(popup->findChild<QAction*>("mil1")->isChecked());
    EXPECT_FALSE(popup->findChild<QAction*>("mm1")->isChecked());
}

TEST(MainWindowServices, WithoutAMainWindowTheForwardersDoNothing) {
    ASSERT_EQ(MainWindowMessageTarget(), nullptr);
    EXPECT_FALSE(EnableMainWindow(false));
    EXPECT_FALSE(PostToMainWindow(3328, 0, 0));
    EXPECT_EQ(SendToMainWindow(3355, 6, 0), 0);
    EXPECT_EQ(GetMainViewScale(), 1.0);
    EXPECT_EQ(ScrollMainView(10, 10), 0);
    EXPECT_EQ(QueryMainPnpSetting('B'), 'B');
    EXPECT_EQ(QueryMainPnpSetting('T'), 'T');
    EXPECT_TRUE(MainBoardViewSize().isEmpty());
    RefreshMainViewRecord();
    RaiseMainRefreshRequest();
    EXPECT_FALSE(LoadProgramIntoEditor("G0 X1"));
    EXPECT_FALSE(RestoreProjectSnapshot("/no/such.MVJ", false));
    SetMainViewScale(0, 3.0);
    ShowMainTackMarks();
    RefreshAfterUndo();
    SetStatusComment("G0 (comment)");
    ClearStatusComment();
}

TEST(MainWindowServices, ForwardersActOnTheMainWindow) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    EXPECT_EQ(MainWindowMessageTarget(), &window);

    // The same enabled state changes nothing and still answers true.
    EXPECT_TRUE(EnableMainWindow(true));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(EnableMainWindow(false));
    EXPECT_FALSE(window.isEnabled());
    EXPECT_TRUE(EnableMainWindow(true));

    // The zoom in percent, as the zoom box shows it.
    const double zoom = GetMainViewScale();
    EXPECT_DOUBLE_EQ(zoom, GetZoomPercent(window.View()));
    const double scale = window.View().scale;
    SetMainViewScale(1, zoom + 0.09);
    EXPECT_EQ(window.View().scale, scale) << "within 0.1 the view stays";
    const double target = zoom / 2 >= kMinZoomPercent ? zoom / 2 : zoom * 2;
    SetMainViewScale(1, target);
    EXPECT_NEAR(GetMainViewScale(), target, 0.01 * target);
    EXPECT_NEAR(window.View().scale, scale * zoom / target, 0.01 * scale * zoom / target) << "dots per pixel";

    // The side of the view selector: odd items show a bottom side.
    for (int index = 0; index < window.ComboBoxView2->count(); ++index) {
        window.ComboBoxView2->setCurrentIndex(index);
        EXPECT_EQ(QueryMainPnpSetting('X'), index % 2 ? 'B' : 'T') << index;
    }

    window.ComboBoxCNCProcess->addItems({"Drill (Top)", "Drill (Bottom)"});
    window.ComboBoxCNCProcess->setCurrentIndex(1);
    window.MemoG->document()->setModified(false);
    EXPECT_TRUE(LoadProgramIntoEditor("G0 X1 Y2\nM30\n"));
    EXPECT_EQ(window.MemoG->toPlainText().toStdString(), "G0 X1 Y2\nM30\n");
    EXPECT_TRUE(window.MemoG->document()->isModified());
    EXPECT_EQ(window.ComboBoxCNCProcess->currentIndex(), -1);
}

// A point within 10 pixels of an edge comes to the middle; further inside
// nothing moves.
TEST(MainWindowServices, MachineInViewShiftBringsAPointNearAnEdgeToTheMiddle) {
    // A view 810 pixels wide: (810 - 10) / 2 = 400.
    struct Case {
        int position, shift;
    } const cases[] = {
        {5, 405}, {9, 401}, {10, 0}, {15, 0}, {799, 0}, {800, -400}, {805, -405}, {-30, 440},
    };
    for (const Case& c : cases) EXPECT_EQ(MachineInViewShift(c.position, 810), c.shift) << c.position;
}

// However large the delta, the view stays on the desk: the scroll bars end
// at their limits, at every rotation.
TEST(MainWindowServices, ClampedScrollStaysOnTheDesk) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    window.SetZoom(true, 400);
    window.UpdateScrollBars(true);
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        window.SetRotation(rotation);
        QScrollBar* horz = window.ScrollBarHorz;
        QScrollBar* vert = window.ScrollBarVert;
        ASSERT_GT(horz->maximum(), 0);
        ASSERT_GT(vert->maximum(), 0);
        for (int sign : {1, -1}) {
            ScrollMainView(sign * 100000, sign * 100000);
            const bool atMin = horz->value() == horz->minimum();
            EXPECT_TRUE(atMin || horz->value() == horz->maximum());
            EXPECT_TRUE(vert->value() == vert->minimum() || vert->value() == vert->maximum());
            EXPECT_EQ(-window.View().offsetX, (rotation & 1) ? vert->value() : horz->value());
            EXPECT_EQ(ScrollMainView(sign * 100000, sign * 100000), 0) << "already at the limit";
        }
    }
}

TEST(MainWindowServices, ZoomItemsOfTheBoardPopUp) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    QMenu* popup = window.TntPopupMenuObjects;
    window.ZoomToFit();
    const double fitted = w.zoom();
    Q_EMIT popup->aboutToShow();
    popup->findChild<QAction*>("ZoomPlus")->trigger();
    EXPECT_GT(w.zoom(), fitted);
    popup->findChild<QAction*>("ZoomMinus")->trigger();
    popup->findChild<QAction*>("ZoomMinus")->trigger();
    EXPECT_LT(w.zoom(), fitted);
    popup->findChild<QAction*>("Panorame1")->trigger();
    EXPECT_EQ(w.zoom(), fitted);
}

// A changed job asks to save at the close: Cancel, and Yes whose Save As is
// cancelled, keep the window; No closes.  A long operation refuses.
TEST(MainWindowServices, CloseRequestOfAChangedJob) {
    struct Case {
        const char* name;
        ProjectDialogHooks::Answer answer;
        bool closes;
    } const cases[] = {
        {"cancel", ProjectDialogHooks::Cancel, false},
        {"yes, save cancelled", ProjectDialogHooks::Yes, false},
        {"no", ProjectDialogHooks::No, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShownWindow w;
        TFormCNC& window = *w.window;
        ASSERT_TRUE(window.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        CountObjectChange();
        int questions = 0;
        ProjectDialogs().ask = [&](QWidget*, const std::string&, const std::string&, bool) {
            ++questions;
            return c.answer;
        };
        ProjectDialogs().chooseFile = [](QWidget*, const std::string&, bool, const std::string&, const std::string&) {
            return std::string();
        };
        window.BeginLongOperation();
        EXPECT_FALSE(window.close());
        EXPECT_EQ(questions, 0);
        window.EndLongOperation();
        EXPECT_EQ(window.close(), c.closes);
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(window.isVisible(), !c.closes);
        // A silent close asks nothing.
        window.SetSilentClose(true);
        questions = 0;
        EXPECT_TRUE(window.close());
        EXPECT_EQ(questions, 0);
        ResetProjectDialogs();
    }
}

// The pending file waits while a handler of the window runs (its dialog, an
// import) and opens at the next tick after it.
TEST(MainWindowServices, TheTimerOpensAPendingFileOnlyOutsideTheHandlers) {
    ShownWindow w;
    const std::string arguments =
        "open=\"" + mivra::test::TestDataPath("excellon/board-in-decimal.drl").string() + "\"";
    {
        DepthScope handler(MainHandlerDepth);
        ASSERT_TRUE(HandOffOpenFile(arguments.c_str(), false));
        QTest::qWait(300);
        EXPECT_EQ(ObjectCount, 0);
    }
    {
        DepthScope generation(ProgramGenerationDepth);
        QTest::qWait(300);
        EXPECT_EQ(ObjectCount, 0);
    }
    QTRY_COMPARE_WITH_TIMEOUT(ObjectCount, 1, 5000);
}

// Every canvas point, at every rotation and with the view scrolled, comes
// back to itself through the board and the view; the snapped Y lies on a
// whole machine step and within half a step of the exact one.
TEST(MainWindowServices, CanvasPointsBecomeBoardPointsAtEveryRotation) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    window.SetZoom(true, 400);
    window.UpdateScrollBars(true);
    ScrollMainView(-137, -73);
    const double resolution = ProgramMainSettings().machineResolutionDpi;
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        window.SetRotation(rotation);
        for (const QPoint p : {QPoint(0, 0), QPoint(5, 7), QPoint(211, 131), QPoint(611, 402)}) {
            double x, y;
            window.ScreenToBoard(p.x(), p.y(), x, y);
            int cx, cy;
            BoardToView(window.View(), x, y, cx, cy);
            ViewToCanvasPoint(window.View(), cx, cy);
            EXPECT_EQ(QPoint(cx, cy), p);
            double sx, sy;
            window.ScreenToBoardSnapped(p.x(), p.y(), sx, sy);
            EXPECT_EQ(sx, x);
            EXPECT_NEAR(sy * resolution, std::round(sy * resolution), 1e-6);
            EXPECT_LE(std::fabs(sy - y), 0.5 / resolution + 1e-9);
        }
    }
    // The mouse as the canvas sees it.
    QCursor::setPos(w.canvas()->mapToGlobal(QPoint(40, 30)));
    EXPECT_EQ(window.GetCursorOnCanvas(), QPoint(40, 30));
}

// Two items of one job, the second hidden.
struct TwoItems {
    ShownWindow w;
    CNCObj* shown = nullptr;
    CNCObj* hidden = nullptr;
    TwoItems() {
        const std::string path = mivra::test::TestDataPath("joblayer/small-board.gbr").string();
        EXPECT_TRUE(w.window->ImportLayerFile(path));
        EXPECT_TRUE(w.window->ImportLayerFile(path));
        EXPECT_EQ(ObjectCount, 2);
        shown = ObjectTable[0];
        hidden = ObjectTable[1];
        hidden->enabled = 0;
    }
};

// The window's select-all skips hidden items.
TEST(MainWindowServices, SelectAndDeleteActOnVisibleItems) {
    TwoItems f;
    TFormCNC& window = *f.w.window;
    window.SelectAll(true);
    EXPECT_TRUE(f.shown->selected);
    EXPECT_FALSE(f.hidden->selected);
    f.hidden->selected = 1;
    window.DeselectAll(true);
    EXPECT_FALSE(f.shown->selected);
    EXPECT_FALSE(f.hidden->selected);

    // Delete takes the selected visible items only.
    f.shown->selected = 1;
    ASSERT_TRUE(window.DeleteSelectedObjects(true, true, false));
    ASSERT_EQ(ObjectCount, 1);
    EXPECT_EQ(ObjectTable[0], f.hidden);
    EXPECT_FALSE(window.DeleteSelectedObjects(true, true, false)) << "nothing selected";
}

TEST(MainWindowServices, RemovingAGroupTakesItOutOfItsHolder) {
    TwoItems f;
    auto* outer = new CNCObjGroup(0);
    auto* inner = new CNCObjGroup(1);
    outer->AddObject(f.shown);
    outer->AddGroup(inner);
    inner->AddObject(f.hidden);

    ASSERT_TRUE(RemoveGroupEverywhere(inner));
    ASSERT_EQ(outer->Members().size(), 1u);
    EXPECT_EQ(outer->Members()[0].Item(), f.shown);
    EXPECT_EQ(std::count(RegisteredGroups().begin(), RegisteredGroups().end(), inner), 0);
    EXPECT_EQ(ObjectCount, 2) << "the items stay in the job";

    // A top-level group has no holder and stays.
    EXPECT_FALSE(RemoveGroupEverywhere(outer));
    EXPECT_EQ(std::count(RegisteredGroups().begin(), RegisteredGroups().end(), outer), 1);
    DeleteGroup(outer);
}

// The arrow button: select mode follows it, a pending drag ends, nothing
// stays selected, and the edit modes of other tools end.
TEST(MainWindowServices, TheArrowButtonStartsSelectModeWithNothingSelected) {
    TwoItems f;
    TFormCNC& window = *f.w.window;
    auto* arrow = window.findChild<QToolButton*>("TntSpeedButtonArrow");
    ASSERT_NE(arrow, nullptr);
    auto* ruboutSelect = window.findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    ASSERT_NE(ruboutSelect, nullptr);
    ruboutSelect->setChecked(true);
    f.shown->selected = 1;
    window.TntSpeedButtonArrowClick(true);
    EXPECT_TRUE(window.SelectModeOn());
    EXPECT_TRUE(arrow->isChecked());
    EXPECT_EQ(window.CountSelected(), 0);
    EXPECT_FALSE(window.MechanicalEditModeOn());
    EXPECT_FALSE(ruboutSelect->isChecked()) << "the rub-out region selection ended";

    // A press on the item picks it for a drag; the button ends that.
    f.shown->enabled = 1;
    window.SelectAll(false);
    ASSERT_GT(window.CountSelected(), 0);
    arrow->click();
    EXPECT_FALSE(window.SelectModeOn());
    EXPECT_EQ(window.InputState().draggedItem, nullptr);
    EXPECT_FALSE(window.InputState().buttonHeld);
    EXPECT_EQ(window.CountSelected(), 0);
}

// Queued events run while the window is disabled; its enabled state comes
// back as it was.
TEST(MainWindowServices, YieldRunsQueuedEventsWithTheWindowDisabled) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled);
        window.setEnabled(enabled);
        int ran = 0;
        bool enabledMeanwhile = true;
        QTimer::singleShot(0, &window, [&] {
            ++ran;
            enabledMeanwhile = window.isEnabled();
        });
        EXPECT_TRUE(window.YieldWhileDisabled());
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(enabledMeanwhile);
        EXPECT_EQ(window.isEnabled(), enabled);
    }
    window.setEnabled(true);
}

}  // namespace
