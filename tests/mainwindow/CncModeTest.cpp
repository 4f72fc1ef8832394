// CNC mode in the main window, offscreen: the mode switch, the machine
// panel's rule table applied to the controls, and jogging on the simulated
// controller (system clock).
#include <gtest/gtest.h>

#include "app/importers/DrillLayerSource.h"  // before Qt: its records name a field "slots"
// clang-format off
#include <QApplication>
#include <QElapsedTimer>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
// clang-format on

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/DataFolders.h"
#include "app/core/ProcessEnvironment.h"
#include "app/importers/DrillLayerSource.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/InterpreterSettings.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/MainWindowMessages.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/ServiceStandIns.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/CncWindow.h"
#include "tests/mainwindow/MachineHoles.h"
#include "tests/mainwindow/RunFixtures.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::AddDrillItem;
using mivra::test::CncWindow;
using mivra::test::EnterWithDrillJob;
using mivra::test::PromptAnswerer;
using mivra::test::WaitFor;

// No move under way and none queued on the controller.
bool MachineAtRest() {
    return !MachineLayer().MoveInProgress() && Simulator().Idle() && Simulator().QueuedMoves() == 0;
}

TEST(CncMode, CncButtonSwapsThePanelsAndBuildsThePrograms) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_FALSE(window.CncMode());
    EXPECT_TRUE(window.PanelTools_L->isVisible());
    EXPECT_FALSE(window.PanelNC_L->isVisible());

    w.enter();
    EXPECT_TRUE(window.CncMode());
    EXPECT_TRUE(MachineFlags().cncMode);
    EXPECT_TRUE(w.button("TntSpeedButtonCNCMachine")->isChecked());
    EXPECT_TRUE(window.PanelNC_L->isVisible());
    EXPECT_TRUE(window.PanelNC_R->isVisible());
    EXPECT_FALSE(window.PanelTools_L->isVisible());
    EXPECT_TRUE(MachineLayer().Initialised());
    EXPECT_EQ(window.ComboBoxCNCProcess->count(), 0) << "an empty job has no programs";
    // The right panel lies at the window's right edge, beside the canvas.
    EXPECT_EQ(window.PanelNC_R->geometry().right(), window.centralWidget()->width() - 1);
    EXPECT_LE(window.PanelPaint->geometry().right(), window.PanelNC_R->geometry().left());
    EXPECT_EQ(window.PanelPaint->geometry().left(), window.PanelNC_L->geometry().right() + 1);

    w.leave();
    EXPECT_FALSE(window.CncMode());
    EXPECT_FALSE(w.button("TntSpeedButtonCNCMachine")->isChecked());
    EXPECT_TRUE(window.PanelTools_L->isVisible());
    EXPECT_FALSE(window.PanelNC_L->isVisible());
    EXPECT_FALSE(window.PanelNC_R->isVisible());
}

TEST(CncMode, PanelControlsFollowPauseAndEmergencyStop) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    QToolButton* run = w.button("TntSpeedButtonRunG0");
    QToolButton* stop = w.button("TntSpeedButtonGStop");
    QToolButton* pause = w.button("TntSpeedButtonPause");
    QToolButton* jog = w.button("TntSpeedButtonJogX_Plus");
    window.UpdateControlPanel();
    EXPECT_TRUE(run->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_TRUE(jog->isEnabled());
    EXPECT_EQ(pause->text(), "Pause");

    pause->click();
    window.UpdateControlPanel();
    EXPECT_TRUE(MachineLayer().FeedHoldIsOn());
    EXPECT_TRUE(pause->isChecked());
    EXPECT_EQ(pause->text(), "Continue");
    EXPECT_TRUE(pause->isEnabled());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(jog->isEnabled());
    EXPECT_FALSE(window.MemoG->isReadOnly());

    pause->click();
    window.UpdateControlPanel();
    EXPECT_FALSE(MachineLayer().FeedHoldIsOn());
    EXPECT_EQ(pause->text(), "Pause");
    EXPECT_TRUE(run->isEnabled());

    w.button("TntSpeedButtonEmStop")->click();
    window.UpdateControlPanel();
    EXPECT_TRUE(MachineFlags().emergencyStop);
    EXPECT_TRUE(w.button("TntSpeedButtonEmStop")->isChecked());
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(pause->isEnabled());
    EXPECT_FALSE(w.button("TntSpeedButtonSpindleON")->isEnabled());
    EXPECT_TRUE(window.ComboBoxCNCProcess->isEnabled());

    w.button("TntSpeedButtonEmStop")->click();  // released; "DNRT" asks nothing
    window.UpdateControlPanel();
    EXPECT_FALSE(MachineFlags().emergencyStop);
    EXPECT_TRUE(run->isEnabled());
}

TEST(CncMode, JogHeld800MsStartsOneContinuousJogThatStopsOnRelease) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    QToolButton* jog = w.button("TntSpeedButtonJogX_Plus");
    ASSERT_EQ(window.GetJogStepCount(), 1000);  // 0.1 inch at 10,000 steps per inch
    const int32_t start = MachineLayer().MachinePosition().x;

    QTest::mousePress(jog, Qt::LeftButton);
    bool released = false;
    QTimer::singleShot(1600, jog, [jog, &released] {
        QTest::mouseRelease(jog, Qt::LeftButton);
        released = true;
    });
    // However late a loaded machine handles the release: the jog has ended
    // when the machine stands still after it.
    ASSERT_TRUE(WaitFor([&] { return released && MachineAtRest(); }));
    EXPECT_EQ(window.ContinuousJogStarts(), 1);
    EXPECT_FALSE(window.ContinuousJogOn());
    EXPECT_EQ(window.JogPressTime(), 0u);
    const int32_t stopped = MachineLayer().MachinePosition().x;
    // The step, then several hundred ms of continuous motion at the jog rate.
    EXPECT_GT(stopped - start, 3000);
    QTest::qWait(300);
    EXPECT_EQ(MachineLayer().MachinePosition().x, stopped) << "the release stopped the machine";
}

TEST(CncMode, QuickClickMovesOneJogDistanceOnly) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    QToolButton* jog = w.button("TntSpeedButtonJogY_Plus");
    const int32_t start = MachineLayer().MachinePosition().y;
    // Released before the step is even handled, and released while it runs.
    // Each step is waited for until the machine stands still past its start.
    QTest::mousePress(jog, Qt::LeftButton);
    QTest::mouseRelease(jog, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return MachineAtRest() && MachineLayer().MachinePosition().y != start; }));
    EXPECT_EQ(MachineLayer().MachinePosition().y, start + 1000);
    QTest::mousePress(jog, Qt::LeftButton);
    QTimer::singleShot(20, jog, [jog] { QTest::mouseRelease(jog, Qt::LeftButton); });
    ASSERT_TRUE(WaitFor([&] { return MachineAtRest() && MachineLayer().MachinePosition().y != start + 1000; }));
    QTest::qWait(300);
    EXPECT_EQ(MachineLayer().MachinePosition().y, start + 2000);
    EXPECT_EQ(window.ContinuousJogStarts(), 0);
}

TEST(CncMode, JogDistanceButtonsAndText) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    auto* edit = window.findChild<QLineEdit*>("EditJogDistance");
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->text(), ".1000");
    EXPECT_TRUE(w.button("TntSpeedButtonJogDistance1000")->isChecked());
    w.button("TntSpeedButtonJogDistance1")->click();
    EXPECT_EQ(window.GetJogStepCount(), 1);
    EXPECT_EQ(edit->text(), ".0001");
    EXPECT_EQ(w.button("TntSpeedButtonJogDistance1")->text(), "1step");
    EXPECT_TRUE(w.button("TntSpeedButtonJogDistance1")->isChecked());
    EXPECT_FALSE(w.button("TntSpeedButtonJogDistance1000")->isChecked());
    w.button("TntSpeedButtonJogDistance10000")->click();
    EXPECT_EQ(window.GetJogStepCount(), 10000);
    EXPECT_EQ(edit->text(), "1.0000");
}

// The panel's tool follows the tool changes of a run (each one asks the
// operator), and a program with a line the interpreter refuses is refused
// before the machine moves: the editor shows that line and the box says why.
TEST(CncMode, TheToolLabelFollowsTheRunAndARefusedLineIsReportedBeforeAnyMove) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_NO_FATAL_FAILURE(EnterWithDrillJob(w));
    QLabel* tool = window.findChild<QLabel*>("LabelTool");
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->text(), "Tool: T0");
    std::string title, text;
    const auto shown = ProjectDialogs().showError;
    ProjectDialogs().showError = [&](QWidget*, const std::string& t, const std::string& message) {
        title = t;
        text = message;
    };
    PromptAnswerer prompts;
    // The run leaves the machine away from the origin; the tests after this
    // one start there, as after start-up.
    mivra::test::MachineBackAtOrigin backAtOrigin;
    window.MemoG->setPlainText("G20 G90\nG00 X0.5 Y0.5\nT3 M06\nG00 X1 Y1\n");
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && prompts.answered == 1; }, 60000));
    EXPECT_TRUE(WaitFor([&] { return tool->text() == "Tool: T3"; }, 2000)) << tool->text().toStdString();
    ASSERT_TRUE(WaitFor([&] { return w.button("TntSpeedButtonRunG0")->isEnabled(); }, 5000));
    EXPECT_EQ(text, "");
    ASSERT_TRUE(WaitFor(MachineAtRest, 10000));
    int32_t before[4], after[4];
    Simulator().SimGetPosition(&before[0], &before[1], &before[2], &before[3]);
    const bool spindle = MachineLayer().SpindleOn();

    window.MemoG->setPlainText("G20 G90\nG00 X0.5 Y0.5\nT4 M06\nG00 X1 Y1\nG01 Z-0.01 F60\nG02 X2 Y1 R0.1\nG00 X3\n");
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && !text.empty(); }, 60000));
    EXPECT_EQ(prompts.answered, 1) << "no tool change of the refused program";
    EXPECT_EQ(tool->text(), "Tool: T3");
    EXPECT_EQ(title, "Mivra -> Program Stopped");
    EXPECT_EQ(text.rfind("Line 6 refused: " + InterpErrorReason(NCE_ARC_RADIUS_TOO_SMALL), 0), 0u) << text;
    EXPECT_EQ(window.MemoG->textCursor().position(), window.MemoG->document()->findBlockByNumber(5).position());
    EXPECT_TRUE(MachineAtRest());
    Simulator().SimGetPosition(&after[0], &after[1], &after[2], &after[3]);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(after[axis], before[axis]) << "the machine moved on axis " << axis;
    EXPECT_EQ(MachineLayer().SpindleOn(), spindle) << "the machine is left as it was";
    EXPECT_TRUE(WaitFor([&] { return w.button("TntSpeedButtonRunG0")->isEnabled(); }, 5000))
        << "the run can start again after the refused line";
    // For a person to look at: the refused program with its line marked.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromStdString(std::string(folder) + "/cnc-refused-line.png"));
    ProjectDialogs().showError = shown;
}

TEST(CncMode, EnteringFillsTheProcessListAndRunPauseStopFollowTheTable) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_NO_FATAL_FAILURE(EnterWithDrillJob(w));
    EXPECT_EQ(window.ComboBoxCNCProcess->itemText(0), "Drill (Top)");
    EXPECT_NE(window.MemoG->toPlainText().indexOf("G81"), -1) << "the drill program stands in the editor";

    QToolButton* run = w.button("TntSpeedButtonRunG0");
    QToolButton* stop = w.button("TntSpeedButtonGStop");
    QToolButton* pause = w.button("TntSpeedButtonPause");
    PromptAnswerer prompts;
    run->click();
    ASSERT_TRUE(window.ProgramRunning());
    ASSERT_TRUE(WaitFor([&] { return stop->isEnabled(); }));
    EXPECT_FALSE(run->isEnabled());
    EXPECT_TRUE(window.MemoG->isReadOnly());
    EXPECT_FALSE(window.ComboBoxCNCProcess->isEnabled());
    EXPECT_FALSE(w.button("TntSpeedButtonJogX_Plus")->isEnabled());

    pause->click();  // parked, then carried out by the run thread
    ASSERT_TRUE(WaitFor([&] { return pause->text() == "Continue" && !stop->isEnabled(); }));
    EXPECT_TRUE(MachineLayer().FeedHoldIsOn());
    EXPECT_TRUE(pause->isChecked());
    EXPECT_FALSE(window.MemoG->isReadOnly());
    EXPECT_FALSE(run->isEnabled());
    QTest::qWait(300);
    const MachineCommandLayer::Position held = MachineLayer().MachinePosition();
    QTest::qWait(300);
    const MachineCommandLayer::Position still = MachineLayer().MachinePosition();
    EXPECT_TRUE(held.x == still.x && held.y == still.y && held.z == still.z) << "the pause holds the machine";

    pause->click();
    ASSERT_TRUE(WaitFor([&] { return pause->text() == "Pause" && stop->isEnabled(); }));
    EXPECT_FALSE(MachineLayer().FeedHoldIsOn());
    EXPECT_TRUE(window.ProgramRunning());
    // Stopped once the machine has moved on, however late a loaded machine
    // took up the run's first moves.
    ASSERT_TRUE(WaitFor([&] {
        const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
        return at.x != held.x || at.y != held.y || at.z != held.z;
    })) << "the run goes on after Continue";

    stop->click();
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && run->isEnabled(); }));
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(window.MemoG->isReadOnly());
    EXPECT_TRUE(window.ComboBoxCNCProcess->isEnabled());
    EXPECT_FALSE(MachineLayer().SpindleOn());
    EXPECT_GT(window.Runner()->LastExecutedLine(), 0);
    EXPECT_FALSE(MachineFlags().emergencyStop) << "the holes lie inside the machine's soft limits";
    // The window's timer takes the last positions after the stop.
    EXPECT_TRUE(WaitFor(mivra::test::MachinePathDrawnToTheEnd));
    EXPECT_GT(ProgramSpindlePath().Count(), 1) << "the run's positions reached the raw spindle path";
}

TEST(CncMode, LeavingCncModeMidRunStopsSpindleAndVacuum) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_NO_FATAL_FAILURE(EnterWithDrillJob(w));
    PromptAnswerer prompts;
    // The run leaves the machine away from the origin; the tests after this
    // one start there, as after start-up.
    mivra::test::MachineBackAtOrigin backAtOrigin;
    w.button("TntSpeedButtonRunG0")->click();
    ASSERT_TRUE(window.ProgramRunning());
    ASSERT_TRUE(WaitFor([] { return MachineLayer().SpindleOn(); }));
    w.button("TntSpeedButtonMistON")->click();
    ASSERT_TRUE(WaitFor([] { return MachineLayer().MistOn(); }));
    ASSERT_TRUE(window.ProgramRunning());
    EXPECT_FALSE(w.button("TntSpeedButtonCNCMachine")->isEnabled()) << "the CNC button waits for the run";

    // The window's close leaves CNC mode the same way.
    window.ExitCncMode(false);
    EXPECT_FALSE(window.CncMode());
    EXPECT_FALSE(window.ProgramRunning());
    EXPECT_FALSE(MachineLayer().SpindleOn());
    EXPECT_FALSE(MachineLayer().MistOn());
    EXPECT_FALSE(MachineLayer().FeedHoldIsOn());
    EXPECT_FALSE(MachineFlags().stopRequest);
    EXPECT_TRUE(window.PanelTools_L->isVisible());
    EXPECT_FALSE(window.PanelNC_L->isVisible());
}

TEST(CncMode, ClosingTheWindowMidRunEndsTheRunAndSwitchesTheSpindleOff) {
    CncWindow w;
    TFormCNC& window = *w.window;
    ASSERT_NO_FATAL_FAILURE(EnterWithDrillJob(w));
    PromptAnswerer prompts;
    w.button("TntSpeedButtonRunG0")->click();
    ASSERT_TRUE(WaitFor([] { return MachineLayer().SpindleOn(); }));
    // The first close asks, then stops the machine and leaves CNC mode; the
    // window stays until the second.
    std::vector<std::string> questions;
    ProjectDialogs().ask = [&](QWidget*, const std::string& title, const std::string& text, bool) {
        questions.push_back(title + ": " + text);
        return ProjectDialogHooks::Yes;
    };
    EXPECT_FALSE(window.close());
    ResetProjectDialogs();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("The machine is executing a program!"), std::string::npos) << questions[0];
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.ProgramRunning());
    EXPECT_FALSE(window.CncMode());
    EXPECT_FALSE(MachineLayer().SpindleOn());
    EXPECT_FALSE(MachineLayer().MistOn());
    // The close stopped the machine with the emergency stop, away from the
    // origin; the tests after this one start as after start-up: released,
    // at the origin, before the second close takes the controller away.
    MachineLayer().DoEmStop(false);
    EXPECT_TRUE(mivra::test::MoveMachineToOrigin(MachineLayer()));
    EXPECT_TRUE(window.close());
}

TEST(CncMode, TheFirstCloseOnlyLeavesCncModeAndTheSecondCloses) {
    CncWindow w;
    w.enter();
    ASSERT_TRUE(w.window->CncMode());
    EXPECT_FALSE(w.window->close());
    EXPECT_FALSE(w.window->CncMode());
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_TRUE(w.window->close());
    EXPECT_FALSE(w.window->isVisible());
}

// Closing the program removes its work files: the "~*" files directly in
// the work folder and the "~*" folders whole (through links never: a link
// goes as a link); everything else in the work folder, and everything
// outside it, stays.
TEST(CncMode, ClosingTheProgramRemovesItsWorkFilesAndNothingElse) {
    namespace fs = std::filesystem;
    CncWindow w;
    char path[kDataPathSize];
    ASSERT_TRUE(GetWorkPath(path, sizeof path, nullptr));
    const fs::path work(path), outside = w.program.env.root() / "outside";
    fs::create_directories(outside / "inner");
    mivra::test::WriteFileBytes(outside / "keep.txt");
    mivra::test::WriteFileBytes(outside / "inner" / "keep2.txt");
    struct Entry {
        const char* name;
        char kind;  // 'f' file, 'd' folder, 'l' link to the outside file, 'L' link to the outside folder
        bool kept;
    };
    const Entry entries[] = {
        {"~1A2B.MVJ", 'f', false},
        {"~DrillTable.tbl", 'f', false},
        {"~3F.opn", 'f', false},
        {"~noextension", 'f', false},
        {"~session", 'd', false},
        {"~session/a.gbr", 'f', false},
        {"~session/~deep", 'd', false},
        {"~session/~deep/b.drl", 'f', false},
        {"~session/plain", 'd', false},
        {"~session/plain/c.txt", 'f', false},
        {"~session/link", 'L', false},
        {"~linkToFile", 'l', false},
        {"~linkToFolder", 'L', false},
        {"board.MVJ", 'f', true},
        {"history", 'd', true},
        {"history/~old.MVJ", 'f', true},
        {"history/board {13-12-2026 04.55.00}.MVJ", 'f', true},
        {"a~b.txt", 'f', true},
    };
    for (const Entry& e : entries) {
        const fs::path at = work / e.name;
        if (e.kind == 'f') mivra::test::WriteFileBytes(at, "x");
        if (e.kind == 'd') fs::create_directories(at);
        if (e.kind == 'l') fs::create_symlink(outside / "keep.txt", at);
        if (e.kind == 'L') fs::create_directory_symlink(outside, at);
    }
    w.window->close();
    ASSERT_FALSE(w.window->isVisible());
    for (const Entry& e : entries)
        EXPECT_EQ(fs::symlink_status(work / e.name).type() != fs::file_type::not_found, e.kept) << e.name;
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "keep2.txt"));
}

// While the window is in CNC mode it holds one request that the system not
// throttle it: entering asks for it once, leaving (by the button or by the
// first close) lets it go, whatever path the mode took.
TEST(CncMode, CncModeHoldsOneThrottlingRequestWhileItLasts) {
    CncWindow w;
    const SystemPowerHooks saved = GetSystemPowerHooks();
    std::vector<uint32_t> requests;  // the control masks asked for
    SystemPowerHooks hooks = saved;
    hooks.setPowerThrottling = [&requests](uint32_t control, uint32_t) {
        requests.push_back(control);
        return true;
    };
    SetSystemPowerHooks(hooks);
    ASSERT_TRUE(LoadSetProcessInformation());

    struct Step {
        const char* action;
        bool cncAfter;
        int countAfter;
        std::vector<uint32_t> requestsAfter;
    };
    const Step steps[] = {
        {"enter", true, 1, {4}},
        {"leave", false, 0, {4, 0}},
        {"enter", true, 1, {4, 0, 4}},
        {"close", false, 0, {4, 0, 4, 0}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.action);
        const std::string action = step.action;
        if (action == "enter") w.enter();
        if (action == "leave") w.leave();
        if (action == "close") {
            EXPECT_FALSE(w.window->close());
        }
        EXPECT_EQ(w.window->CncMode(), step.cncAfter);
        EXPECT_EQ(PowerThrottlingOffCount(), step.countAfter);
        EXPECT_EQ(requests, step.requestsAfter);
    }
    UnloadSetProcessInformation();
    SetSystemPowerHooks(saved);
}

TEST(CncMode, ArrowKeysNudgeByTheScreenRotationThenStop) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    std::vector<std::pair<uintptr_t, intptr_t>> jogs;
    window.RegisterMessageHandler(UM_JOG, [&](uintptr_t code, intptr_t steps) -> intptr_t {
        jogs.emplace_back(code, steps);
        return 0;
    });
    // Left, Right, Up, Down at rotations 0..3.
    const int keys[4] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
    const uintptr_t expected[4][4] = {{1, 4, 2, 3}, {2, 3, 1, 4}, {4, 2, 3, 1}, {3, 1, 4, 2}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        window.SetRotation(rotation);
        for (int k = 0; k < 4; ++k) {
            jogs.clear();
            QTest::keyClick(window.CanvasForm(), static_cast<Qt::Key>(keys[k]));
            QCoreApplication::processEvents();
            ASSERT_EQ(jogs.size(), 2u);
            EXPECT_EQ(jogs[0], (std::pair<uintptr_t, intptr_t>{expected[k][rotation], 3})) << rotation << " " << k;
            EXPECT_EQ(jogs[1], (std::pair<uintptr_t, intptr_t>{8, 0}));
        }
    }
    window.SetRotation(0);
}

}  // namespace

TEST(CncMode, MachineMessageShowsOverTheCanvasInCncModeAndAClickHidesIt) {
    CncWindow w;
    TFormCNC& window = *w.window;
    window.UpdateMachineMessagePanel();
    EXPECT_FALSE(window.IsMachineMessageShown());
    w.enter();
    w.button("TntSpeedButtonEmStop")->click();
    window.UpdateControlPanel();
    ASSERT_TRUE(window.IsMachineMessageShown());
    EXPECT_EQ(window.TntLabelStatusMessage->text(), "  Machine in \"Emergency Stop\" mode!  ");
    EXPECT_EQ(window.MachineMessageFlags(), 0x10000200);
    const QRect canvas = window.CanvasForm()->geometry();
    const QRect panel = window.PanelMessage->geometry();
    EXPECT_NEAR(panel.center().x(), canvas.center().x(), 2);
    // Over the board view, centred on the drawn desk (a wide desk fitted into
    // a small window may be drawn narrower than the message).
    EXPECT_TRUE(panel.intersects(canvas));
    EXPECT_TRUE(window.PanelPaint->rect().contains(panel))
        << "the message " << panel.width() << " x " << panel.height() << " at " << panel.x() << ", " << panel.y()
        << " lies outside the view " << window.PanelPaint->width() << " x " << window.PanelPaint->height();
    // The same message again changes nothing; a click on the label hides it.
    window.UpdateControlPanel();
    EXPECT_TRUE(window.IsMachineMessageShown());
    QTest::mouseClick(window.TntLabelStatusMessage, Qt::LeftButton);
    EXPECT_FALSE(window.IsMachineMessageShown());
    window.UpdateControlPanel();
    EXPECT_TRUE(window.IsMachineMessageShown()) << "the machine is still in emergency stop";
    QTest::mouseClick(window.ImageMessageClose, Qt::LeftButton);
    EXPECT_FALSE(window.IsMachineMessageShown());

    w.button("TntSpeedButtonEmStop")->click();  // released
    window.UpdateControlPanel();
    EXPECT_FALSE(window.IsMachineMessageShown());
    w.button("TntSpeedButtonPause")->click();
    window.UpdateControlPanel();
    ASSERT_TRUE(window.IsMachineMessageShown());
    EXPECT_EQ(window.TntLabelStatusMessage->text(), "  Machine in \"Pause\" mode!  ");
    w.button("TntSpeedButtonPause")->click();
    window.UpdateControlPanel();
    EXPECT_FALSE(window.IsMachineMessageShown());
    w.leave();
    window.UpdateMachineMessagePanel();
    EXPECT_FALSE(window.IsMachineMessageShown());
}

TEST(CncMode, MenuStatesFollowTheModeAndTheCncItemsForwardOnlyToEnabledButtons) {
    CncWindow w;
    TFormCNC& window = *w.window;
    auto item = [&](const char* name) { return window.findChild<QAction*>(name); };
    ProgramMainSettings().showOrigin2 = true;
    window.BuildMenus();
    // Outside CNC mode, with no item.
    EXPECT_TRUE(item("ShowOrigin1")->isChecked());
    EXPECT_TRUE(item("ShowOrigin1")->isEnabled());
    for (const char* name : {"Run1", "Stop1", "ToolChange1", "EmergencyStop1", "ScrollInView1", "ChaseMouse1"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    for (const char* name : {"SaveAsProject1", "NewProject1", "CenterObjects1"})
        EXPECT_FALSE(item(name)->isEnabled()) << name;
    EXPECT_TRUE(item("About1")->isEnabled());
    const bool emergencyBefore = MachineFlags().emergencyStop;
    item("EmergencyStop1")->trigger();
    EXPECT_EQ(MachineFlags().emergencyStop, emergencyBefore) << "outside CNC mode the item forwards nothing";

    w.enter();
    window.UpdateControlPanel();
    window.BuildMenus();
    ASSERT_FALSE(MachineFlags().emergencyStop);
    EXPECT_FALSE(item("ShowOrigin1")->isChecked()) << "never checked in CNC mode";
    EXPECT_FALSE(item("ShowOrigin1")->isEnabled());
    EXPECT_FALSE(w.button("TntSpeedButtonSetup")->isEnabled());
    EXPECT_FALSE(item("Setup1")->isEnabled());
    EXPECT_FALSE(item("OpenProject1")->isEnabled());
    EXPECT_FALSE(item("About1")->isEnabled());
    EXPECT_TRUE(item("ScrollInView1")->isEnabled());
    const std::pair<const char*, const char*> twins[] = {
        {"Run1", "TntSpeedButtonRunG0"}, {"Stop1", "TntSpeedButtonGStop"}, {"EmergencyStop1", "TntSpeedButtonEmStop"}};
    for (const auto& [name, button] : twins) EXPECT_EQ(item(name)->isEnabled(), w.button(button)->isEnabled()) << name;
    item("EmergencyStop1")->trigger();
    EXPECT_TRUE(MachineFlags().emergencyStop);
    window.UpdateControlPanel();
    window.BuildMenus();
    EXPECT_TRUE(item("EmergencyStop1")->isChecked());
    EXPECT_FALSE(item("Run1")->isEnabled());
    item("EmergencyStop1")->trigger();  // released
    EXPECT_FALSE(MachineFlags().emergencyStop);
    w.leave();
    window.BuildMenus();
    EXPECT_TRUE(item("ShowOrigin1")->isEnabled());
    EXPECT_TRUE(w.button("TntSpeedButtonSetup")->isEnabled());
}
