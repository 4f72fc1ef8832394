// The processed path of a run on the board in CNC mode: it grows while the
// run goes on (drawn into the frame without painting the board again), a
// stopped run shows it up to the last record handed to the machine and not
// beyond, and runs started one after another while the path is painted
// leave nothing dangling.

#include "tests/mainwindow/RunFixtures.h"  // before Qt: its drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
// clang-format on

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/GCodeRunThread.h"
#include "app/machine/PositionQueue.h"
#include "app/mainwindow/TFormCNC.h"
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
        std::snprintf(line, sizeof line, "G0 X%.4f Y%.4f\r\nG1 Y%.4f F4\r\n", kLeft + kPitch * i, kBottom, kTop);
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
    for (int i = 0; i < 100 && !grew && w.ProgramRunning(); ++i) {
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
    Tarray* records = w.Aids().runPath;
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

}  // namespace
