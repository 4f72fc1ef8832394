// O-word programs run in the real window on the simulated controller: a
// program of more labels than a table of a thousand held runs to its end, a
// label defined twice stops the run before its first move with both lines,
// and "ExecutionBudget[s]" of the settings bounds a runaway.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <string>
// clang-format on

#include "app/machine/InterpreterDriver.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/mainwindow/ProjectDialogs.h"

namespace {

using mivra::test::CncWindow;
using mivra::test::WaitFor;

// The stop box's text, caught instead of shown.
struct CaughtOwordStop {
    std::string text;
    decltype(ProjectDialogs().showError) shown = ProjectDialogs().showError;
    CaughtOwordStop() {
        ProjectDialogs().showError = [this](QWidget*, const std::string&, const std::string& message) {
            text = message;
        };
    }
    ~CaughtOwordStop() { ProjectDialogs().showError = shown; }
};

// Runs a program in the window until it ends; the stop box's text.
std::string RunOwordProgram(TFormCNC& window, const std::string& program) {
    CaughtOwordStop stop;
    window.MemoG->setPlainText(QString::fromStdString(program));
    EXPECT_TRUE(window.RunProgram());
    const bool ended = WaitFor([&] { return !window.ProgramRunning(); }, 120000);
    if (!ended) {
        window.TntSpeedButtonGStopClick();
        WaitFor([&] { return !window.ProgramRunning(); }, 10000);
    }
    EXPECT_TRUE(ended) << program.substr(0, 200);
    QTest::qWait(100);
    return stop.text;
}

}  // namespace

TEST(CncOwordRun, ManyLabelsRunAndALabelDefinedTwiceStopsBeforeTheFirstMove) {
    CncWindow w;
    w.enter();
    mivra::test::MachineBackAtOrigin back;
    // 1,500 loops, each its own label, none of them passed through.
    std::string many = "G20 G90 F60\n";
    for (int k = 1; k <= 1500; ++k) {
        const std::string o = "o" + std::to_string(k);
        many += o + " while [0]\nG01 X9\n" + o + " endwhile\n";
    }
    many += "G01 X0.2 Y0.1\n";
    many += "M2\n";
    EXPECT_EQ(RunOwordProgram(*w.window, many), "");
    // The run parks at its end: back to the start for the next.
    ASSERT_TRUE(mivra::test::MoveMachineToOrigin(MachineLayer()));

    const std::string twice =
        "G20 G90 F60\n#1 = 0\no100 while [#1 LT 2]\nG01 X[0.1 + #1 * 0.1]\n#1 = [#1 + 1]\no100 endwhile\n"
        "#1 = 0\no100 while [#1 LT 2]\nG01 Y0.2\n#1 = [#1 + 1]\no100 endwhile\nM2\n";
    const std::string stop = RunOwordProgram(*w.window, twice);
    EXPECT_EQ(stop.rfind("Line 8 refused: duplicate O-word label o100: defined first at line 3", 0), 0u) << stop;
    // Nothing of the program moved: the first loop did not run either.
    const MachineCommandLayer::Position at = MachineLayer().MachinePosition();
    EXPECT_EQ(at.x, 0);
    EXPECT_EQ(at.y, 0);
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        QTest::qWait(2000);  // the console shows the stop
        w.window->grab().save(QString::fromStdString(std::string(folder) + "/cnc-duplicate-label-refused.png"));
    }
}

TEST(CncOwordRun, TheSettingsBudgetBoundsARunaway) {
    CncWindow w("[SettingsVRKE]\r\nDNRT=1\r\nExecutionBudget[s]=1\r\n");
    w.enter();
    EXPECT_DOUBLE_EQ(ProcessInterpreter().Budget().seconds, 1.0);
    QElapsedTimer timer;
    timer.start();
    const std::string stop = RunOwordProgram(*w.window, "G20 G90\no100 while [1]\n#1 = [#1 + 1]\no100 endwhile\nM2\n");
    std::printf("runaway with a budget of 1 s stopped in the window after %.2f s\n", timer.elapsed() / 1000.0);
    EXPECT_NE(stop.find("execution budget exceeded"), std::string::npos) << stop;
    w.leave();
    ProcessInterpreter().SetBudget(ExecutionBudget{});
}
