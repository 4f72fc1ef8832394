/*
 * Checks the geometry and bitmap helpers against values worked out by hand. The rotation tests use
 * small images whose pixels all differ, so a pixel that lands in the wrong place shows up as a
 * wrong colour. The others cover packed one-bit rows and the correction for odd line widths.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>

#include "app/core/RasterRoutines.h"

namespace {

TEST(RotateRectBounds, TurnsCornersAndTakesTheirBounds) {
    struct Case {
        int in[4];
        double sine, cosine;
        int out[4];
    };
    // A corner goes to (x * cosine + y * sine, y * cosine - x * sine). In the first case (100, 50)
    // lands on (50, -100). In the fourth the largest x is 8.66 + 2.5 = 11.16, which becomes 11. In
    // the last only the right edge is held, since x + y reaches twice INT_MAX; the top is exactly
    // -INT_MAX.
    const Case cases[] = {
        {{0, 0, 100, 50}, 1.0, 0.0, {0, -100, 50, 0}},
        {{0, 0, 100, 50}, 0.0, 1.0, {0, 0, 100, 50}},
        {{0, 0, 100, 50}, 0.0, -1.0, {-100, -50, 0, 0}},
        {{-10, -5, 10, 5}, 0.5, std::sqrt(0.75), {-11, -9, 11, 9}},
        // Results beyond the int range are held at its ends, not wrapped.
        {{0, 0, INT_MAX, INT_MAX}, 1.0, 1.0, {0, INT_MIN + 1, INT_MAX, INT_MAX}},
    };
    for (const Case& c : cases) {
        int l = c.in[0], t = c.in[1], r = c.in[2], b = c.in[3];
        RotateRectBounds(l, t, r, b, c.sine, c.cosine);
        EXPECT_EQ(l, c.out[0]);
        EXPECT_EQ(t, c.out[1]);
        EXPECT_EQ(r, c.out[2]);
        EXPECT_EQ(b, c.out[3]);
    }
}

// Red carries the column and green the row, in steps of 10, so colours stay distinct up to 26
// pixels each way.
QImage NumberedImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(10 * x, 10 * y, 7));
    return image;
}

constexpr uint32_t kDesk = 0x00332211;  // colour-map order: red 0x11, green 0x22, blue 0x33
constexpr QRgb kDeskPixel = 0xFF112233;

TEST(RotateBitmap, ZeroAngleAddsOneDeskColumnAndRow) {
    QImage source = NumberedImage(4, 3);
    QImage turned = RotateBitmap(source, 0.0, kDesk);
    ASSERT_EQ(turned.width(), 5);
    ASSERT_EQ(turned.height(), 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            QRgb expected = (x < 4 && y < 3) ? source.pixel(x, y) : kDeskPixel;
            EXPECT_EQ(turned.pixel(x, y), expected) << x << "," << y;
        }
}

TEST(RotateBitmap, QuarterTurnMapsEveryPixelExactly) {
    QImage source = NumberedImage(4, 3);
    // The cosine of this angle is not exactly zero in floating point, and that remainder must not
    // shift a pixel. Source pixel (3, 0) lands on (0, 1), which leaves row 0 and column 3 to the
    // desk colour.
    QImage turned = RotateBitmap(source, std::numbers::pi / 2, kDesk);
    ASSERT_EQ(turned.width(), 4);   // height + 1
    ASSERT_EQ(turned.height(), 5);  // width + 1
    // (x, y) goes to (y, width - x): the top row becomes the left column, read upwards.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(turned.pixel(y, 4 - x), source.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(turned.pixel(3, 0), kDeskPixel);
    EXPECT_EQ(turned.pixel(0, 0), kDeskPixel);
}

TEST(RotateBitmap, RefusesWhatItCannotRead) {
    EXPECT_TRUE(RotateBitmap(QImage(), 0.3, kDesk).isNull());
    EXPECT_TRUE(RotateBitmap(NumberedImage(2, 2), std::nan(""), kDesk).isNull());
    EXPECT_TRUE(RotateBitmap(NumberedImage(2, 2), INFINITY, kDesk).isNull());
}

TEST(CreateMonoDibSection, PacksRowsTopDownMostSignificantBitFirst) {
    // 10 pixels wide: 4 bytes a row.  Row 0 starts with pixels 1,0,1; row 1 has pixel 9 set.
    const uint8_t bits[8] = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00};
    // 0xA0 is 1010 0000, giving pixels 0 and 2 of row 0. Pixel 9 is the second bit of the second
    // byte in its row, hence 0x40 at index 5. A set bit reads as white.
    QImage image = CreateMonoDibSection(10, 2, bits, sizeof bits, 4);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_Mono);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(9, 1), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(8, 1), qRgb(0, 0, 0));
}

TEST(CreateMonoDibSection, RefusesMismatchedOrOversizedInput) {
    // Sixteen bytes, so that the largest count in the table still lies within the buffer.
    const uint8_t bits[16] = {};
    struct Case {
        int width, height;
        const void* bits;
        int byteCount, rowBytes;
    };
    const Case cases[] = {
        {10, 2, bits, 8, 2},   // row length of the image is 4
        {10, 2, bits, 16, 4},  // more bytes than the image holds
        {10, 2, nullptr, 8, 4}, {0, 2, bits, 0, 4}, {10, -1, bits, 8, 4}, {10, 2, bits, -1, 4},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(CreateMonoDibSection(c.width, c.height, c.bits, c.byteCount, c.rowBytes).isNull())
            << c.width << " " << c.byteCount << " " << c.rowBytes;
    EXPECT_FALSE(CreateMonoDibSection(10, 2, bits, 4, 4).isNull());  // fewer bytes than rows is fine
}

TEST(OddWidthCorrectionMil, HalfPixelForOddWidths) {
    struct Case {
        double dpi, width, expected;
    };
    // At 1000 dpi half a pixel is 0.5 mil, and the result stays just under it. The value is 499.99
    // / dpi, halved in the rows from 1002 dpi up but not at 1001. A width of 2.6 counts as 3 and
    // is therefore odd.
    const Case cases[] = {
        {1000, 3, 0.49999},       {2000, 3, 0.1249975},         {1000, 4, 0.0}, {1000, 2.6, 0.49999},
        {1001, 3, 499.99 / 1001}, {1002, 1, 499.99 / 1002 / 2}, {1000, 0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(OddWidthCorrectionMil(c.dpi, c.width), c.expected) << c.dpi << " " << c.width;
}

}  // namespace
