// Rub-out regions drawn on the board canvas: with "Select Rubout region"
// down, a drag over two boards gives each a region, with Ctrl only the one
// under the cursor, and the band selects no item.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/consoles/TtyConsole.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/core/qt/WaitCursor.h"
#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/mainwindow/TFormProcess.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Two copies of the small board side by side at 100 %, the first 60 pixels
// from the canvas's corner.
struct TwoBoards {
    mivra::test::ShownWindow shown;
    TFormCNC& w = *shown.window;

    explicit TwoBoards(const std::string& settings = "") : shown(settings) {
        for (int i = 0; i < 2; ++i)
            EXPECT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        for (int i = 0; i < 2; ++i) ObjectTable[i]->SetPosition(false, ObjectTable[0]->y, i * 2500.0);
        Place();
    }
    void Place() {
        w.SetZoom(false, 100);
        const BoardViewState& view = w.View();
        w.SetScrollOffsetX(60 - static_cast<int>(ObjectTable[0]->x / view.scale + view.originX));
        w.SetScrollOffsetY(60 - static_cast<int>(ObjectTable[0]->y / view.scale + view.originY));
        w.InvalidateBoardView();
        w.RepaintAll();
    }
    QRect Rect(CNCObj* item) {
        w.RefreshCurrentViewRecord();
        int32_t r[4];
        EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
        return QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3]));
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers) {
        QWidget* canvas = w.CanvasForm();
        QTest::mousePress(canvas, Qt::LeftButton, modifiers, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, modifiers, to);
    }
};

// Rub-out paths the first tool slot of an item holds.
int RuboutPathCount(CNCObj* item) {
    CNCVector* t1 = item->Layer()->GetToolLayer(0);
    const Tarray* contours = t1 ? t1->PolyVector.Rubout[0].Contours : nullptr;
    return contours ? contours->Count() : 0;
}

TEST(RuboutRegionWindow, DragOverTwoBoardsAddsARegionToEachAndCtrlOnlyToTheOneUnderTheCursor) {
    TwoBoards f;
    auto* select = f.w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
    auto* process = f.w.findChild<QToolButton*>("TntSpeedButtonProcessRubout");
    ASSERT_NE(select, nullptr);
    ASSERT_NE(process, nullptr);
    ASSERT_TRUE(select->isEnabled());
    EXPECT_FALSE(process->isEnabled()) << "no regions to process";
    select->click();
    ASSERT_TRUE(f.w.RuboutSelectMode());
    CNCObj* first = ObjectTable[0];
    CNCObj* second = ObjectTable[1];
    const QRect a = f.Rect(first), b = f.Rect(second);
    ASSERT_LT(a.right(), b.left());
    const QPoint from = a.center() - QPoint(0, a.height() / 4), to = b.center() + QPoint(0, b.height() / 4);
    f.Drag(from, to, Qt::NoModifier);
    EXPECT_EQ(first->GetRuboutRegionCount(), 1);
    EXPECT_EQ(second->GetRuboutRegionCount(), 1);
    EXPECT_FALSE(first->selected || second->selected) << "the band selects no item";

    // Process Rubout computes the rub-out of both and stays down until a
    // region is added.
    ASSERT_TRUE(process->isEnabled());
    process->click();
    EXPECT_TRUE(f.w.RuboutProcessed());
    EXPECT_TRUE(process->isChecked());
    EXPECT_GT(RuboutPathCount(first), 0);
    EXPECT_GT(RuboutPathCount(second), 0);
    // Where a user looks for it: the screenshot folder, when asked for: a
    // region on each board rubbed out beside the insulation paths, the tool
    // buttons' captions in the tool bar.
    if (const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR")) {
        const QSize size = f.w.size();
        f.w.resize(1500, 700);
        QCoreApplication::processEvents();
        f.w.InvalidateBoardView();
        f.w.RepaintAll();
        QCoreApplication::processEvents();
        EXPECT_TRUE(f.w.grab().save(QString::fromUtf8(folder) + "/rubout-regions.png"));
        f.w.resize(size);
        QCoreApplication::processEvents();
        f.Place();
    }

    f.Drag(from, to, Qt::ControlModifier);
    EXPECT_EQ(first->GetRuboutRegionCount(), 1);
    EXPECT_EQ(second->GetRuboutRegionCount(), 2);
    EXPECT_FALSE(f.w.RuboutProcessed()) << "a new region waits for processing";
    EXPECT_FALSE(process->isChecked());
    // A drag along a line is no region.
    f.Drag(b.center(), b.center() + QPoint(40, 0), Qt::NoModifier);
    EXPECT_EQ(second->GetRuboutRegionCount(), 2);
    // Released, the button gives the canvas back to panning.
    select->click();
    EXPECT_FALSE(f.w.RuboutSelectMode());
    f.Drag(from, to, Qt::NoModifier);
    EXPECT_EQ(first->GetRuboutRegionCount(), 1);
}

// What the window showed while a batch of computations ran, looked at
// every few milliseconds while it lets events run.
struct BatchWatch {
    TFormCNC& w;
    QTimer timer;
    bool shown = false, enabledWhileShown = false, waitCursorWhileShown = true;
    int largestBar = -1;
    int32_t paintsWhileShown = 0;
    int32_t lastPaint;
    explicit BatchWatch(TFormCNC& window) : w(window), lastPaint(window.PaintGeneration()) {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (!IsProcessFormVisible()) return;
            shown = true;
            enabledWhileShown = enabledWhileShown || w.isEnabled();
            waitCursorWhileShown = waitCursorWhileShown && WaitCursorDepth() > 0;
            largestBar = std::max(largestBar, GetProcessForm()->ProgressBarGlobal->value());
            if (w.PaintGeneration() != lastPaint) ++paintsWhileShown;
            lastPaint = w.PaintGeneration();
            // The progress window as the operator sees it, when asked for.
            const char* folder = std::getenv("MIVRA_SCREENSHOT_DIR");
            if (folder && GetProcessForm()->ProgressBarGlobal->value() > 0)
                GetProcessForm()->grab().save(QString::fromUtf8(folder) + "/rubout-progress-window.png");
        });
        timer.start(2);
    }
};

std::string ProgressConsoleText() {
    if (!GetProcessForm() || !GetProcessForm()->Console()) return {};
    const TtyText& text = GetProcessForm()->Console()->Text();
    return std::string(text.Data(), static_cast<size_t>(text.Length()));
}

// The rows of the console's lines that name a step: label, the row marker
// and the row id, the file.  Each with the text its row shows.
struct StepRow {
    std::string label, file, shows;
};
std::vector<StepRow> StepRows() {
    std::vector<StepRow> rows;
    // The posted rows first.
    QCoreApplication::processEvents();
    const std::string text = ProgressConsoleText();
    static const std::regex line(R"((.*) \.\.\. \x04\x04\x04\x04([0-9A-F]{16}) \('([^']*)'\))");
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = std::min(text.find('\0', start), text.find('\n', start));
        const std::string one = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        std::smatch match;
        if (!std::regex_match(one, match, line)) continue;
        const uint64_t id = std::stoull(match[2].str(), nullptr, 16);
        const ProgressRow* row = GetProcessForm()->Console()->Text().FindRow(id);
        rows.push_back({match[1].str(), match[3].str(), row ? std::string(row->Text) : "(no row)"});
    }
    return rows;
}

// The width a row names for rub-out tool n (1-based) of the job, in the
// display units, from the tool table's diameter in inches.
std::string RuboutToolWidth(int n, bool metric) {
    ToolRecord tool{};
    int32_t holder = 0;
    if (!GetToolByKey(kToolKeyRubout | (n - 1), tool, holder)) return "(no tool)";
    char text[32];
    // Whole micrometres, or mil to a thousandth, halves up.
    if (metric)
        std::snprintf(text, sizeof text, "%.3f mm", std::floor(tool.Diameter * 25400 + 0.5) / 1000);
    else
        std::snprintf(text, sizeof text, "%.2f", std::floor(tool.Diameter * 1e6 + 0.5) / 1000);
    return text;
}

// "Process Rubout" computes the boards' rub-out as one batch: meanwhile the
// progress window stands over the disabled window with the wait cursor,
// its bar moves, the board is drawn again as boards finish, and its console
// names each rub-out pass of each board with the tool's width in the
// display units, every row ending finished with its time.  Afterwards the
// window is enabled again with the arrow.
TEST(RuboutRegionWindow, ProcessingShowsEveryPassOfEveryBoardInTheProgressWindow) {
    struct Case {
        const char* settings;
        bool metric;
    };
    // One worker: the boards compute one after the other, so the batch
    // waits for the second with the first one done.
    const Case cases[] = {{"[SettingsVRKE]\r\nMultithreading2=1\r\n", false},
                          {"[SettingsVRKE]\r\nMultithreading2=1\r\nUnits[mm]=1\r\n", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metric ? "millimetres" : "mil");
        TwoBoards f(c.settings);
        auto* select = f.w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect");
        auto* process = f.w.findChild<QToolButton*>("TntSpeedButtonProcessRubout");
        ASSERT_NE(select, nullptr);
        ASSERT_NE(process, nullptr);
        select->click();
        const QRect a = f.Rect(ObjectTable[0]), b = f.Rect(ObjectTable[1]);
        f.Drag(a.center() - QPoint(0, a.height() / 4), b.center() + QPoint(0, b.height() / 4), Qt::NoModifier);
        ASSERT_EQ(ObjectTable[0]->GetRuboutRegionCount(), 1);
        ASSERT_EQ(ObjectTable[1]->GetRuboutRegionCount(), 1);
        ASSERT_TRUE(process->isEnabled());
        BatchWatch watch(f.w);
        process->click();
        watch.timer.stop();
        EXPECT_TRUE(watch.shown) << "the progress window was up while the boards computed";
        EXPECT_FALSE(watch.enabledWhileShown);
        EXPECT_TRUE(watch.waitCursorWhileShown);
        EXPECT_GT(watch.largestBar, 0);
        EXPECT_GT(watch.paintsWhileShown, 0) << "no board was drawn while the batch ran";
        EXPECT_FALSE(IsProcessFormVisible());
        EXPECT_TRUE(f.w.isEnabled());
        EXPECT_EQ(WaitCursorDepth(), 0);
        EXPECT_GT(RuboutPathCount(ObjectTable[0]), 0);
        EXPECT_GT(RuboutPathCount(ObjectTable[1]), 0);

        const std::vector<StepRow> rows = StepRows();
        const std::regex pass(R"(Rubout pass [1-4] T([0-9]+)\((.*)\))");
        int passRows = 0;
        for (const StepRow& row : rows) {
            SCOPED_TRACE(row.label);
            std::smatch match;
            if (!std::regex_match(row.label, match, pass)) continue;
            ++passRows;
            EXPECT_EQ(match[2].str(), RuboutToolWidth(std::stoi(match[1].str()), c.metric));
            EXPECT_EQ(row.file, "small-board.gbr");
            EXPECT_TRUE(std::regex_match(row.shows, std::regex(R"( 100% \([0-9]+\.[0-9]{3}s\))"))) << row.shows;
        }
        EXPECT_GE(passRows, 2) << ProgressConsoleText();
    }
}

// A small board and a large one computing their rub-out in one batch, one
// after the other (one worker): the small board is drawn again as soon as
// its computation has ended, while the large one still computes.
TEST(RuboutRegionWindow, ABoardIsDrawnWhenItsComputationEndsWhileAnotherGoesOn) {
    mivra::test::ShownWindow shown("[SettingsVRKE]\r\nMultithreading2=1\r\n");
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("kicad/B_Cu.gbr").string()));
    ASSERT_EQ(ObjectCount, 2);
    CNCObj* small = ObjectTable[0];
    CNCObj* large = ObjectTable[1];
    // Side by side, the large board right of the small one.
    large->SetPosition(false, small->y, small->x + small->widthDots + 500);
    w.ZoomToFit();
    w.InvalidateBoardView();
    w.RepaintAll();
    auto rect = [&w](CNCObj* item) {
        w.RefreshCurrentViewRecord();
        int32_t r[4];
        EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
        return QRect(QPoint(r[0], r[1]), QPoint(r[2], r[3]));
    };
    auto drag = [&w](QPoint from, QPoint to) {
        QWidget* canvas = w.CanvasForm();
        QTest::mousePress(canvas, Qt::LeftButton, Qt::ControlModifier, from);
        QTest::mouseMove(canvas, (from + to) / 2);
        QTest::mouseMove(canvas, to);
        QTest::mouseRelease(canvas, Qt::LeftButton, Qt::ControlModifier, to);
    };
    w.findChild<QToolButton*>("TntSpeedButtonRuboutSelect")->click();
    const QRect a = rect(small), b = rect(large);
    ASSERT_FALSE(a.intersects(b));
    drag(a.center() - QPoint(3, 3), a.center() + QPoint(3, 3));
    drag(b.topLeft() + QPoint(2, 2), b.bottomRight() - QPoint(2, 2));
    ASSERT_EQ(small->GetRuboutRegionCount(), 1);
    ASSERT_EQ(large->GetRuboutRegionCount(), 1);

    // Looked at while the batch lets events run: the small board's end
    // drawn (its due mark taken) while the large board computes.
    bool smallEndedWhileLargeComputes = false, smallDrawnWhileLargeComputes = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!large->job.busy.load() || !small->job.finished.load() || small->job.busy.load()) return;
        smallEndedWhileLargeComputes = true;
        smallDrawnWhileLargeComputes = smallDrawnWhileLargeComputes || small->Layer()->FinishedNotReported.load() == 0;
    });
    watch.start(2);
    w.findChild<QToolButton*>("TntSpeedButtonProcessRubout")->click();
    watch.stop();
    ASSERT_TRUE(smallEndedWhileLargeComputes) << "the large board was not slower: nothing to look at";
    EXPECT_TRUE(smallDrawnWhileLargeComputes);
    EXPECT_GT(RuboutPathCount(small), 0);
    EXPECT_GT(RuboutPathCount(large), 0);
}

}  // namespace
