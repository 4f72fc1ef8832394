// Runs in the real window on the simulated controller (system clock): a
// runaway program ends within its execution budget, a program beyond the
// machine's travel is refused before it moves, the run follows units
// changed in Setup, and an emergency stop after a limit is cleared from
// the panel.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QAbstractButton>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
// clang-format on

#include "app/consoles/TtyConsole.h"
#include "app/dialogs/TFormSetup.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/InterpreterDriver.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "app/mainwindow/SettingsDialogHook.h"
#include "app/writers/WriterGlobals.h"

namespace {

using mivra::test::CncWindow;
using mivra::test::MachineBackAtOrigin;
using mivra::test::WaitFor;

// The stop box's title and text, caught instead of shown.
struct CaughtErrors {
    std::string title, text;
    decltype(ProjectDialogs().showError) shown = ProjectDialogs().showError;
    CaughtErrors() {
        ProjectDialogs().showError = [this](QWidget*, const std::string& t, const std::string& message) {
            title = t;
            text = message;
        };
    }
    ~CaughtErrors() { ProjectDialogs().showError = shown; }
};

// A runaway loop, with and without moves, under the default budget: the
// window reports it stopped within 10 s of the start (on an idle machine;
// the bound leaves room for a loaded one), the console kept up and the
// machine never left the program's first point.
TEST(CncRunSafety, ARunawayLoopStopsWithinItsBudgetInTheWindow) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    MachineBackAtOrigin back;
    const char* const programs[] = {
        "G20 G90\nG00 X0.5 Y0.5\no100 while [1]\n  #1 = [#1 + 1]\no100 endwhile\nM2\n",
        "G20 G90\nG00 X0.5 Y0.5\no100 while [1]\n  G01 X1 F60\n  G01 X0.5\no100 endwhile\nM2\n",
    };
    for (const char* program : programs) {
        CaughtErrors errors;
        window.MemoG->setPlainText(program);
        QElapsedTimer timer;
        timer.start();
        ASSERT_TRUE(window.RunProgram());
        const bool stopped = WaitFor([&] { return !window.ProgramRunning() && !errors.text.empty(); }, 120000);
        const double seconds = timer.elapsed() / 1000.0;
        std::printf("runaway loop stopped in the window after %.2f s\n", seconds);
        if (!stopped) {
            window.TntSpeedButtonGStopClick();
            WaitFor([&] { return !window.ProgramRunning(); }, 10000);
        }
        ASSERT_TRUE(stopped) << program;
        EXPECT_LT(seconds, 30.0) << program;
        EXPECT_EQ(errors.title, "Mivra -> Program Stopped");
        EXPECT_NE(errors.text.find("execution budget"), std::string::npos) << errors.text;
        QTest::qWait(100);
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
            window.grab().save(QString::fromStdString(std::string(folder) + "/cnc-runaway-refused.png"));
    }
}

}  // namespace

// A loop that prints 300,000 blocks within its budget: the console takes
// them a tick at a time, shows the end of the run, and counts what it could
// not show; the run ends in the window as soon as on the run thread.
TEST(CncRunSafety, TheConsoleKeepsUpWithAFastLoop) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    CaughtErrors errors;
    window.MemoG->setPlainText("G20 G90\n#1 = 0\no100 while [#1 lt 100000]\n  #1 = [#1 + 1]\no100 endwhile\nM2\n");
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(window.RunProgram());
    const bool ended = WaitFor([&] { return !window.ProgramRunning(); }, 120000);
    std::printf("300,000 printed blocks ended in the window after %.2f s\n", timer.elapsed() / 1000.0);
    if (!ended) window.TntSpeedButtonGStopClick();
    ASSERT_TRUE(ended);
    EXPECT_EQ(errors.text, "");
    QTest::qWait(200);
    const TtyText& shown = window.LogConsole()->Text();
    const std::string text(shown.Data(), static_cast<size_t>(shown.Length()));
    EXPECT_NE(text.find(" lines not shown"), std::string::npos)
        << text.substr(text.size() > 600 ? text.size() - 600 : 0);
    EXPECT_NE(text.find("Program Time:"), std::string::npos) << "the end of the run shows";
}

// Setup's G-code units switched to millimetres during the session: the
// next run reads a program without units of its own in millimetres, and
// writes the tool change's safe-Z and park lines in millimetres too; every
// move lands where the program's millimetres put it, inside the travel.
TEST(CncRunSafety, UnitsSwitchedInSetupHoldForTheNextRunAndItsToolChange) {
    // Setup also sets the writers' globals: they come back after the window.
    struct WritersBack {
        GCodeWriterGlobals writers = WriterGlobals;
        ~WritersBack() { WriterGlobals = writers; }
    } writersBack;
    CncWindow w;
    TFormCNC& window = *w.window;
    MachineBackAtOrigin back;
    ASSERT_EQ(ProgramMainSettings().gcodeUnitsMm, 0);
    SetSettingsDialogRunner([](QWidget* owner) {
        TFormSetup dialog(owner, ProgramMainSettings());
        auto* units = dialog.findChild<QComboBox*>("TntComboBoxGCodeUnits_VRKE");
        if (units) units->setCurrentIndex(1);
        dialog.done(QDialog::Accepted);
        return SettingsDialogOutcome{};
    });
    w.button("TntSpeedButtonSetup")->click();
    SetSettingsDialogRunner(nullptr);
    ASSERT_EQ(ProgramMainSettings().gcodeUnitsMm, 1) << "Setup switched the units";
    w.enter();

    CaughtErrors errors;
    mivra::test::PromptAnswerer prompts;
    MachineCommandLayer::Position parked{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window.Runner()->PromptRequest() == PromptKind::ToolChange) parked = MachineLayer().MachinePosition();
    });
    watch.start(20);
    window.MemoG->setPlainText("G90\nG00 X25.4 Y12.7\nT2 M06\nG00 X50.8 Y25.4\nG01 Z-0.254 F200\nG00 Z2.54\nM2\n");
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning(); }, 60000));
    EXPECT_EQ(prompts.answered, 1);
    EXPECT_EQ(errors.text, "");
    EXPECT_EQ(window.Runner()->RunError(), "");
    EXPECT_FALSE(MachineFlags().emergencyStop);
    EXPECT_EQ(parked.x, -10000) << "the park line: X -1 inch written as -25.4 mm";
    EXPECT_EQ(parked.z, 1500) << "the safe height 0.15 inch";
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    EXPECT_EQ(at.x, 20000);
    EXPECT_EQ(at.y, 10000);
    EXPECT_EQ(at.z, 1000);
    const RawSpindlePath& path = ProgramSpindlePath();
    ASSERT_GT(path.Count(), 1);
    int32_t deepest = 0;
    for (int32_t i = 0; i < path.Count(); ++i) {
        const SpindlePathPoint& p = path.Point(i);
        EXPECT_TRUE(p.x >= -10350 && p.x <= 113000 && p.y >= -1000 && p.y <= 99000) << p.x << " " << p.y;
        deepest = std::min(deepest, p.z);
    }
    EXPECT_GE(deepest, -100) << "the plunge went to 0.254 mm, no deeper";
}

// The controller's X switch stands 2 inches from the zero, inside the
// travel of the settings: a run to X 3 passes the soft limits, runs into
// the switch and the machine goes into emergency stop.  The panel's
// Emergency Stop button releases it (the controller's reset frees the
// switch), the "not homed" question homes on Yes, and Jog, Home and Run
// come back.
TEST(CncRunSafety, AnEmergencyStopAfterALimitIsClearedFromThePanel) {
    CncWindow w("[SettingsVRKE]\r\nDNRT=0\r\n");
    TFormCNC& window = *w.window;
    w.enter();
    MachineBackAtOrigin back;
    // The controller's X switch narrowed; its desk back afterwards.
    struct DeskBack {
        SimulatorDesk desk = Simulator().Desk();
        ~DeskBack() {
            Simulator().SetDesk(desk);
            Simulator().SimSetSoftLimits();
        }
    } deskBack;
    SimulatorDesk desk = deskBack.desk;
    desk.usableWidthIn = 2.0;
    Simulator().SetDesk(desk);
    Simulator().SimSetSoftLimits();
    CaughtErrors errors;
    window.MemoG->setPlainText("G20 G90\nG00 X3\nM2\n");
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning(); }, 60000));
    ASSERT_TRUE(MachineFlags().emergencyStop) << "the switch stopped the machine";
    EXPECT_GT(MachineLayer().MachinePosition().x, 20000);
    window.UpdateControlPanel();
    QToolButton* run = w.button("TntSpeedButtonRunG0");
    QToolButton* jog = w.button("TntSpeedButtonJogX_Minus");
    QToolButton* home = w.button("TntSpeedButtonHomeXY");
    EXPECT_FALSE(run->isEnabled());
    EXPECT_FALSE(jog->isEnabled());

    // The question after the release: Yes.
    QTimer yes;
    int asked = 0;
    QObject::connect(&yes, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (box->text().contains("not Homed")) ++asked;
            if (QAbstractButton* button = box->button(QMessageBox::Yes)) button->click();
        }
    });
    yes.start(50);
    QElapsedTimer timer;
    timer.start();
    w.button("TntSpeedButtonEmStop")->click();
    std::printf("release and homing took %.2f s\n", timer.elapsed() / 1000.0);
    EXPECT_EQ(errors.text, "") << "the release was refused";
    EXPECT_FALSE(MachineFlags().emergencyStop);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(MachineFlags().homed) << "Yes homed the machine";
    EXPECT_TRUE(WaitFor(
        [&] {
            window.UpdateControlPanel();
            return run->isEnabled() && jog->isEnabled() && home->isEnabled();
        },
        5000))
        << "run " << run->isEnabled() << " jog " << jog->isEnabled() << " home " << home->isEnabled();
    EXPECT_FALSE(w.button("TntSpeedButtonEmStop")->isChecked());
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromStdString(std::string(folder) + "/cnc-estop-cleared.png"));
}

namespace {

// Runs the program in the window to its end and lets the window take the
// end of the run (its box, its panel).
void RunInWindow(TFormCNC& window, const char* program) {
    window.MemoG->setPlainText(program);
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning(); }, 60000));
    QTest::qWait(200);
    window.UpdateControlPanel();
}

}  // namespace

// A program that set the offsets of coordinate system 1 (G10 L2 P1 X5)
// leaves them for the next run, as rs274 does: a slot within the travel
// with them is cut where they put it (X 6 .. 7); a program that leaves the
// travel only with them (X 8 is 13 inches on the desk) is refused at that
// line before its first move, its slot not cut.
TEST(CncRunSafety, AProgramAfterAG10L2ProgramRunsOrIsRefusedBeforeItsFirstMove) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    MachineBackAtOrigin back;
    struct OffsetsBack {
        ~OffsetsBack() { ProcessInterpreter().Reset(); }
    } offsetsBack;
    CaughtErrors errors;
    ASSERT_NO_FATAL_FAILURE(RunInWindow(window, "G20 G90\nG10 L2 P1 X5\nM2\n"));
    EXPECT_EQ(errors.text, "");
    const char* const slot = "G20 G90\nG00 X1 Y1 Z0.1\nG01 Z-0.01 F60\nG01 X2\nG00 Z0.1\nM2\n";
    ASSERT_NO_FATAL_FAILURE(RunInWindow(window, slot));
    EXPECT_EQ(errors.text, "");
    EXPECT_EQ(MachineLayer().MachinePosition().x, 70000) << "the slot ends at X 7 on the machine";
    const MachineCommandLayer::Position before = MachineLayer().MachinePosition();
    const int32_t pathBefore = ProgramSpindlePath().Count();
    ASSERT_NO_FATAL_FAILURE(
        RunInWindow(window, "G20 G90\nG00 X1 Y1 Z0.1\nG01 Z-0.01 F60\nG01 X2\nG00 Z0.1\nG00 X8\nM2\n"));
    EXPECT_EQ(errors.text.rfind("Line 6 refused: X 13.0000 in lies beyond the machine's travel", 0), 0u) << errors.text;
    const MachineCommandLayer::Position after = MachineLayer().MachinePosition();
    EXPECT_EQ(after.x, before.x) << "the machine moved before the refusal";
    EXPECT_EQ(after.z, before.z) << "the machine moved before the refusal";
    EXPECT_LE(ProgramSpindlePath().Count(), pathBefore + 1) << "the refused program's slot was cut";
    QTest::qWait(100);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromStdString(std::string(folder) + "/cnc-offsets-refused.png"));
}

// The panel's X=0 with the machine at X 5 inches moves the program's
// origin there, not the machine's travel: G00 X10 (15 inches on the desk)
// is refused before the move with the travel in the program's terms; the
// machine stays.  The controller's switches stay at the desk's ends: a
// rapid to the desk's far left (X -6, -1 inch on the desk) runs without
// an emergency stop, and a jog on to the left stops at the switch with the
// word on the console.
TEST(CncRunSafety, ZeroingXAtFiveInchesKeepsTheTravelOnTheDesk) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    MachineBackAtOrigin back;
    MachineCommandLayer& layer = MachineLayer();
    // The machine's zero back afterwards.
    struct ZeroBack {
        ~ZeroBack() { MachineLayer().PlaceProgramZero(0, 0); }
    } zeroBack;
    CaughtErrors errors;
    ASSERT_NO_FATAL_FAILURE(RunInWindow(window, "G20 G90\nG00 X5\nM2\n"));
    ASSERT_EQ(layer.MachinePosition().x, 50000);
    w.button("TntSpeedButtonX0")->click();
    QCoreApplication::processEvents();
    ASSERT_EQ(layer.MachinePosition().x, 0) << "X=0 zeroed the register";
    EXPECT_EQ(layer.ProgramZero(0), 50000);
    ASSERT_NO_FATAL_FAILURE(RunInWindow(window, "G20 G90\nG00 X10\nM2\n"));
    EXPECT_EQ(
        errors.text.rfind("Line 2 refused: X 10.0000 in lies beyond the machine's travel (X -6.0350 .. 6.3000 in)", 0),
        0u)
        << errors.text;
    EXPECT_EQ(layer.MachinePosition().x, 0) << "the machine moved before the refusal";
    QTest::qWait(100);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromStdString(std::string(folder) + "/cnc-zeroed-travel-refused.png"));

    errors.text.clear();
    ASSERT_NO_FATAL_FAILURE(RunInWindow(window, "G20 G90\nG00 X-6\nM2\n"));
    EXPECT_EQ(errors.text, "");
    EXPECT_FALSE(MachineFlags().emergencyStop) << "a switch tripped within the travel";
    EXPECT_EQ(layer.MachinePosition().x, -60000);
    window.OnJog(1, 5000);
    window.OnJog(8, 0);
    ASSERT_TRUE(WaitFor([&] { return !layer.MoveInProgress(); }, 10000));
    layer.CNCMachineReadStatus();
    // The step that crossed the switch at -1.035 in on the desk (a homing
    // before, another test's, set the zero on the switch, not a step off).
    const int32_t stopped = layer.MachinePosition().x;
    EXPECT_EQ(stopped, -60351) << "the jog stopped elsewhere than at the switch";
    QTest::qWait(200);
    const TtyText& shown = window.LogConsole()->Text();
    const std::string console(shown.Data(), static_cast<size_t>(shown.Length()));
    char word[96];
    std::snprintf(word, sizeof word, "Jog stopped: X stands at its limit, %.4f in (travel X -6.0350 .. 6.3000 in)",
                  stopped / 10000.0);
    EXPECT_NE(console.find(word), std::string::npos) << console.substr(console.size() > 600 ? console.size() - 600 : 0);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromStdString(std::string(folder) + "/cnc-zeroed-jog-at-switch.png"));
}
