// The processed path of a run on the board in CNC mode: it grows while the
// run goes on (drawn into the frame without painting the board again), a
// stopped run shows it up to the last record handed to the machine and not
// beyond, and runs started one after another while the path is painted
// leave nothing dangling.

#include "tests/mainwindow/RunFixtures.h"  // before Qt: its drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
// clang-format on

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/joblayer/JobCounters.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/PositionQueue.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/ProgramMainSettings.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/ObjectTable.h"
#include "app/objects/SelectionMoves.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

constexpr int kColumns = 150;
constexpr double kLeft = 0.5, kPitch = 0.04, kBottom = 1.0, kTop = 1.5;

// Vertical cuts side by side, left to right, with slow feeds so that the
// run is still going when it is stopped.
std::string ColumnsProgram() {
    std::string text = "G20 G90\r\n";
    char line[96];
    for (int i = 0; i < kColumns; ++i) {
        std::snprintf(line, sizeof line, "G0 X%.4f Y%.4f\r\nG1 Y%.4f F40\r\n", kLeft + kPitch * i, kBottom, kTop);
        text += line;
    }
    return text;
}

// The pixels in the run's colours (set 2).
int RunPixels(const QImage& frame) {
    const QRgb feed = QColorFromColorWord(MapColor(kColorFeed)).rgb();
    const QRgb traverse = QColorFromColorWord(MapColor(kColorTraverse)).rgb();
    int n = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) n += frame.pixel(x, y) == feed || frame.pixel(x, y) == traverse;
    return n;
}

struct RunPathWindow {
    mivra::test::ShownWindow shown{"[SettingsVRKE]\r\nDNRT=1\r\n"};
    TFormCNC& w = *shown.window;
    mivra::test::PromptAnswerer prompts;

    void Enter() {
        ASSERT_NO_FATAL_FAILURE(mivra::test::AddDrillItem("excellon/board-in-decimal.drl"));
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.CncMode());
        w.MemoG->setPlainText(QString::fromLatin1(ColumnsProgram().c_str()));
        // 100 %: the columns stand 3.84 pixels apart; the first one near
        // the canvas's left edge.
        w.SetZoom(false, 100);
        QTest::qWait(50);
        const QPoint first = mivra::test::PathPixel(w.View(), kLeft, (kBottom + kTop) / 2);
        w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (first.x() - 40));
        w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (first.y() - w.CanvasForm()->height() / 2));
        QTest::qWait(50);
    }
    bool Run() { return w.RunProgram(); }
    void Stop() { w.findChild<QToolButton*>("TntSpeedButtonGStop")->click(); }
};

TEST(RunPath, GrowsWhileTheRunGoesOnAndStopsAtTheLastProcessedRecord) {
    RunPathWindow f;
    ASSERT_NO_FATAL_FAILURE(f.Enter());
    TFormCNC& w = f.w;
    w.SetShownProgram(nullptr, nullptr);
    ASSERT_TRUE(f.Run());

    // While it runs: a timer step with new records draws them into the
    // frame and the board is not painted again.
    bool grew = false;
    for (int i = 0; i < 300 && !grew && w.ProgramRunning(); ++i) {
        QTest::qWait(20);
        if (!w.Aids().runPath) continue;
        w.RepaintAll();
        const int before = RunPixels(w.FrameBuffer());
        const int generation = w.PaintGeneration(), increments = w.RunPathIncrements();
        const int end = w.Aids().runPathEnd;
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        w.AdvanceRunPath();
        if (w.RunPathIncrements() == increments) continue;
        grew = true;
        EXPECT_GT(w.Aids().runPathEnd, end);
        EXPECT_EQ(w.PaintGeneration(), generation) << "the board was painted again";
        EXPECT_GT(RunPixels(w.FrameBuffer()), before);
    }
    EXPECT_TRUE(grew) << "the run path never grew by a timer step";

    ASSERT_TRUE(mivra::test::WaitFor([&] { return w.Runner()->LiveRunRecords().processed >= 40; }));
    f.Stop();
    ASSERT_TRUE(mivra::test::WaitFor([&] { return !w.ProgramRunning() && w.Aids().runPath; }));
    QCoreApplication::processEvents();
    CanonRecordList* records = w.Aids().runPath;
    const int end = w.Aids().runPathEnd;
    EXPECT_EQ(end, w.Runner()->LiveRunRecords().processed);
    ASSERT_GT(end, 0);
    ASSERT_LE(end, records->Count());

    // The last processed record's column; those left of it are drawn in the
    // run's feed colour, those right of the next one not in a run colour.
    CanonRecord last;
    ASSERT_TRUE(records->GetAt(end - 1, &last));
    const int lastColumn = static_cast<int>(std::lround((last.D0 - kLeft) / kPitch));
    ASSERT_GT(lastColumn, 2);
    ASSERT_LT(lastColumn, kColumns - 3) << "the stop came part way";
    ProgramSpindlePath().Clear();  // only the run path in the run colours
    w.InvalidateBoardView();
    w.RepaintAll();
    const QImage frame = w.FrameBuffer().copy();
    const QRgb feed = QColorFromColorWord(MapColor(kColorFeed)).rgb();
    const QRgb traverse = QColorFromColorWord(MapColor(kColorTraverse)).rgb();
    int drawn = 0, beyond = 0, checked = 0;
    for (int i = 0; i < kColumns; ++i) {
        const QPoint p = mivra::test::PathPixel(w.View(), kLeft + kPitch * i, (kBottom + kTop) / 2);
        if (p.x() < 0 || p.x() >= w.CanvasForm()->width()) continue;
        const QRgb c = frame.pixel(p);
        if (i < lastColumn) {
            ++checked;
            drawn += c == feed;
        } else if (i > lastColumn + 1) {
            beyond += c == feed || c == traverse;
        }
    }
    EXPECT_GE(checked, 3);
    EXPECT_EQ(drawn, checked) << "every column before the stop is drawn";
    EXPECT_EQ(beyond, 0) << "no column after the stop is drawn";
}

// Runs started one after another, each as soon as the last one lets go,
// while the path is painted and advanced as fast as the GUI can: the
// window keeps drawing a valid array (an ASan build reports any use of a
// freed one).
TEST(RunPath, RunsStartedWhileThePathIsPaintedLeaveNothingDangling) {
    RunPathWindow f;
    ASSERT_NO_FATAL_FAILURE(f.Enter());
    TFormCNC& w = f.w;
    const uint32_t firstRun = w.Runner()->LiveRunRecords().run;
    for (int run = 0; run < 12; ++run) {
        ASSERT_TRUE(mivra::test::WaitFor([&] {
            w.RepaintAll();
            w.AdvanceRunPath();
            return f.Run();
        }));
        for (int i = 0; i < 5 + run % 4; ++i) {
            w.InvalidateBoardView();
            w.RepaintAll();
            w.AdvanceRunPath();
            QCoreApplication::processEvents();
        }
        f.Stop();
    }
    ASSERT_TRUE(mivra::test::WaitFor([&] { return !w.ProgramRunning(); }));
    QTest::qWait(50);
    EXPECT_EQ(w.Runner()->LiveRunRecords().run, firstRun + 12);
    w.RepaintAll();
}

// The raw spindle path of a cut lies on the run's path of the same cut, in
// every screen orientation: the spindle path turns with the board.
TEST(RunPath, TheSpindlePathLiesOnTheRunPathInEveryOrientation) {
    mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n");
    TFormCNC& w = *shown.window;
    ASSERT_NO_FATAL_FAILURE(mivra::test::AddDrillItem("excellon/board-in-decimal.drl"));
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());
    w.SetZoom(false, 100);
    const double steps = ProgramMainSettings().machineResolutionDpi;
    const QRgb feed = QColorFromColorWord(MapColor(kColorFeed)).rgb();
    auto feedPixels = [&](const QImage& frame) {
        std::vector<QPoint> at;
        for (int y = 1; y + 1 < frame.height(); ++y)
            for (int x = 1; x + 1 < frame.width(); ++x)
                if (frame.pixel(x, y) == feed) at.push_back({x, y});
        return at;
    };
    auto near = [&](const QImage& frame, QPoint p) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (frame.pixel(p + QPoint(dx, dy)) == feed) return true;
        return false;
    };
    for (int rotation = 0; rotation < 4; ++rotation) {
        SCOPED_TRACE(rotation);
        w.SetRotation(rotation);
        QTest::qWait(50);
        // A cut through the board point at the canvas's centre, as records
        // and as machine steps.
        int cx = w.CanvasForm()->width() / 2, cy = w.CanvasForm()->height() / 2;
        RotateViewPoint(w.View(), cx, cy);
        double bx = 0, by = 0;
        ViewToBoard(w.View(), cx, cy, bx, by);
        const double x0 = bx - 0.7, y0 = by - 0.3, x1 = bx + 0.7, y1 = by + 0.3;
        CanonRecordList records;
        CanonRecord r{};
        r.Code = CANON_STRAIGHT_RAPID, r.D0 = x0, r.D1 = y0;
        records.Append(r);
        r.Code = CANON_STRAIGHT_FEED, r.D0 = x1, r.D1 = y1;
        records.Append(r);
        w.SetShownProgram(nullptr, &records);
        ProgramSpindlePath().Clear();
        w.InvalidateBoardView();
        w.RepaintAll();
        const QImage runPath = w.FrameBuffer().copy();
        w.SetShownProgram(nullptr, nullptr);
        ProgramSpindlePath().Take({static_cast<int32_t>(x0 * steps), static_cast<int32_t>(y0 * steps), -100});
        ProgramSpindlePath().Take({static_cast<int32_t>(x1 * steps), static_cast<int32_t>(y1 * steps), -100});
        w.InvalidateBoardView();
        w.RepaintAll();
        const QImage spindle = w.FrameBuffer().copy();
        const std::vector<QPoint> cut = feedPixels(spindle);
        ASSERT_GT(cut.size(), 50u) << "the cut is in view";
        int off = 0;
        for (QPoint p : cut) off += near(runPath, p) ? 0 : 1;
        EXPECT_EQ(off, 0);
    }
    ProgramSpindlePath().Clear();
    w.SetRotation(0);
}

// A picture for a person to look at, written only when MIVRA_SCREENSHOT_DIR
// names a folder: the screen turned a quarter (orientation 1), CNC mode,
// the small board with its material area, the isolation program in grey
// and the run's path in the run colours up to where it was stopped, the
// user axes, the machining window and the fiducial hint.
TEST(RunPath, ScreenshotInOrientationOne) {
    const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR");
    if (!folder) GTEST_SKIP() << "MIVRA_SCREENSHOT_DIR is not set";
    mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n");
    TFormCNC& w = *shown.window;
    mivra::test::PromptAnswerer prompts;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    joblayer::WaitUntilIdle();
    ObjectTable[0]->selected = 1;
    ASSERT_TRUE(w.MoveSelectedItems({1.0, -2.0}));
    ObjectTable[0]->selected = 0;
    joblayer::WaitUntilIdle();
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());
    const int index = w.ComboBoxCNCProcess->findData(kProcessInsulationTop);
    ASSERT_GE(index, 0);
    w.ComboBoxCNCProcess->setCurrentIndex(index);
    w.ComboBoxCNCProcessChange();
    // The program's middle: the mean of its feed end points.
    CanonRecordList* program = w.Aids().shownProgram;
    ASSERT_NE(program, nullptr);
    double cx = 0, cy = 0;
    int feeds = 0;
    for (int i = 0; i < program->Count(); ++i) {
        CanonRecord r;
        if (!program->GetAt(i, &r) || r.Code != CANON_STRAIGHT_FEED) continue;
        cx += r.D0, cy += r.D1, ++feeds;
    }
    ASSERT_GT(feeds, 0);
    cx /= feeds, cy /= feeds;
    // The machining window by the mouse in CAM work (its first corner is the
    // pop-up point), then CNC mode again with the programs kept to it.
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    int ax = 0, ay = 0, bx = 0, by = 0;
    BoardToView(w.View(), cx - 0.6, cy - 0.5, ax, ay);
    BoardToView(w.View(), cx + 0.5, cy + 0.45, bx, by);
    w.FormPaintMouseDown(Qt::RightButton, Qt::NoModifier, ax, ay);
    w.SelectMachiningWindowCNCClick();
    w.FormPaintMouseMove(Qt::NoModifier, bx, by);
    w.FormPaintMouseDown(Qt::LeftButton, Qt::NoModifier, bx, by);
    w.FormPaintMouseUp(Qt::LeftButton, Qt::NoModifier, bx, by);
    EXPECT_TRUE(w.Aids().window.defined);
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());
    w.ComboBoxCNCProcess->setCurrentIndex(w.ComboBoxCNCProcess->findData(kProcessInsulationTop));
    w.ComboBoxCNCProcessChange();
    for (auto [dx, dy] : {std::pair{-0.9, -0.7}, {1.1, -0.7}, {1.1, 0.8}, {-0.9, 0.8}})
        w.AddMaterialAreaPoint(cx + dx, cy + dy);
    UserCoordinateSystem ucs;
    ucs.Set(10 * 3.14159265358979 / 180, 0, 0, cx - 0.8, cy - 0.6);
    w.SetUserCoordinateSystem(ucs);
    w.FiducialRegistrationMode1Click();
    w.TakeFirstFiducialPoint(cx - 0.5, cy + 0.3);
    w.Showpossiblefiducialpoint2positions1Click();
    w.SetZoom(false, 200);
    QTest::qWait(100);
    const QPoint middle = mivra::test::PathPixel(w.View(), cx, cy);
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (middle.x() - w.CanvasForm()->width() / 2));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (middle.y() - w.CanvasForm()->height() / 2));
    w.SetRotation(1);
    QTest::qWait(100);
    w.findChild<QToolButton*>("TntSpeedButtonRunG0")->click();
    ASSERT_TRUE(mivra::test::WaitFor([&] { return w.Runner()->LiveRunRecords().processed > 200; }));
    QTest::qWait(1500);
    w.grab().save(
        QString::fromStdString((std::filesystem::path(folder) / "run-path-orientation-1-running.png").string()));
    w.findChild<QToolButton*>("TntSpeedButtonGStop")->click();
    ASSERT_TRUE(mivra::test::WaitFor([&] { return !w.ProgramRunning() && w.Aids().runPath; }));
    QTest::qWait(200);
    w.grab().save(QString::fromStdString((std::filesystem::path(folder) / "run-path-orientation-1.png").string()));
}

}  // namespace
