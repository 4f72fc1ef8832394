// Small hooks of the main window, offscreen: the G-code view takes no typing
// and gives nothing out but takes a paste, the window comes back to the
// front, "Scroll In View" follows its setter, the spindle-fail wait of the
// run thread gets the operator's answer, and the cut-outs history and
// mechanical menus are there.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <atomic>
#include <thread>

#include "app/core/SingleInstance.h"
#include "app/machine/SpindleFailWait.h"
#include "app/mainwindow/GCodeView.h"
#include "app/mainwindow/MainWindowMessage.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using mivra::test::ShownWindow;

TEST(GCodeView, TakesNoTypingGivesNothingOutAndTakesAPaste) {
    ShownWindow w;
    QPlainTextEdit* memo = w.window->MemoG;
    ASSERT_NE(dynamic_cast<GCodeView*>(memo), nullptr);
    memo->setPlainText("G00 X1 Y2\nM30");
    memo->document()->setModified(false);
    memo->setFocus();
    memo->selectAll();

    // Keys that would type, delete, cut or undo change nothing.
    QTest::keyClicks(memo, "X9");
    QTest::keyClick(memo, Qt::Key_Backspace);
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), "G00 X1 Y2\nM30");
    EXPECT_FALSE(memo->document()->isModified());

    // The copy key leaves the clipboard alone; a copy by other means (and a
    // drag) carries no text.
    QApplication::clipboard()->setText("before");
    QTest::keyClick(memo, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(memo, Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
    memo->copy();
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
    EXPECT_EQ(memo->toPlainText(), "G00 X1 Y2\nM30");

    // Nothing reads the text through accessibility.
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(memo);
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->text(QAccessible::Value).isEmpty());
    EXPECT_TRUE(face->text(QAccessible::Name).isEmpty());
    EXPECT_EQ(face->textInterface(), nullptr);
    EXPECT_EQ(face->editableTextInterface(), nullptr);

    // A paste over the whole text replaces it and marks it modified;
    // navigation still moves the cursor.
    QApplication::clipboard()->setText("G01 X3\nM02");
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), "G01 X3\nM02");
    EXPECT_TRUE(memo->document()->isModified());
    QTest::keyClick(memo, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(memo->textCursor().position(), 0);

    // The program's own text still goes in.
    memo->setPlainText("G00 X0");
    EXPECT_EQ(memo->toPlainText(), "G00 X0");
}

TEST(WindowHooks, BringToFrontRestoresAndWithOneShowsAndRaises) {
    ShownWindow w;
    TFormCNC& window = *w.window;
    window.showMinimized();
    QCoreApplication::processEvents();
    EXPECT_EQ(window.HandleMessage(UM_BRING_TO_FRONT, 0, 0), 1);
    EXPECT_FALSE(window.isMinimized());

    // wParam 0 only restores: a hidden window stays hidden.
    window.hide();
    EXPECT_EQ(window.HandleMessage(UM_BRING_TO_FRONT, 0, 0), 1);
    EXPECT_FALSE(window.isVisible());
    // wParam 1 shows it again.
    EXPECT_EQ(window.HandleMessage(UM_BRING_TO_FRONT, 1, 0), 1);
    EXPECT_TRUE(window.isVisible());
    QTest::qWait(300);  // the attention check runs without harm
}

TEST(WindowHooks, ScrollInViewFollowsItsSetter) {
    ShownWindow w;
    QAction* scroll = w.window->findChild<QAction*>("ScrollInView1");
    ASSERT_NE(scroll, nullptr);
    w.window->SetScrollInView(true);
    EXPECT_TRUE(w.window->ScrollInViewOn());
    EXPECT_TRUE(scroll->isChecked());
    w.window->SetScrollInView(false);
    EXPECT_FALSE(w.window->ScrollInViewOn());
    EXPECT_FALSE(scroll->isChecked());
}

// The run thread waits under the code until the window's answer; the fatal
// code is only told and always stops; a stopped run ends the wait.
TEST(SpindleFail, TheRunThreadWaitsForTheOperatorsAnswer) {
    ShownWindow w;
    std::vector<std::string> asked, told;
    ProjectDialogs().ask = [&](QWidget*, const std::string& title, const std::string& text, bool) {
        asked.push_back(title + "|" + text);
        return ProjectDialogHooks::Yes;
    };
    ProjectDialogs().showError = [&](QWidget*, const std::string& title, const std::string&) {
        told.push_back(title);
    };
    struct Case {
        int32_t code;
        bool expected;
    };
    for (const Case& c : {Case{3, true}, Case{SpindleFailWait::kFatal, false}}) {
        std::atomic<int> result{-1};
        std::thread run([&] {
            result = RunSpindleFailWait().Wait(c.code, [] { PostToMainWindow(UM_SPINDLE_FAIL, 0, 0); }, nullptr);
        });
        for (int i = 0; i < 500 && result < 0; ++i) QTest::qWait(10);
        run.join();
        EXPECT_EQ(result, c.expected ? 1 : 0) << c.code;
        EXPECT_EQ(RunSpindleFailWait().Code(), 0);
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0],
              "Mivra -> Spindle Fail!|Spindle Fail!\n\nPlease, check the spindle!\n\nConfirm, when you are ready");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Mivra -> Fatal Error!");

    // Nobody answers, the run is stopped: the wait ends with "stop".
    std::atomic<bool> stop{false};
    std::atomic<int> result{-1};
    std::thread stopped([&] { result = RunSpindleFailWait().Wait(3, nullptr, [&] { return stop.load(); }); });
    QTest::qWait(30);
    stop = true;
    stopped.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(w.window->HandleMessage(UM_SPINDLE_FAIL, 0, 0), 0);  // nothing waits: no question
    EXPECT_EQ(asked.size(), 1u);
    ResetProjectDialogs();
}

TEST(WindowHooks, MechanicalAndCutoutsHistoryMenusFollowTheirStates) {
    ShownWindow w;
    QMenu* cam = w.window->menuBar()->findChild<QMenu*>("CAM1");
    ASSERT_NE(cam, nullptr);
    QMenu* mechanical = cam->findChild<QMenu*>("Mechanical2");
    QMenu* history = cam->findChild<QMenu*>("CutoutsHistory1");
    ASSERT_NE(mechanical, nullptr);
    ASSERT_NE(history, nullptr);
    for (const char* name : {"Showselectedcontours2", "Hideselectedcontours2", "ToolT0_2", "ToolT1_2",
                             "Invertselection2", "Selectallcontours2", "Clearsellection2"})
        EXPECT_NE(mechanical->findChild<QAction*>(name), nullptr) << name;
    // Without items and outside the edit mode everything is disabled.
    Q_EMIT mechanical->aboutToShow();
    for (QAction* action : mechanical->actions()) EXPECT_FALSE(action->isEnabled());
    Q_EMIT history->aboutToShow();
    EXPECT_FALSE(history->findChild<QAction*>("ClearHistoryofCutouts1")->isEnabled());
    EXPECT_FALSE(history->findChild<QAction*>("CutoutsHistorySetup1")->isEnabled());
    EXPECT_FALSE(w.window->HasCutoutsHistory());
}

// In a narrow window the zoom box still shows its whole text.
TEST(WindowHooks, TheZoomBoxShowsItsWholeTextInANarrowWindow) {
    ShownWindow w;
    for (int width : {1024, 800}) {
        w.window->resize(width, 700);
        QCoreApplication::processEvents();
        QComboBox* zoom = w.window->ComboBoxZoom;
        ASSERT_TRUE(zoom && zoom->lineEdit());
        const QFontMetrics metrics(zoom->lineEdit()->font());
        for (int i = 0; i < zoom->count(); ++i) {
            const int needed = metrics.horizontalAdvance(zoom->itemText(i));
            EXPECT_GE(zoom->lineEdit()->width(), needed) << width << ": " << zoom->itemText(i).toStdString();
        }
        // Where a user looks at it: the screenshot folder, when asked for.
        if (const QByteArray shots = qgetenv("MIVRA_SCREENSHOT_DIR"); !shots.isEmpty())
            w.window->grab().save(QString::fromUtf8(shots) + QString("/window-%1.png").arg(width));
    }
}

}  // namespace
