// An item's view rectangle (the frame that selection, hit tests and
// rub-out regions use) against the copper the canvas draws for it.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/geometry/ViewRecord.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/mainwindow/TFormCNC.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "tests/mainwindow/ShownWindow.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ShownWindow;

// The box of every canvas pixel that is not the desk colour.
QRect DrawnExtent(TFormCNC& w) {
    const QImage picture = w.FrameBuffer().copy(w.CanvasForm()->rect()).convertToFormat(QImage::Format_RGB32);
    const QRgb background = QColorFromColorWord(MapColor(kColorDesktop)).rgb() | 0xFF000000u;
    QRect drawn;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) | 0xFF000000u) != background) drawn |= QRect(x, y, 1, 1);
    return drawn;
}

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

// In CNC mode the bottom side is drawn turned over about the desk's half
// height; the frame follows the turned copper, fitted and scrolled.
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
    // Turned over about the desk's half height: a row at dot Y lands at
    // desk height − Y.
    const BoardViewState& v = w.View();
    const double axisTwice = v.DeskHeightDots() / v.scale + 2 * (v.originY + v.offsetY);
    EXPECT_NEAR(turned.top() + plain.bottom(), axisTwice, 3) << seen;
    EXPECT_EQ(turned.left(), plain.left());
    EXPECT_NEAR(turned.height(), plain.height(), 1) << seen;

    // Zoomed in and scrolled to the item: the turned copper moves with the view.
    w.SetZoom(true, 400);
    const QRect zoomed = frameOf();
    w.SetScrollOffsetX(static_cast<int>(w.View().offsetX) - (zoomed.left() - 50));
    w.SetScrollOffsetY(static_cast<int>(w.View().offsetY) - (zoomed.top() - 50));
    const QRect scrolled = ItemPixels(w, *item);
    ASSERT_GT(scrolled.height(), 8);
    const QRect there = frameOf();
    EXPECT_TRUE(there.adjusted(-2, -2, 2, 2).contains(scrolled));
    EXPECT_NEAR(there.top(), 50, 3);
    // Turning over moves the frame, never resizes it.
    BoardView.CncModeActive = false;
    const QRect unturned = frameOf();
    BoardView.CncModeActive = true;
    EXPECT_EQ(there.size(), unturned.size());
    EXPECT_NE(there.top(), unturned.top());
    w.SetCncMode(false, false);
    EXPECT_FALSE(BoardView.CncModeActive);
}

}  // namespace
