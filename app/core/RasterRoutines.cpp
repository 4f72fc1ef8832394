/*
 * Turns bitmaps about their top-left corner, wraps packed 1-bit rows into images and computes the
 * correction for odd trace widths. RotateBitmap sizes its target with RotateRectBounds and then
 * moves the source pixels forward to their new places, so both must use the same rotation formula.
 * The image functions report failure as a null QImage.
 */
#include "app/core/RasterRoutines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Converting a NaN or an out-of-range double to int is undefined in C++, so these cases are
// settled before the cast; NaN becomes 0.
int TruncToInt(double value) {
    if (std::isnan(value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

// floor(value + 0.5) as a 64-bit number; the caller range-checks the result.
int64_t RoundHalfUp(double value) {
    return static_cast<int64_t>(std::floor(value + 0.5));
}

// Colour-map order 0x00BBGGRR to the 0xFFRRGGBB of a 32-bit pixel.
QRgb ColorRefToPixel(uint32_t colorRef) {
    uint32_t red = colorRef & 0xFFu;
    uint32_t green = (colorRef >> 8) & 0xFFu;
    uint32_t blue = (colorRef >> 16) & 0xFFu;
    return 0xFF000000u | (red << 16) | (green << 8) | blue;
}

}  // namespace

void RotateRectBounds(int& left, int& top, int& right, int& bottom, double sine, double cosine) {
    // The corners are copied first because the results go back into the same references. With sine
    // 1 and cosine 0, the rectangle 0, 0, 4, 2 (left, top, right, bottom) becomes 0, -4, 2, 0.
    const double corners[4][2] = {{double(left), double(top)},
                                  {double(right), double(bottom)},
                                  {double(right), double(top)},
                                  {double(left), double(bottom)}};
    int minX = INT_MAX, maxX = INT_MIN, minY = INT_MAX, maxY = INT_MIN;
    for (const auto& corner : corners) {
        int x = TruncToInt(corner[0] * cosine + corner[1] * sine);
        int y = TruncToInt(corner[1] * cosine - corner[0] * sine);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    left = minX;
    right = maxX;
    top = minY;
    bottom = maxY;
}

QImage RotateBitmap(const QImage& bitmap, double angleRadians, uint32_t deskColorRef) {
    if (bitmap.isNull() || !std::isfinite(angleRadians)) return QImage();
    const int width = bitmap.width();
    const int height = bitmap.height();
    const double sine = std::sin(angleRadians);
    const double cosine = std::cos(angleRadians);

    int left = 0, top = 0, right = width, bottom = height;
    RotateRectBounds(left, top, right, bottom, sine, cosine);
    // Computed in 64 bits because the difference of two ints can overflow an int. The example of a
    // 4 by 2 bitmap gives a target 3 wide and 5 high.
    const int64_t newWidth = int64_t(right) - left + 1;
    const int64_t newHeight = int64_t(bottom) - top + 1;
    if (newWidth > INT_MAX || newHeight > INT_MAX) return QImage();

    const QImage source = bitmap.convertToFormat(QImage::Format_RGB32);
    QImage target(int(newWidth), int(newHeight), QImage::Format_RGB32);
    if (source.isNull() || target.isNull()) return QImage();
    target.fill(ColorRefToPixel(deskColorRef));

    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            // Subtracting left and top moves the turned bounds to the target's origin: with sine 1
            // and cosine 0, pixel (3, 1) of the 4 by 2 bitmap turns to (1, -3) and lands at (1,
            // 1).
            const int64_t tx = RoundHalfUp(x * cosine + y * sine) - left;
            const int64_t ty = RoundHalfUp(y * cosine - x * sine) - top;
            // Bounds are truncated but pixels are rounded, so this check keeps a pixel that rounds
            // past the edge from being written outside the target.
            if (tx < 0 || ty < 0 || tx >= newWidth || ty >= newHeight) continue;
            reinterpret_cast<QRgb*>(target.scanLine(int(ty)))[tx] = row[x];
        }
    }
    return target;
}

QImage CreateMonoDibSection(int width, int height, const void* bits, int byteCount, int rowBytes) {
    if (width <= 0 || height <= 0 || !bits || byteCount < 0 || rowBytes <= 0) return QImage();
    QImage image(width, height, QImage::Format_Mono);
    if (image.isNull()) return QImage();
    // QImage pads rows to 4 bytes, so a width of 33 needs rows of 8 bytes. Other packing would
    // shear the picture in the single copy below.
    if (image.bytesPerLine() != rowBytes) return QImage();
    if (static_cast<qsizetype>(byteCount) > image.sizeInBytes()) return QImage();
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    image.setDotsPerMeterX(96);
    // Clears what the copy does not reach: rows beyond byteCount show entry 0, black.
    std::memset(image.bits(), 0, static_cast<size_t>(image.sizeInBytes()));
    std::memcpy(image.bits(), bits, static_cast<size_t>(byteCount));
    return image;
}

double OddWidthCorrectionMil(double resolutionDpi, double widthPixels) {
    if (!std::isfinite(widthPixels) || !std::isfinite(resolutionDpi) || resolutionDpi == 0.0) return 0.0;
    const double rounded = std::round(widthPixels);
    // A width of 3.2 rounds to 3 and is odd: 1000 dpi gives 0.49999 mil, 2000 dpi gives 0.249995
    // halved to 0.1249975.
    if (std::fmod(rounded, 2.0) == 0.0) return 0.0;
    double correction = 499.99 / resolutionDpi;
    if (resolutionDpi > 1001.0) correction *= 0.5;
    return correction;
}
