// The QImage canvas and the board canvas form.

#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QRegion>
#include <cstring>
#include <memory>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TFormPaint.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "tests/boarddraw/ImageCanvasState.h"

namespace {

using mivra::test::ImageCanvasState;

void DrawFigureInXor() {
    BeginCanvasDrawing();
    BoardCanvas->SetRop(CanvasRop::Xor);
    CanvasSetPenColor(0x3366CC);
    CanvasSetPenWidth(7);
    CanvasStartPolyline(10, 10);
    CanvasAddPoint(90, 40);
    CanvasAddPoint(30, 90);
    CanvasAddPoint(30, 90);
    CanvasArc(true, 80, 50, 80, 50, 50, 50);
    CanvasSetBrushColor(0x00AA55);
    const CanvasPoint star[] = {{50, 5}, {60, 95}, {5, 35}, {95, 35}, {40, 95}, {50, 5}};
    EndCanvasDrawing();
    CanvasPolygonScreen(BoardCanvas, star, 6);
    EndCanvasDrawing();
}

}  // namespace

TEST(QImageCanvas, FigureDrawnTwiceInXorLeavesTheImageAsItWas) {
    QImage image(100, 100, QImage::Format_RGB32);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(x * 2, y * 2, (x ^ y) & 0xFF));
    const QImage before = image.copy();
    {
        ImageCanvasState state(&image);
        DrawFigureInXor();
        EXPECT_NE(std::memcmp(image.constBits(), before.constBits(), image.sizeInBytes()), 0);
        DrawFigureInXor();
    }
    EXPECT_EQ(std::memcmp(image.constBits(), before.constBits(), image.sizeInBytes()), 0);
}

// Round dots, rings and wide lines are written into the image's
// rows directly; through the painter (a clip of two rectangles) each
// raster operation gives the same pixels, within a clip rectangle too.
TEST(QImageCanvas, SpansWrittenDirectlyEqualThePaintersFill) {
    auto drawn = [](CanvasRop rop, const QRegion& clip) {
        QImage image(100, 80, QImage::Format_RGB32);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, (x ^ y) & 0xFF));
        ImageCanvasState state(&image);
        if (!clip.isEmpty()) state.canvas.SetClipRegion(clip);
        BeginCanvasDrawing();
        BoardCanvas->SetRop(rop);
        CanvasSetPenColor(0x3366CC);
        CanvasSetPenWidth(9);
        CanvasStartPolyline(-5, 10);
        CanvasAddPoint(90, 40);
        CanvasAddPoint(30, 95);
        CanvasStartPolyline(70, 15);
        CanvasAddPoint(70, 15);
        CanvasRing(20, 60, 30, 12);
        EndCanvasDrawing();
        return image;
    };
    const QRegion whole(0, 0, 100, 80), split = QRegion(0, 0, 50, 80) + QRegion(50, 0, 50, 80);
    const QRegion inner(10, 12, 70, 50), innerSplit = QRegion(10, 12, 30, 50) + QRegion(40, 12, 40, 50);
    for (CanvasRop rop : {CanvasRop::Copy, CanvasRop::Merge, CanvasRop::Xor}) {
        EXPECT_EQ(drawn(rop, QRegion()), drawn(rop, split)) << static_cast<int>(rop);
        EXPECT_EQ(drawn(rop, whole), drawn(rop, split)) << static_cast<int>(rop);
        EXPECT_EQ(drawn(rop, inner), drawn(rop, innerSplit)) << static_cast<int>(rop);
    }
}

TEST(QImageCanvas, DefaultGerberTopPaintsBlueAndWidePensMakeRoundDots) {
    ResetColorMap();
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::black);
    Tarray elements(sizeof(GerberShape), 1, 4);
    GerberShape pad{};
    pad.a = pad.c = 32, pad.b = pad.d = 32, pad.kind = kObjectFlash, pad.shapeType = kShapeCircle;
    pad.width = pad.height = 20;
    elements.Put(&pad, 1);
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, &elements, 0, 0, 0, 0);
    {
        ImageCanvasState state(&image);
        BeginCanvasDrawing();
        layer.DrawElements(0x10000);
        EndCanvasDrawing();
    }
    EXPECT_EQ(image.pixel(32, 32), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(32, 23), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(38, 38), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(41, 41), qRgb(0, 0, 0));  // outside the round dot
    EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
}

TEST(TFormPaint, RotationOffsetsFollowTheFormSizeAndShowAppliesTheDesktopColour) {
    ResetColorMap();
    TFormPaint form(nullptr, 0x000000);
    form.resize(300, 200);
    const int expected[4][2] = {{0, 0}, {200, 0}, {200, 300}, {0, 300}};
    for (int rotation = 0; rotation < 4; ++rotation) {
        ScreenRotation = rotation;
        form.UpdateRotation();
        EXPECT_EQ(ScreenRotationHeight, expected[rotation][0]) << rotation;
        EXPECT_EQ(ScreenRotationWidth, expected[rotation][1]) << rotation;
    }
    ScreenRotation = 1;
    form.resize(320, 240);
    form.show();
    EXPECT_EQ(ScreenRotationHeight, 240);
    EXPECT_TRUE(form.PanelProgress->isHidden());
    ColorMap[kColorDesktop].color = 0x00FFFF;
    form.hide();
    form.show();
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 255, 0));
    ScreenRotation = 0;
    ResetColorMap();
}

TEST(QImageCanvas, RingIsThePensOuterDotLessItsInnerDotAndKeepsWhatLiesUnderTheHole) {
    // Widths of both parities: each dot centres by its own width.
    const int widths[][2] = {{20, 10}, {21, 9}, {20, 9}, {15, 8}};
    for (const auto& w : widths) {
        auto dotImage = [](int width) {
            QImage image(48, 48, QImage::Format_RGB32);
            image.fill(Qt::black);
            ImageCanvasState state(&image);
            BeginCanvasDrawing();
            CanvasSetPenColor(0xFFFFFF);
            CanvasSetPenWidth(width);
            CanvasStartPolyline(24, 24);
            CanvasAddPoint(24, 24);
            EndCanvasDrawing();
            return image;
        };
        const QImage outer = dotImage(w[0]), inner = dotImage(w[1]);
        QImage ring(48, 48, QImage::Format_RGB32);
        ring.fill(qRgb(0, 128, 0));
        {
            ImageCanvasState state(&ring);
            BeginCanvasDrawing();
            CanvasSetPenColor(0x0000FF);
            CanvasRing(24, 24, w[0], w[1]);
        }
        int ringPixels = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) {
                const bool inRing = outer.pixel(x, y) == qRgb(255, 255, 255) && inner.pixel(x, y) == qRgb(0, 0, 0);
                ringPixels += inRing;
                EXPECT_EQ(ring.pixel(x, y), inRing ? qRgb(255, 0, 0) : qRgb(0, 128, 0))
                    << w[0] << "/" << w[1] << " at " << x << "," << y;
            }
        EXPECT_GT(ringPixels, 0);
    }
}
