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

}  // namespace
