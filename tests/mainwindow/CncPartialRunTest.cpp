// "Run from Cursor" and "Run to Cursor" of the program editor's menu, in the
// real window on the simulated controller: the machine drills the holes of
// the lines from the caret's line on, or up to it, as rs274 reads those
// lines of the program.
#include "tests/mainwindow/CncWindow.h"  // first: the drill records before Qt
// clang-format off
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
// clang-format on

#include "app/machine/MachineCommandLayer.h"
#include "app/machine/PositionQueue.h"
#include "app/machine/SimulatedController.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/mainwindow/MachineHoles.h"

namespace {

using mivra::test::CncWindow;
using mivra::test::Hole;
using mivra::test::MachineBackAtOrigin;
using mivra::test::MachineHoles;
using mivra::test::MachinePathDrawnToTheEnd;
using mivra::test::ReferenceHoles;
using mivra::test::WaitFor;

// Four holes, each a rapid over it, a plunge and a rapid up.  The machine's
// path holds the positions the run reads from the controller as it goes; a
// plunge of a fifth of a second is read even when a loaded machine holds
// the run thread back for tens of milliseconds.
const std::vector<std::string> kProgram = {
    "G20 G90",       "G00 Z0.1",      "G00 X0.5 Y0.5", "G01 Z-0.01 F3", "G00 Z0.1",
    "G00 X1.0 Y0.5", "G01 Z-0.01",    "G00 Z0.1",      "G00 X1.0 Y1.0", "G01 Z-0.01",
    "G00 Z0.1",      "G00 X0.5 Y1.0", "G01 Z-0.01",    "G00 Z0.1",      "M2",
};

std::string Lines(size_t from, size_t to) {
    std::string text;
    for (size_t i = from; i < to && i < kProgram.size(); ++i) text += kProgram[i] + "\n";
    return text;
}

// Opens the editor's menu where the operator right-clicks and clicks the
// entry; whether the entry was there and enabled.
bool ChooseFromEditorMenu(TFormCNC& window, const QString& entry) {
    bool enabled = false;
    QTimer pick;
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        pick.stop();
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
            menu->grab().save(QString::fromUtf8(folder) + "/cnc-editor-menu.png");
        for (QAction* action : menu->actions()) {
            if (action->text() != entry) continue;
            enabled = action->isEnabled();
            if (enabled) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        }
        if (menu->isVisible()) menu->close();
    });
    pick.start(10);
    QWidget* viewport = window.MemoG->viewport();
    const QPoint at(10, 10);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    return enabled;
}

void PutCaretOnLine(QPlainTextEdit& editor, int line) {
    QTextCursor cursor(editor.document()->findBlockByNumber(line));
    editor.setTextCursor(cursor);
}

struct PartialRun {
    const char* entry;
    int line;  // the caret's line, 0-based
};

// Each case: the holes the machine drilled are those rs274 drills for the
// lines the run takes, in its order.  The runs end parked at the safe
// height ("do not return" off), so every run starts above the work and the
// machine's path holds all of its moves.
TEST(CncPartialRun, TheMachineDrillsTheHolesOfTheLinesFromOrToTheCaret) {
    const std::string rs274 = mivra::test::FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed";
    CncWindow w("[SettingsVRKE]\r\nDNRT=0\r\n");
    TFormCNC& window = *w.window;
    w.enter();
    MachineBackAtOrigin back;
    // rs274 reads a program from a file.
    const std::filesystem::path file = w.program.env.root() / "lines.ngc";
    auto readLines = [&](size_t from, size_t to, mivra::test::ReferenceRun* run) {
        mivra::test::WriteFileBytes(file, Lines(from, to));
        return mivra::test::RunRs274(rs274, file.string(), run);
    };
    const std::string whole = Lines(0, kProgram.size());
    mivra::test::ReferenceRun all;
    ASSERT_TRUE(readLines(0, kProgram.size(), &all)) << all.error;
    ASSERT_EQ(ReferenceHoles(all.moves, 0).size(), 4u);
    const PartialRun cases[] = {
        {"Run from Cursor", 0}, {"Run from Cursor", 5}, {"Run from Cursor", 11},
        {"Run to Cursor", 3},   {"Run to Cursor", 7},   {"Run to Cursor", 14},
    };
    for (const PartialRun& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " on line " + std::to_string(c.line));
        const bool from = std::string(c.entry) == "Run from Cursor";
        // rs274's reading of the lines before the caret's (from) or up to it
        // (to): the run starts after its moves, or ends with them.
        mivra::test::ReferenceRun before;
        ASSERT_TRUE(readLines(0, from ? c.line : c.line + 1, &before)) << before.error;
        const std::vector<Hole> expected =
            from ? ReferenceHoles(all.moves, before.moves.size()) : ReferenceHoles(before.moves, 0);

        window.MemoG->setPlainText(QString::fromLatin1(whole.c_str()));
        PutCaretOnLine(*window.MemoG, c.line);
        ASSERT_TRUE(ChooseFromEditorMenu(window, c.entry)) << "the entry is there and enabled";
        ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning() && Simulator().QueuedMoves() == 0; }, 60000));
        ASSERT_TRUE(WaitFor(MachinePathDrawnToTheEnd)) << "the window took the run's positions into its path";
        EXPECT_EQ(mivra::test::HolesText(MachineHoles()), mivra::test::HolesText(expected));
        EXPECT_FALSE(MachineFlags().emergencyStop);
        if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR"))
            window.grab().save(QString::fromUtf8(folder) + "/cnc-" + (from ? "from-" : "to-") +
                               QString::number(c.line) + ".png");
    }
}

// While a program runs the entries are there but cannot start a second run.
TEST(CncPartialRun, TheEntriesStartNothingWhileAProgramRuns) {
    CncWindow w;
    TFormCNC& window = *w.window;
    w.enter();
    MachineBackAtOrigin back;
    window.MemoG->setPlainText("G20 G90\nG00 Z0.1\nG01 X3 F20\nG00 X0\nM2\n");
    ASSERT_TRUE(window.RunProgram());
    ASSERT_TRUE(window.ProgramRunning());
    PutCaretOnLine(*window.MemoG, 2);
    EXPECT_FALSE(ChooseFromEditorMenu(window, "Run from Cursor"));
    EXPECT_FALSE(ChooseFromEditorMenu(window, "Run to Cursor"));
    window.TntSpeedButtonGStopClick();
    ASSERT_TRUE(WaitFor([&] { return !window.ProgramRunning(); }, 60000));
    QTest::qWait(200);
    // An empty editor runs nothing either.
    window.MemoG->clear();
    EXPECT_FALSE(ChooseFromEditorMenu(window, "Run from Cursor"));
}

}  // namespace
