// Leaving CNC mode in the middle of a run and entering it again in the same
// window, as an operator does it: the first close of the window stops the
// run and leaves CNC mode, the "CNC" button opens the mode again, and the
// next program drives the machine to the holes rs274 reads in it.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
// clang-format on

#include "app/machine/GCodeRunThread.h"
#include "app/machine/MachineCommandLayer.h"
#include "app/machine/SimulatedController.h"
#include "app/mainwindow/ProjectDialogs.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/MachineHoles.h"

namespace {

using mivra::test::CncWindow;
using mivra::test::WaitFor;

// A slow cut across the desk: still under way when the window is closed.
constexpr const char* kLongProgram = "G20 G90\nG00 Z0.1\nM03 S10000\nG01 X3 F4\nG00 X0\nM2\n";

// Three holes in a row the previous run never reached.
constexpr const char* kNextProgram =
    "G20 G90\nG00 Z0.1\nG00 X0.6 Y0.4\nG01 Z-0.01 F3\nG00 Z0.1\nG00 X1.2 Y0.9\nG01 Z-0.01\nG00 Z0.1\n"
    "G00 X0.3 Y1.1\nG01 Z-0.01\nG00 Z0.1\nM2\n";

}  // namespace

// The run is stopped by the close (the machine's emergency stop, which the
// operator releases after coming back); CNC mode opens at the first click
// and its next run drills what rs274 reads, from where the machine stood.
TEST(CncReentry, AfterAMidRunCloseTheCncButtonOpensTheModeAndTheNextRunDrillsTheProgram) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed";
    CncWindow w("[SettingsVRKE]\r\nDNRT=0\r\n");
    // rs274 reads a program from a file.
    const std::filesystem::path file = w.program.env.root() / "next.ngc";
    mivra::test::WriteFileBytes(file, kNextProgram);
    mivra::test::ReferenceRun reference;
    ASSERT_TRUE(mivra::test::RunRs274(rs274, file.string(), &reference)) << reference.error;
    const std::vector<mivra::test::Hole> expected = mivra::test::ReferenceHoles(reference.moves, 0);
    ASSERT_EQ(expected.size(), 3u);

    TFormCNC& window = *w.window;
    w.enter();
    ASSERT_TRUE(window.CncMode());
    mivra::test::MachineBackAtOrigin backAtOrigin;
    QToolButton* run = w.button("TntSpeedButtonRunG0");
    QToolButton* cnc = w.button("TntSpeedButtonCNCMachine");
    window.MemoG->setPlainText(kLongProgram);
    ASSERT_TRUE(WaitFor([&] { return run->isEnabled(); }, 5000));
    run->click();
    ASSERT_TRUE(WaitFor([] { return MachineLayer().MachinePosition().x > 500; }, 20000)) << "the cut is under way";
    ASSERT_TRUE(window.ProgramRunning());

    ProjectDialogs().ask = [](QWidget*, const std::string&, const std::string&, bool) {
        return ProjectDialogHooks::Yes;
    };
    EXPECT_FALSE(window.close());
    ResetProjectDialogs();
    ASSERT_FALSE(window.CncMode());
    ASSERT_FALSE(window.ProgramRunning());
    EXPECT_FALSE(cnc->isChecked()) << "the button shows the mode the window is in";
    const MachineCommandLayer::Position stoppedAt = MachineLayer().MachinePosition();
    EXPECT_LT(stoppedAt.x, 30000) << "the close stopped the cut";

    // One click opens CNC mode again.
    ASSERT_TRUE(WaitFor([&] { return cnc->isEnabled(); }, 5000));
    w.enter();
    ASSERT_TRUE(window.CncMode());
    EXPECT_TRUE(cnc->isChecked());
    EXPECT_TRUE(window.PanelNC_L->isVisible());
    QTest::qWait(300);
    const MachineCommandLayer::Position still = MachineLayer().MachinePosition();
    EXPECT_TRUE(still.x == stoppedAt.x && still.y == stoppedAt.y && still.z == stoppedAt.z)
        << "nothing of the stopped run drives the machine";
    EXPECT_EQ(Simulator().QueuedMoves(), 0);
    ASSERT_TRUE(MachineFlags().emergencyStop) << "the close's emergency stop holds until the operator releases it";
    {
        // The release asks whether to home the machine: not now.
        QTimer answer;
        QObject::connect(&answer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                box->button(QMessageBox::No)->click();
        });
        answer.start(50);
        w.button("TntSpeedButtonEmStop")->click();
    }
    ASSERT_FALSE(MachineFlags().emergencyStop);

    window.MemoG->setPlainText(kNextProgram);
    ASSERT_TRUE(WaitFor([&] { return run->isEnabled(); }, 5000)) << "the run can start";
    run->click();
    ASSERT_TRUE(window.ProgramRunning());
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && Simulator().QueuedMoves() == 0; }, 60000));
    ASSERT_TRUE(WaitFor(mivra::test::MachinePathDrawnToTheEnd)) << "the window took the run's positions into its path";
    EXPECT_EQ(mivra::test::HolesText(mivra::test::MachineHoles()), mivra::test::HolesText(expected));
    EXPECT_FALSE(MachineFlags().emergencyStop);
    EXPECT_EQ(window.Runner()->RunError(), "");
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
        window.grab().save(QString::fromUtf8(folder) + "/cnc-reentry.png");
}
