#pragma once
// Even-odd scan-line fill of one closed integer polygon into a raster, row by
// row.  Points are raster cells (x = column, y = row from the buffer's first
// byte); the polygon closes from the last point back to the first.
//
// What always holds: a filled span covers columns [trunc(xLeft),
// trunc(xRight)) of a row, x taken at the row's top, and an edge covers rows
// y0 .. y1 - 1, so two polygons sharing an edge never overlap.  Nothing is
// written outside columns 0 .. width - 1 and rows 0 .. height - 1, and only
// rows inside that band are walked, so any coordinates are safe.

#include <cstdint>

struct PolygonPoint {
    int32_t x;
    int32_t y;
};

// 1 bit per cell, leftmost cell in the most significant bit; sets bits.
// False when fewer than 3 points are given or memory is refused.
bool FillPolygonScanline(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count);

// oneBit true: as FillPolygonScanline.  false: 1 byte per cell, each filled
// cell set to 1 when value is non-zero, else 0.
bool FillPolygon(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count, bool oneBit,
                 uint8_t value);

// 1 bit per cell: sets (set true) or clears the filled cells.
bool FillPolygonBits(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count,
                     bool set);
