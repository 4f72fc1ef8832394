// The main window's small services, offscreen: the display units and their
// refresh, the forwarders other windows call (with and without a main
// window), the clamped scroll and "Scroll In View", the zoom items of the
// board pop-up, the close request, and the timer's idle duty waiting while a
// handler runs.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <algorithm>

#include "app/core/ModalBrackets.h"
#include "app/mainwindow/MainWindowForwarders.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/OpenFileHandOff.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/ViewServices.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "platform/IniFile.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

int CountCalls(const char* name) {
    const auto& calls = RecordedServiceCalls();
    return static_cast<int>(std::count(calls.begin(), calls.end(), std::string(name)));
}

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

    ClearRecordedServiceCalls();
    window.mm1Click();
    EXPECT_TRUE(label->text().startsWith("[mm]"));
    EXPECT_EQ(ProgramMainSettings().unitsMm, 1);
    EXPECT_EQ(StoredUnits(w), "1");
    EXPECT_EQ(CountCalls("stand-in UpdateDrillToolsCaption"), 1);

    // The second switch to millimetres: the label is not even rewritten.
    label->setText("untouched");
    ClearRecordedServiceCalls();
    window.mm1Click();
    EXPECT_EQ(label->text(), "untouched");
    EXPECT_EQ(CountCalls("stand-in UpdateDrillToolsCaption"), 0);

    window.SetUnits(1, true);
    EXPECT_TRUE(label->text().startsWith("[mm]"));
    EXPECT_EQ(CountCalls("stand-in UpdateDrillToolsCaption"), 1);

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
    EXPECT_EQ(GetMainWindowHandle(), nullptr);
    EXPECT_FALSE(EnableMainWindow(false));
    EXPECT_FALSE(PostToMainWindow(3328, 0, 0));
    EXPECT_EQ(SendToMainWindow(3355, 6, 0), 0);
    EXPECT_EQ(GetMainViewScale(), 1.0);
    EXPECT_EQ(ScrollMainView(10, 10), 0);
    EXPECT_FALSE(LoadProgramIntoEditor("G0 X1"));
    EXPECT_FALSE(RestoreProjectSnapshot("/no/such.MVJ", false));
    EXPECT_EQ(GetSurfaceTransformState(), 0);
    SetMainViewScale(0, 3.0);
    ShowMainTackMarks();
    RefreshAfterUndo();
}

TEST(MainWindowServices, ForwardersActOnTheMainWindow) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    EXPECT_EQ(GetMainWindowHandle(), &window);

    // The same enabled state changes nothing and still answers true.
    EXPECT_TRUE(EnableMainWindow(true));
    EXPECT_TRUE(window.isEnabled());
    EXPECT_TRUE(EnableMainWindow(false));
    EXPECT_FALSE(window.isEnabled());
    EXPECT_TRUE(EnableMainWindow(true));

    const double scale = GetMainViewScale();
    EXPECT_EQ(scale, window.View().scale);
    SetMainViewScale(1, scale + 0.09);
    EXPECT_EQ(window.View().scale, scale) << "within 0.1 the view stays";
    SetMainViewScale(1, scale / 2);
    EXPECT_NEAR(window.View().scale, scale / 2, 0.01 * scale);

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

}  // namespace
