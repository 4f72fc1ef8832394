// The QImage canvas and the board canvas form.

#include <gtest/gtest.h>

#include <QFrame>
#include <QImage>
#include <QRegion>
#include <algorithm>
#include <cstring>
#include <random>
#include <vector>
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

// Draws through the global BoardCanvas, so the caller must keep an ImageCanvasState alive for the
// target image. Every shape uses fixed coordinates, so a second call hits the same pixels as the
// first.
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
    // Five corners with the first repeated at the end, hence the count of 6. The edges cross one
    // another, for example the first edge and the one along y = 35.
    const CanvasPoint star[] = {{50, 5}, {60, 95}, {5, 35}, {95, 35}, {40, 95}, {50, 5}};
    EndCanvasDrawing();
    CanvasPolygonScreen(BoardCanvas, star, 6);
    EndCanvasDrawing();
}

}  // namespace

TEST(QImageCanvas, FigureDrawnTwiceInXorLeavesTheImageAsItWas) {
    QImage image(100, 100, QImage::Format_RGB32);
    // Nearly every pixel gets its own colour, so a pixel not restored shows up wherever it lies:
    // (10, 3) becomes red 20, green 6, blue 9.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(x * 2, y * 2, (x ^ y) & 0xFF));
    // copy() gives a separate buffer; plain assignment would share the pixel data with the image
    // about to be drawn on.
    const QImage before = image.copy();
    {
        ImageCanvasState state(&image);
        DrawFigureInXor();
        // Without this check a figure that draws nothing would pass the final comparison. Rows are
        // 400 bytes with no padding, so memcmp sees pixels only.
        EXPECT_NE(std::memcmp(image.constBits(), before.constBits(), image.sizeInBytes()), 0);
        DrawFigureInXor();
    }
    EXPECT_EQ(std::memcmp(image.constBits(), before.constBits(), image.sizeInBytes()), 0);
}

// Round dots, rings and wide lines are written into the image's
// rows directly; through the painter (a clip of two rectangles) each
// raster operation gives the same pixels, within a clip rectangle too.
TEST(QImageCanvas, SpansWrittenDirectlyEqualThePaintersFill) {
    // Each call starts from a fresh patterned image, so two results differ only through the clip.
    // The pattern matters for Merge and Xor, whose result depends on the ground.
    auto drawn = [](CanvasRop rop, const QRegion& clip) {
        QImage image(100, 80, QImage::Format_RGB32);
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 100; ++x) image.setPixel(x, y, qRgb(x * 2, y * 3, (x ^ y) & 0xFF));
        ImageCanvasState state(&image);
        // An empty region here means that no clip is set at all, which is a different case from a
        // clip covering the whole image.
        if (!clip.isEmpty()) state.canvas.SetClipRegion(clip);
        BeginCanvasDrawing();
        BoardCanvas->SetRop(rop);
        CanvasSetPenColor(0x3366CC);
        CanvasSetPenWidth(9);
        // The line starts left of the image and ends below its 80 rows, so its spans must also be
        // cut at the image's edges.
        CanvasStartPolyline(-5, 10);
        CanvasAddPoint(90, 40);
        CanvasAddPoint(30, 95);
        // A polyline whose two points coincide gives a single round dot of the pen's width.
        CanvasStartPolyline(70, 15);
        CanvasAddPoint(70, 15);
        CanvasRing(20, 60, 30, 12);
        EndCanvasDrawing();
        return image;
    };
    const QRegion whole(0, 0, 100, 80), split = QRegion(0, 0, 50, 80) + QRegion(50, 0, 50, 80);
    // Both regions cover x 10 to 79 and y 12 to 61. This cuts the ring, which reaches from x = 5
    // to 35 and down to y = 75, and also the top of the dot at (70, 15).
    const QRegion inner(10, 12, 70, 50), innerSplit = QRegion(10, 12, 30, 50) + QRegion(40, 12, 40, 50);
    for (CanvasRop rop : {CanvasRop::Copy, CanvasRop::Merge, CanvasRop::Xor}) {
        EXPECT_EQ(drawn(rop, QRegion()), drawn(rop, split)) << static_cast<int>(rop);
        EXPECT_EQ(drawn(rop, whole), drawn(rop, split)) << static_cast<int>(rop);
        EXPECT_EQ(drawn(rop, inner), drawn(rop, innerSplit)) << static_cast<int>(rop);
    }
}

namespace {

// The pixels whose centres lie within half the pen's width of a polyline
// whose segments run along the axes (exact in halves of a pixel), with the
// dot centres of the pen's width as the canvas places them unturned.
QImage AxisPolylineByDistance(const std::vector<CanvasPoint>& points, int width, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    // An odd pen is centred on a pixel centre, an even one on a pixel corner. For a point at 10,
    // width 3 gives centre 9.5 and covers pixels 8 to 10; width 2 gives centre 10 and covers
    // pixels 9 and 10.
    const double shift = width % 2 ? -0.5 : 0, r = width / 2.0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const double px = x + 0.5, py = y + 0.5;
            for (size_t k = 0; k + 1 < points.size(); ++k) {
                const double ax = points[k].x + shift, ay = points[k].y + shift;
                const double bx = points[k + 1].x + shift, by = points[k + 1].y + shift;
                // Clamping each axis by itself finds the nearest point of the segment only because
                // the segment is parallel to an axis; a slanted one would count as its bounding
                // box. min and max allow either direction, and equal end points give a round dot.
                const double dx = px - std::clamp(px, std::min(ax, bx), std::max(ax, bx));
                const double dy = py - std::clamp(py, std::min(ay, by), std::max(ay, by));
                // With whole-number points no centre falls exactly on the rim: for odd widths the
                // offsets are whole and r * r ends in .25, for even widths it is the other way
                // round.
                if (dx * dx + dy * dy <= r * r) {
                    // This is the pen colour 0x3366CC of PolylinesDrawn, which holds red in its
                    // lowest byte; the two must be changed together.
                    image.setPixel(x, y, qRgb(0xCC, 0x66, 0x33));
                    break;
                }
            }
        }
    return image;
}

// All lines go onto one image in turn, so Xor can cancel between them. An empty list returns the
// plain black ground.
QImage PolylinesDrawn(const std::vector<std::vector<CanvasPoint>>& lines, int width, QSize size, CanvasRop rop) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    ImageCanvasState state(&image);
    BoardCanvas->SetRop(rop);
    BoardCanvas->SetPenColor(0x3366CC);
    BoardCanvas->SetPenWidth(width);
    for (const auto& line : lines) BoardCanvas->Polyline(line.data(), static_cast<int>(line.size()));
    return image;
}

}  // namespace

// Outlines along the axes (component bodies, rectangles) of every pen
// width cover exactly the pixels whose centres lie within half the width;
// a long staircase (its rows gathered segment by segment) too.
TEST(QImageCanvas, AxisOutlinesCoverThePixelsWithinHalfThePenWidth) {
    std::vector<CanvasPoint> stairs = {{3, 60}};
    // Steps alternate 5 right and 4 up, from (3, 60) to (33, 36) in 12 segments.
    for (int k = 0; k < 12; ++k)
        stairs.push_back(k % 2 ? CanvasPoint{stairs.back().x, stairs.back().y - 4}
                               : CanvasPoint{stairs.back().x + 5, stairs.back().y});
    const std::vector<std::vector<CanvasPoint>> cases = {{{10, 10}, {26, 10}, {26, 20}, {10, 20}, {10, 10}},
                                                         {{40, 30}, {40, 5}},
                                                         {{50, 50}, {50, 50}},
                                                         {{60, 12}, {90, 12}, {90, 12}, {90, 40}, {70, 40}},
                                                         stairs};
    for (int width = 2; width <= 7; ++width)
        for (size_t c = 0; c < cases.size(); ++c)
            EXPECT_EQ(PolylinesDrawn({cases[c]}, width, QSize(100, 70), CanvasRop::Copy),
                      AxisPolylineByDistance(cases[c], width, QSize(100, 70)))
                << "width " << width << " case " << c;
}

// A wide polyline of few segments is filled row by row, a long one gathers
// its rows segment by segment: both are the union of their segments, each
// pixel written once (XOR twice gives the ground back).
TEST(QImageCanvas, WidePolylinesAreTheUnionOfTheirSegments) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(-10, 110);
    for (int points : {3, 6, 9, 10, 20}) {
        std::vector<CanvasPoint> line;
        // Points run past the 100 by 80 image on all sides: x from -10 to 110, y from -8 to 88.
        // Braces evaluate in order, so x is drawn from the generator before y.
        for (int k = 0; k < points; ++k) line.push_back({coordinate(random), coordinate(random) * 8 / 10});
        std::vector<std::vector<CanvasPoint>> segments;
        for (size_t k = 0; k + 1 < line.size(); ++k) segments.push_back({line[k], line[k + 1]});
        const QImage black = PolylinesDrawn({}, 2, QSize(100, 80), CanvasRop::Copy);
        for (int width : {2, 5, 8}) {
            // In Copy mode the overlap at shared points does no harm, so the segments drawn one by
            // one give the union to compare with.
            EXPECT_EQ(PolylinesDrawn({line}, width, QSize(100, 80), CanvasRop::Copy),
                      PolylinesDrawn(segments, width, QSize(100, 80), CanvasRop::Copy))
                << points << " points, width " << width;
            EXPECT_EQ(PolylinesDrawn({line, line}, width, QSize(100, 80), CanvasRop::Xor), black)
                << points << " points, width " << width;
        }
    }
}

TEST(QImageCanvas, DefaultGerberTopPaintsBlueAndWidePensMakeRoundDots) {
    ResetColorMap();
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::black);
    Tarray elements(sizeof(GerberShape), 1, 4);
    GerberShape pad{};
    pad.a = pad.c = 32, pad.b = pad.d = 32, pad.kind = kObjectFlash, pad.shapeType = ApertureShapeType::kCircle;
    pad.width = pad.height = 20;
    elements.Put(&pad, 1);
    CNCVector layer(0, nullptr, nullptr, nullptr, nullptr, &elements, 0, 0, 0, 0);
    {
        ImageCanvasState state(&image);
        BeginCanvasDrawing();
        layer.DrawElements(0x10000);
        EndCanvasDrawing();
    }
    // The radius is 10 around (32, 32). Pixel (38, 38) lies about 9.2 away and is painted; (41,
    // 41) lies about 13.4 away, yet inside the pad's 20 by 20 square, so a square pad would fail.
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
    // Each row holds the expected height and width offsets for one rotation of the 300 by 200
    // form.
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
    // The loop left this offset at 0 for rotation 3, so 240 shows that it was worked out again
    // without a direct call to UpdateRotation.
    EXPECT_EQ(ScreenRotationHeight, 240);
    EXPECT_TRUE(form.PanelProgress->isHidden());
    ColorMap[kColorDesktop].color = 0x00FFFF;
    form.hide();
    form.show();
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 255, 0));
    // The rotation and the colour map are globals, so they are put back for tests that run later
    // in the same process.
    ScreenRotation = 0;
    ResetColorMap();
}

TEST(QImageCanvas, RingIsThePensOuterDotLessItsInnerDotAndKeepsWhatLiesUnderTheHole) {
    // Widths of both parities: each dot centres by its own width.
    const int widths[][2] = {{20, 10}, {21, 9}, {20, 9}, {15, 8}};
    for (const auto& w : widths) {
        // Makes a white-on-black mask of the dot that a pen of this width leaves at (24, 24).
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
        // A green ground tells a hole left alone from one painted black.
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
                // For widths 20 and 10, pixel (31, 24) is 7.5 across from the centre, between the
                // radii 5 and 10, and must turn red; (24, 24) lies in the hole and stays green.
                const bool inRing = outer.pixel(x, y) == qRgb(255, 255, 255) && inner.pixel(x, y) == qRgb(0, 0, 0);
                ringPixels += inRing;
                EXPECT_EQ(ring.pixel(x, y), inRing ? qRgb(255, 0, 0) : qRgb(0, 128, 0))
                    << w[0] << "/" << w[1] << " at " << x << "," << y;
            }
        // Blank masks would expect green everywhere, and a ring that draws nothing would then
        // pass.
        EXPECT_GT(ringPixels, 0);
    }
}
