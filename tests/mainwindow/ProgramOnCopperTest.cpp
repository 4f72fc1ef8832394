// The drawn program and the drawn run lie on the item they were made from:
// in CNC mode, zoomed in so that each hole is many pixels wide, every
// drilling point of the shown program and of a stopped run's path falls on
// pixels the drill item itself draws.

#include "tests/mainwindow/RunFixtures.h"  // before Qt: its drill records name a field "slots"
// clang-format off
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QImage>
#include <QTest>
#include <QToolButton>
// clang-format on

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "app/core/Tarray.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/GCodeRunThread.h"
#include "app/mainwindow/TFormCNC.h"
#include "tests/mainwindow/ShownWindow.h"

namespace {

using Points = std::vector<std::pair<double, double>>;

// The end points of the feed moves (the plunges of a drill program), each
// place once, in inches.
Points FeedPoints(Tarray* records) {
    std::set<std::pair<long, long>> seen;
    Points points;
    records->Lock();
    for (int i = 0; i < records->Count(); ++i) {
        CanonRecord r;
        if (!records->GetAt(i, &r) || r.Code != CANON_STRAIGHT_FEED) continue;
        if (seen.insert({std::lround(r.D0 * 1e4), std::lround(r.D1 * 1e4)}).second) points.push_back({r.D0, r.D1});
    }
    records->Unlock();
    return points;
}

// A board point (inches) as the G-code paths map it to a view pixel.
QPoint PathPixel(const BoardViewState& v, double x, double y) {
    return QPoint(
        static_cast<int>(std::lround(x * v.dotsPerInch * v.inverseScale + v.offsetX + v.originX)),
        static_cast<int>(std::lround((v.deskHeightIn - y) * v.dotsPerInch * v.inverseScale + v.offsetY + v.originY)));
}

QImage Frame(TFormCNC& w) {
    w.InvalidateBoardView();
    w.RepaintAll();
    return w.FrameBuffer().copy();
}

struct ItemPixels {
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
int PointsOffTheItem(const Points& points, const BoardViewState& view, QSize canvas, const ItemPixels& item,
                     int& checked) {
    int off = 0;
    checked = 0;
    for (const auto& [x, y] : points) {
        const QPoint p = PathPixel(view, x, y);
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
    Tarray* program = w.Aids().shownProgram;
    ASSERT_NE(program, nullptr);
    const Points plunges = FeedPoints(program);
    ASSERT_GE(plunges.size(), 5u);

    // At 400 % the smallest hole (0.0157 in) is six pixels wide; the first
    // plunge is scrolled to the canvas's centre once the panels have settled.
    w.SetZoom(false, 400);
    QTest::qWait(100);
    const QSize canvas = w.CanvasForm()->size();
    const QPoint first = PathPixel(w.View(), plunges[0].first, plunges[0].second);
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (first.x() - canvas.width() / 2));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (first.y() - canvas.height() / 2));
    QTest::qWait(100);

    CNCObj* item = ObjectTable[0];
    w.SetShownProgram(nullptr, nullptr);
    ItemPixels pixels;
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
    ASSERT_TRUE(mivra::test::WaitFor([&] { return w.Runner()->LastExecutedLine() >= 20; }));
    w.findChild<QToolButton*>("TntSpeedButtonGStop")->click();
    ASSERT_TRUE(mivra::test::WaitFor([&] { return !w.ProgramRunning() && w.Aids().runPath; }));
    const Points drilled = FeedPoints(w.Aids().runPath);
    ASSERT_GE(drilled.size(), 1u);
    int runChecked = 0;
    EXPECT_EQ(PointsOffTheItem(drilled, w.View(), canvas, pixels, runChecked), 0);
    EXPECT_GE(runChecked, 1);
}

}  // namespace
