// Macro flashes on the board canvas: a primitive with exposure off clears
// only within its own flash.  Pixel probes on a real image.

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <memory>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/core/ColorMap.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/GerberToolLayer.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

TEST(FlashDrawing, ExposureOffPrimitiveClearsOnlyItsOwnFlash) {
    ResetColorMap();
    CNCGerber reader(TestDataPath("gerber/target-over-track.gbr").string(), true, false);
    ASSERT_TRUE(reader.Parse(1000, 0, false, false, 0, false)) << reader.failureText;
    auto layer = NewGerberToolLayer(*reader.Layer(), 0, nullptr);
    QImage image(1400, 600, QImage::Format_RGB32);
    image.fill(Qt::black);
    {
        QImageCanvas canvas(&image);
        BoardCanvas = &canvas;
        ViewRecord view;
        view.ViewFlags = kViewFilled;
        view.ViewScaleX = view.ViewScaleY = view.ViewPenScale = 1;
        view.ViewItemX = 100 - reader.Layer()->minX;
        view.ViewItemY = 100 - reader.Layer()->minY;
        view.ViewCanvas = &canvas;
        SetupLayerDrawContext(*layer, 0, view);
        layer->Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
        BoardCanvas = nullptr;
    }
    // The track (1 inch, 10 dots wide) and the mark (0.2 inch, hole 0.1)
    // share their centre: the middle of the drawn box.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                bottom = std::max(bottom, y);
    ASSERT_GE(right, 0) << "nothing drawn";
    EXPECT_NEAR(right - left, 1010, 3);
    EXPECT_NEAR(bottom - top, 200, 3);
    const int cx = (left + right) / 2, cy = (top + bottom) / 2;
    const QRgb black = qRgb(0, 0, 0);
    EXPECT_EQ(image.pixel(cx, cy + 25) & 0xFFFFFF, black & 0xFFFFFF) << "the hole is clear";
    EXPECT_EQ(image.pixel(cx - 25, cy - 25) & 0xFFFFFF, black & 0xFFFFFF) << "the hole is clear";
    EXPECT_NE(image.pixel(cx, cy + 75) & 0xFFFFFF, black & 0xFFFFFF) << "the ring is drawn";
    EXPECT_NE(image.pixel(cx - 75, cy) & 0xFFFFFF, black & 0xFFFFFF) << "the ring is drawn";
    EXPECT_NE(image.pixel(cx + 30, cy) & 0xFFFFFF, black & 0xFFFFFF) << "the track under the hole stays";
    EXPECT_NE(image.pixel(cx - 300, cy) & 0xFFFFFF, black & 0xFFFFFF) << "the track beside the mark";
}

}  // namespace
}  // namespace mivra::test
