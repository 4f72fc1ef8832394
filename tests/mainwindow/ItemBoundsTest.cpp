// An item's view rectangle (the frame that selection, hit tests and
// rub-out regions use) against the copper the canvas draws for it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QScrollBar>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "app/boarddraw/qt/TFormPaint.h"
#include "app/geometry/ViewRecord.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/BoardOnDesk.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

using mivra::test::DrawnExtent;

// The frame holds the drawn copper and, less the board border it adds on
// each side, is not much larger: the copper fills most of its layer, and a
// turned layer's corners stay close to its turned copper.
TEST(ItemBounds, TheFrameHoldsTheDrawnCopperPlainAndTurned) {
    // A dense board at a slant; a sparse one (a text far off the board)
    // only at quarter turns, where its copper still spans its frame.
    const struct {
        const char* board;
        std::vector<double> angles;
    } cases[] = {{"gerbv/example/eaglecad1/top-cop.gbx", {0, std::numbers::pi / 2, std::numbers::pi / 6}},
                 {"gerbv/example/protel-pnp/SE_SG_IF_V2.GTL", {0, std::numbers::pi / 2}}};
    for (const auto& [board, angles] : cases) {
        const auto layer = mivra::test::CorpusPath(board);
        if (!layer) GTEST_SKIP() << "corpus not present";
        for (const double angle : angles) {
            SCOPED_TRACE(std::string(board) + " angle " + std::to_string(angle));
            ShownWindow shown;
            TFormCNC& w = *shown.window;
            ASSERT_TRUE(w.ImportLayerFile(layer->string()));
            if (angle != 0) {
                w.SelectAll(false);
                ASSERT_TRUE(w.RotateSelection(angle));
                w.DeselectAll(false);
            }
            w.ZoomToFit();
            w.RepaintAll();
            QCoreApplication::processEvents();
            const QRect drawn = DrawnExtent(w);
            ASSERT_GT(drawn.width(), 50);
            w.RefreshCurrentViewRecord();
            int32_t r[4];
            ASSERT_TRUE(ObjectTable[0]->GetBoundsRect(r, 0, false, 0));
            const QRect frame(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
            const std::string seen = "frame " + std::to_string(r[0]) + "," + std::to_string(r[1]) + ".." +
                                     std::to_string(r[2]) + "," + std::to_string(r[3]) + ", drawn " +
                                     std::to_string(drawn.left()) + "," + std::to_string(drawn.top()) + ".." +
                                     std::to_string(drawn.right() + 1) + "," + std::to_string(drawn.bottom() + 1);
            EXPECT_TRUE(frame.adjusted(-2, -2, 2, 2).contains(drawn)) << seen;
            const double border = BoardBorderInch * w.View().dotsPerInch / w.View().scale;
            EXPECT_LT(frame.width() - 2 * border, drawn.width() * 1.2 + 4) << seen;
            EXPECT_LT(frame.height() - 2 * border, drawn.height() * 1.2 + 4) << seen;
        }
    }
}

// The pixels an item changes on the canvas: the picture with it against
// the picture without it (CNC mode draws more than the items).
QRect ItemPixels(TFormCNC& w, CNCObj& item) {
    auto picture = [&w] {
        w.RepaintAll();
        QCoreApplication::processEvents();
        return w.FrameBuffer().copy(w.CanvasForm()->rect()).convertToFormat(QImage::Format_RGB32);
    };
    const QImage with = picture();
    item.enabled = 0;
    const QImage without = picture();
    item.enabled = 1;
    QRect changed;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y)) changed |= QRect(x, y, 1, 1);
    return changed;
}

// In CNC mode the bottom side is drawn turned over about the central line,
// as its programs cut; the frame follows the turned copper, fitted and
// scrolled.
TEST(ItemBounds, TheFrameHoldsTheBottomCopperDrawnMirroredInCncMode) {
    ShownWindow shown;
    TFormCNC& w = *shown.window;
    CNCObj* item =
        w.AddGerberObject(mivra::test::TestDataPath("gerber/OffGridTracks.gbx").string(), LayerKind::kCopper, 1, false);
    ASSERT_TRUE(item);
    w.SetCncMode(true, false);
    ASSERT_TRUE(BoardView.CncModeActive);
    w.ZoomToFit();
    auto frameOf = [&w, item] {
        w.RefreshCurrentViewRecord();
        int32_t r[4] = {};
        EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
        return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
    };
    const QRect turned = ItemPixels(w, *item);
    const QRect frame = frameOf();
    BoardView.CncModeActive = false;  // the same view drawn unturned
    const QRect plain = ItemPixels(w, *item);
    BoardView.CncModeActive = true;
    ASSERT_GT(plain.height(), 4);
    const std::string seen = "frame " + std::to_string(frame.top()) + ".." + std::to_string(frame.bottom()) +
                             ", turned " + std::to_string(turned.top()) + ".." + std::to_string(turned.bottom()) +
                             ", plain " + std::to_string(plain.top()) + ".." + std::to_string(plain.bottom());
    EXPECT_TRUE(frame.adjusted(-2, -2, 2, 2).contains(turned)) << seen;
    // Turned over about the central line (board Y up, desk dots Y down from
    // the desk height): a row at dot Y lands at twice the line's dot Y − Y.
    const BoardViewState& v = w.View();
    const double lineDots = (v.deskHeightIn - w.CentralLineY()) * v.dotsPerInch;
    const double axisTwice = 2 * lineDots / v.scale + 2 * (v.originY + v.offsetY);
    EXPECT_NEAR(turned.top() + plain.bottom(), axisTwice, 3) << seen;
    EXPECT_EQ(turned.left(), plain.left());
    EXPECT_NEAR(turned.height(), plain.height(), 1) << seen;

    // Zoomed in and scrolled to the item: the turned copper moves with the view.
    w.SetZoom(false, 400);
    const QRect zoomed = frameOf();
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (zoomed.left() - 50));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (zoomed.top() - 50));
    const QRect scrolled = ItemPixels(w, *item);
    ASSERT_GT(scrolled.height(), 8);
    const QRect there = frameOf();
    EXPECT_TRUE(there.adjusted(-2, -2, 2, 2).contains(scrolled));
    EXPECT_NEAR(there.top(), 50, 3);
    // Turning over moves the frame about the line, never resizes it (an
    // item centred on the line stays where it is).
    BoardView.CncModeActive = false;
    const QRect unturned = frameOf();
    BoardView.CncModeActive = true;
    EXPECT_EQ(there.size(), unturned.size());
    const BoardViewState& zoomedView = w.View();
    EXPECT_NEAR(there.top() + unturned.bottom(),
                2 * lineDots / zoomedView.scale + 2 * (zoomedView.originY + zoomedView.offsetY), 3);
    w.SetCncMode(false, false);
    EXPECT_FALSE(BoardView.CncModeActive);
}

// A bottom-side item anywhere on the travel, at zooms from Fit to 400 %,
// each picture scrolled to where the test expects it: in CNC mode its
// copper and its frame are those of the unturned item turned over about
// the desk's half height (board Y to the desk's height less Y, the desk
// being the travel and its two 0.75 in margins).  Rows are counted on the
// whole desk (canvas row less the scroll offset).
TEST(ItemBounds, MirroredFramesAndCopperAreTheTurnedOverUnturnedOnesAnywhereOnTheDesk) {
    constexpr double kTravelWidth = 12, kTravelHeight = 8, kExtended = 4;
    ShownWindow shown("[SettingsVRKE]\r\nDeskWidth[in]=12\r\nDeskHeight[in]=8\r\nExtendedDesk[in]=4\r\n");
    TFormCNC& w = *shown.window;
    CNCObj* item =
        w.AddGerberObject(mivra::test::TestDataPath("gerber/OffGridTracks.gbx").string(), LayerKind::kCopper, 1, false);
    ASSERT_TRUE(item);
    w.SetCncMode(true, false);
    ASSERT_TRUE(BoardView.CncModeActive);
    std::mt19937 random(120083);
    std::uniform_real_distribution<double> unit(0, 1);
    const double zooms[] = {0, 100, 200, 400};  // 0: Fit
    QScrollBar* horz = w.findChild<QScrollBar*>("ScrollBarHorz");
    QScrollBar* vert = w.findChild<QScrollBar*>("ScrollBarVert");
    for (int c = 0; c < 8; ++c) {
        const double x = (0.02 + 0.9 * unit(random)) * kTravelWidth, y = (0.02 + 0.9 * unit(random)) * kTravelHeight;
        SCOPED_TRACE("item at " + std::to_string(x) + "," + std::to_string(y) + " zoom " +
                     std::to_string(zooms[c % 4]));
        mivra::test::MoveBoardTo(w, x, y);
        if (zooms[c % 4] == 0)
            w.ZoomToFit();
        else
            w.SetZoom(false, zooms[c % 4]);
        QCoreApplication::processEvents();
        const double ppi = w.View().dotsPerInch / w.View().scale;
        // The whole desk's row of board Y, and of the turned-over Y.
        const double deskHeight = kTravelHeight + 1.5;
        auto row = [&](double boardY) { return (deskHeight - 0.75 - boardY) * ppi; };
        // Scrolls the desk point (inches from the desk's top left corner)
        // into the canvas; the scroll offsets afterwards.
        auto scrollTo = [&](double deskX, double deskRow) {
            if (horz->isVisible())
                horz->setValue(std::clamp(static_cast<int>(deskX - w.CanvasForm()->width() * 0.5), horz->minimum(),
                                          horz->maximum()));
            if (vert->isVisible())
                vert->setValue(std::clamp(static_cast<int>(deskRow - w.CanvasForm()->height() * 0.5), vert->minimum(),
                                          vert->maximum()));
            QCoreApplication::processEvents();
            return QPoint(w.View().offsetX, w.View().offsetY);
        };
        auto frameOf = [&w, item] {
            w.RefreshCurrentViewRecord();
            int32_t r[4] = {};
            EXPECT_TRUE(item->GetBoundsRect(r, 0, false, 0));
            return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1));
        };
        const double deskX = (kExtended + 1.5 + x) * ppi;
        // Unturned: the item at its own rows.
        BoardView.CncModeActive = false;
        const QPoint plainOffset = scrollTo(deskX, row(y));
        const QRect plain = ItemPixels(w, *item).translated(-plainOffset);
        const QRect plainFrame = frameOf().translated(-plainOffset);
        BoardView.CncModeActive = true;
        ASSERT_GT(plain.height(), 0) << "the unturned item is not in view";
        // Turned over: expected at the rows of desk height less Y.
        const QPoint turnedOffset = scrollTo(deskX, row(deskHeight - y));
        const QRect turned = ItemPixels(w, *item).translated(-turnedOffset);
        const QRect turnedFrame = frameOf().translated(-turnedOffset);
        ASSERT_GT(turned.height(), 0) << "the turned item is not where the test turns it";
        const std::string seen = "plain rows " + std::to_string(plain.top()) + ".." + std::to_string(plain.bottom()) +
                                 ", turned " + std::to_string(turned.top()) + ".." + std::to_string(turned.bottom()) +
                                 ", frames " + std::to_string(plainFrame.top()) + ".." +
                                 std::to_string(plainFrame.bottom()) + " and " + std::to_string(turnedFrame.top()) +
                                 ".." + std::to_string(turnedFrame.bottom());
        // Row r turned over lies at the rows' sum less r: the sum of the
        // rows of Y and of desk height less Y.
        const double sum = row(y) + row(deskHeight - y);
        EXPECT_NEAR(turned.top() + plain.bottom(), sum, 3) << seen;
        EXPECT_NEAR(turned.bottom() + plain.top(), sum, 3) << seen;
        EXPECT_NEAR(turned.left(), plain.left(), 1) << seen;
        EXPECT_NEAR(turned.right(), plain.right(), 1) << seen;
        // Each edge is rounded to its pixel on its own.
        EXPECT_NEAR(turnedFrame.top() + plainFrame.bottom(), sum, 3) << seen;
        EXPECT_EQ(turnedFrame.left(), plainFrame.left()) << seen;
        EXPECT_EQ(turnedFrame.width(), plainFrame.width()) << seen;
        EXPECT_NEAR(turnedFrame.height(), plainFrame.height(), 1) << seen;
        EXPECT_TRUE(turnedFrame.adjusted(-2, -2, 2, 2).contains(turned)) << seen;
    }
    w.SetCncMode(false, false);
}

}  // namespace
