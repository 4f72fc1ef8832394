// The drawn program and the drawn run lie on the item they were made from:
// in CNC mode, zoomed in so that each hole is many pixels wide, every
// drilling point of the shown program and of a stopped run's path falls on
// pixels the drill item itself draws; every feed of a copper item's
// isolation program lies on the tool paths the item draws, also for an item
// moved or turned before CNC mode.

#include "app/core/ToolKey.h"              // before Qt: the job tool records name a field "slots"
#include "tests/mainwindow/RunFixtures.h"  // before Qt: its drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
// clang-format on

#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "app/joblayer/JobCounters.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/CanonRecordList.h"
#include "app/machine/GCodeRunThread.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/SelectionMoves.h"
#include "app/writers/ProgramAssembly.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

// The end points of the feed moves and arcs (the plunges of a drill
// program), each place once, in inches.
Points FeedPoints(CanonRecordList* records) {
    std::set<std::pair<long, long>> seen;
    Points points;
    records->Lock();
    for (int i = 0; i < records->Count(); ++i) {
        CanonRecord r;
        if (!records->GetAt(i, &r)) continue;
        double x = r.D0, y = r.D1;
        if (r.Code == CANON_ARC_FEED || r.Code == CANON_ARC_FEED_LINE)
            x = r.D2, y = r.D3;
        else if (r.Code != CANON_STRAIGHT_FEED)
            continue;
        if (seen.insert({std::lround(x * 1e4), std::lround(y * 1e4)}).second) points.push_back({x, y});
    }
    records->Unlock();
    return points;
}

QImage Frame(TFormCNC& w) {
    w.InvalidateBoardView();
    w.RepaintAll();
    return w.FrameBuffer().copy();
}

struct ItemRaster {
    QImage with, without;
    // Whether the item draws a pixel within one pixel of p.
    bool Near(QPoint p) const {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (with.pixel(p.x() + dx, p.y() + dy) != without.pixel(p.x() + dx, p.y() + dy)) return true;
        return false;
    }
};

// Points inside the canvas that have no pixel of the item near them;
// `checked` counts the points inside.
int PointsOffTheItem(const Points& points, const BoardViewState& view, QSize canvas, const ItemRaster& item,
                     int& checked) {
    int off = 0;
    checked = 0;
    for (const auto& [x, y] : points) {
        const QPoint p = mivra::test::PathPixel(view, x, y);
        if (p.x() < 2 || p.y() < 2 || p.x() >= canvas.width() - 2 || p.y() >= canvas.height() - 2) continue;
        ++checked;
        off += item.Near(p) ? 0 : 1;
    }
    return off;
}

TEST(ProgramOnCopper, TheShownProgramAndTheRunPathDrillOnTheItemsHoles) {
    mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n");
    TFormCNC& w = *shown.window;
    ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("excellon/board-in-decimal.drl").string()));
    w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(w.CncMode());
    CanonRecordList* program = w.Aids().shownProgram;
    ASSERT_NE(program, nullptr);
    const Points plunges = FeedPoints(program);
    ASSERT_GE(plunges.size(), 5u);

    // At 400 % the smallest hole (0.0157 in) is six pixels wide; the first
    // plunge is scrolled to the canvas's centre once the panels have settled.
    w.SetZoom(false, 400);
    QTest::qWait(100);
    const QSize canvas = w.CanvasForm()->size();
    const QPoint first = mivra::test::PathPixel(w.View(), plunges[0].first, plunges[0].second);
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (first.x() - canvas.width() / 2));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (first.y() - canvas.height() / 2));
    QTest::qWait(100);

    CNCObj* item = ObjectTable[0];
    w.SetShownProgram(nullptr, nullptr);
    ItemRaster pixels;
    pixels.with = Frame(w);
    item->enabled = 0;
    pixels.without = Frame(w);
    item->enabled = 1;
    int checked = 0;
    EXPECT_EQ(PointsOffTheItem(plunges, w.View(), canvas, pixels, checked), 0);
    EXPECT_GE(checked, 3) << "several holes are in view";

    // A run of the same program, stopped after a few holes: its processed
    // path drills the same places.
    w.SetShownProgram(program, nullptr);
    mivra::test::PromptAnswerer prompts;
    w.findChild<QToolButton*>("TntSpeedButtonRunG0")->click();
    ASSERT_TRUE(w.ProgramRunning());
    ASSERT_TRUE(mivra::test::WaitFor(
        [&] { return w.Runner()->LastExecutedLine() >= 20 && w.Runner()->LiveRunRecords().processed > 0; }));
    w.findChild<QToolButton*>("TntSpeedButtonGStop")->click();
    ASSERT_TRUE(mivra::test::WaitFor([&] { return !w.ProgramRunning() && w.Aids().runPath; }));
    const Points drilled = FeedPoints(w.Aids().runPath);
    ASSERT_GE(drilled.size(), 1u);
    int runChecked = 0;
    EXPECT_EQ(PointsOffTheItem(drilled, w.View(), canvas, pixels, runChecked), 0);
    EXPECT_GE(runChecked, 1);
}

// The item's tool paths alone: the frame with the tool paths shown against
// the frame with the copper only.
ItemRaster ToolPathPixels(TFormCNC& w) {
    ItemRaster pixels;
    w.findChild<QToolButton*>("TntSpeedButton82")->click();  // copper and tool paths
    pixels.with = Frame(w);
    w.findChild<QToolButton*>("TntSpeedButton83")->click();  // copper only
    pixels.without = Frame(w);
    w.findChild<QToolButton*>("TntSpeedButton82")->click();
    return pixels;
}

// The board's centre (the mean of the points) scrolled to the canvas centre.
void CentreOn(TFormCNC& w, const Points& points) {
    double x = 0, y = 0;
    for (const auto& [px, py] : points) x += px, y += py;
    const QSize canvas = w.CanvasForm()->size();
    const QPoint centre = mivra::test::PathPixel(w.View(), x / points.size(), y / points.size());
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (centre.x() - canvas.width() / 2));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (centre.y() - canvas.height() / 2));
    QTest::qWait(100);
}

TEST(ProgramOnCopper, TheIsolationProgramFollowsTheItemsDrawnToolPaths) {
    struct Placement {
        const char* name;
        BoardOffset move;
        double turnDegrees;
    };
    for (const Placement& c :
         {Placement{"as imported", {}, 0}, Placement{"moved", {0.8, -0.45}, 0}, Placement{"turned a quarter", {}, 90},
          Placement{"moved and turned 30 degrees", {-0.3, 0.6}, 30}}) {
        SCOPED_TRACE(c.name);
        // One isolation tool and plain paths, whatever earlier work set.
        ResetToolStores();
        SetJobLayerSettings(JobLayerSettings{});
        mivra::test::ShownWindow shown("[SettingsVRKE]\r\nDNRT=1\r\n");
        TFormCNC& w = *shown.window;
        ASSERT_TRUE(w.ImportLayerFile(mivra::test::TestDataPath("joblayer/small-board.gbr").string()));
        joblayer::WaitUntilIdle();
        CNCObj* item = ObjectTable[0];
        item->selected = 1;
        if (c.move.dx != 0 || c.move.dy != 0) {
            ASSERT_TRUE(w.MoveSelectedItems(c.move));
        }
        if (c.turnDegrees != 0) {
            ASSERT_TRUE(w.RotateSelection(c.turnDegrees * std::numbers::pi / 180));
        }
        item->selected = 0;
        joblayer::WaitUntilIdle();
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(w.CncMode());
        const int index = w.ComboBoxCNCProcess->findData(kProcessInsulationTop);
        ASSERT_GE(index, 0) << "the copper item has an isolation program";
        w.ComboBoxCNCProcess->setCurrentIndex(index);
        w.ComboBoxCNCProcessChange();
        CanonRecordList* program = w.Aids().shownProgram;
        ASSERT_NE(program, nullptr);
        const Points feeds = FeedPoints(program);
        ASSERT_GE(feeds.size(), 20u);

        // At 400 % a pixel is 2.6 mil; the whole board is in view.
        w.SetZoom(false, 400);
        QTest::qWait(100);
        CentreOn(w, feeds);
        w.SetShownProgram(nullptr, nullptr);
        const ItemRaster paths = ToolPathPixels(w);
        int checked = 0;
        EXPECT_EQ(PointsOffTheItem(feeds, w.View(), w.CanvasForm()->size(), paths, checked), 0);
        EXPECT_EQ(checked, static_cast<int>(feeds.size())) << "the whole program is in view";
        w.findChild<QToolButton*>("TntSpeedButtonCNCMachine")->click();
        QCoreApplication::processEvents();
    }
}

}  // namespace
