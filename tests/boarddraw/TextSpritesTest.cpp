// Texts on the image canvas come from kept sprites in copy mode: the
// pixels equal drawing the glyphs there, whatever lay under them stays,
// the clip holds, and each text, height, angle and colour is made once.

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <algorithm>
#include <string>

#include "app/boarddraw/qt/QImageCanvas.h"
#include "app/boarddraw/qt/TextSprites.h"

namespace {

constexpr ColorWord kText = 0x40E0FF;
constexpr QRgb kGrey = 0xFF505050;

QImage Drawn(CanvasRop rop, QRgb background, const std::string& text, int32_t height, int32_t angle,
             const QRegion& clip = {}) {
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(background);
    QImageCanvas canvas(&image);
    if (!clip.isEmpty()) canvas.SetClipRegion(clip);
    canvas.SetRop(rop);
    canvas.Text(80, 80, text, height, angle, kText);
    return image;
}

// The glyphs alone on black, drawn straight onto the image as the canvas
// placed them before sprites: the text's top left anchor at (80, 80).
QImage GlyphsInPlace(const std::string& text, int32_t height, int32_t angle) {
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(0xFF000000);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
    font.setPixelSize(std::max(1, height));
    painter.setFont(font);
    painter.setPen(QColorFromColorWord(kText));
    painter.translate(80, 80);
    if (angle != 0) painter.rotate(-angle / 10.0);
    painter.drawText(QPointF(0, QFontMetrics(font).ascent()), QString::fromStdString(text));
    return image;
}

TEST(TextSprites, CopiedSpritesEqualTheGlyphsDrawnInPlace) {
    const QRgb ink = QColorFromColorWord(kText).rgb();
    for (const std::string text : {"R12", "C1024",
                                   "\xC3\x9C\xC2\xB5-Gr\xC3\xB6\xC3\x9F"
                                   "e",
                                   "", "||"}) {
        for (int32_t height : {1, 8, 13, 40}) {
            for (int32_t angle : {0, 300, 900, 1800, 2700, -450}) {
                const std::string what = text + " height " + std::to_string(height) + " angle " + std::to_string(angle);
                const QImage glyphs = GlyphsInPlace(text, height, angle);
                const QImage copied = Drawn(CanvasRop::Copy, kGrey, text, height, angle);
                const QImage again = Drawn(CanvasRop::Copy, kGrey, text, height, angle);
                int inked = 0, differing = 0;
                for (int y = 0; y < glyphs.height(); ++y)
                    for (int x = 0; x < glyphs.width(); ++x) {
                        const bool glyph = glyphs.pixel(x, y) != 0xFF000000;
                        inked += glyph;
                        differing += copied.pixel(x, y) != (glyph ? ink : kGrey);
                    }
                EXPECT_EQ(differing, 0) << what;
                EXPECT_EQ(again, copied) << what;
                if (height >= 8 && !text.empty()) {
                    EXPECT_GE(inked, 8) << what;
                }
            }
        }
    }
}

TEST(TextSprites, OneSpriteATextAndTheClipHolds) {
    const size_t before = TextSpriteCount();
    for (int k = 0; k < 3; ++k) {
        Drawn(CanvasRop::Copy, kGrey, "only-once", 12, 450);
        Drawn(CanvasRop::Copy, kGrey, "only-once", 12, 900);
    }
    EXPECT_EQ(TextSpriteCount(), before + 2);
    // Left half clipped away: nothing drawn there.
    const QImage clipped = Drawn(CanvasRop::Copy, kGrey, "WWWWWW", 30, 0, QRegion(80, 0, 80, 160));
    const QImage whole = Drawn(CanvasRop::Copy, kGrey, "WWWWWW", 30, 0);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 160; ++x) {
            if (x < 80) {
                ASSERT_EQ(clipped.pixel(x, y), kGrey) << x << "," << y;
            } else {
                ASSERT_EQ(clipped.pixel(x, y), whole.pixel(x, y)) << x << "," << y;
            }
        }
}

// A text's width and its sprites share one kept entry: asked in either
// order, the width is the font's advance and each turn has its own sprite.
TEST(TextSprites, WidthsAndSpritesOfOneTextKeepApart) {
    QImage image(40, 40, QImage::Format_RGB32);
    QImageCanvas canvas(&image);
    for (const char* text : {"W-first", "S-first"}) {
        const bool widthFirst = text[0] == 'W';
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setStyleHint(QFont::SansSerif, QFont::NoAntialias);
        font.setPixelSize(17);
        const int expected = QFontMetrics(font).horizontalAdvance(QString::fromLatin1(text));
        const size_t before = TextSpriteCount();
        if (widthFirst) {
            EXPECT_EQ(canvas.TextWidth(text, 17), expected) << text;
        }
        canvas.Text(5, 5, text, 17, 0, kText);
        canvas.Text(5, 5, text, 17, 900, kText);
        canvas.Text(5, 5, text, 17, 900, 0x00FF00);
        EXPECT_EQ(canvas.TextWidth(text, 17), expected) << text;
        EXPECT_EQ(canvas.TextWidth(text, 17), expected) << text;
        EXPECT_EQ(TextSpriteCount(), before + 3) << text;
    }
}

}  // namespace
