#pragma once
// Small raster routines shared by the board view and the vector layer:
// turning a screen bitmap by an angle, wrapping a packed 1-bit block into an
// image, and the half-pixel correction for traces of odd pixel width.
// Bitmaps are QImages; a null QImage stands for "no bitmap".

#include <QImage>
#include <cstdint>

// Replaces the rectangle by the bounding box of its four corners turned by the
// angle: x' = x*cos + y*sin, y' = y*cos - x*sin, each truncated towards zero
// (and held inside the int range).
void RotateRectBounds(int& left, int& top, int& right, int& bottom, double sine, double cosine);

// A new 32-bit image holding the bitmap turned about its top-left corner by
// the angle (radians, nearest pixel).  Pixels that no source pixel reaches get
// the desk colour, given in colour-map order (0x00BBGGRR).  The result is one
// pixel wider and higher than the turned bounds.  Null for a null bitmap, an
// angle that is not finite, or a result that cannot be allocated.
QImage RotateBitmap(const QImage& bitmap, double angleRadians, uint32_t deskColorRef);

// A top-down 1-bit image (entry 0 black, entry 1 white) holding `byteCount`
// bytes of packed rows.  Null when a size is not positive, the bits are null,
// the image's row length differs from `rowBytes`, or the bytes do not fit.
QImage CreateMonoDibSection(int width, int height, const void* bits, int byteCount, int rowBytes);

// Half a pixel in mils for a width that rounds to an odd whole number:
// 499.99 / dpi, halved above 1,001 dpi; 0 for an even width.
double OddWidthCorrectionMil(double resolutionDpi, double widthPixels);
