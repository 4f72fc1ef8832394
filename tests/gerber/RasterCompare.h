#pragma once
// Test helpers: copper rasters as one byte per dot (1 = copper), gerbv's PNG
// output read into one, and the comparison of two rasters that may be
// placed differently (aligned on the centre of their copper).

#include <QImage>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/geometry/Raster1.h"

namespace mivra::test {

struct CopperGrid {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> cells;

    uint8_t At(int x, int y) const {
        return (x >= 0 && y >= 0 && x < width && y < height) ? cells[static_cast<size_t>(y) * width + x] : 0;
    }
    int64_t Count() const { return std::count(cells.begin(), cells.end(), 1); }
};

// A rendered layer raster, which holds copper as clear bits.
inline CopperGrid GridFromRendered(const Raster1& raster) {
    CopperGrid grid{raster.Width(), raster.Height(), {}};
    grid.cells.resize(static_cast<size_t>(grid.width) * grid.height);
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) grid.cells[static_cast<size_t>(y) * grid.width + x] = !raster.Pixel(x, y);
    return grid;
}

// gerbv's PNG (white copper on black), thresholded at half grey.
inline CopperGrid GridFromPng(const std::string& path) {
    QImage image(QString::fromStdString(path));
    CopperGrid grid;
    if (image.isNull()) return grid;
    image = image.convertToFormat(QImage::Format_Grayscale8);
    grid.width = image.width();
    grid.height = image.height();
    grid.cells.resize(static_cast<size_t>(grid.width) * grid.height);
    for (int y = 0; y < grid.height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < grid.width; ++x) grid.cells[static_cast<size_t>(y) * grid.width + x] = row[x] >= 128;
    }
    return grid;
}

struct CopperBox {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;  // inclusive; empty when x1 < x0
    bool Empty() const { return x1 < x0; }
    int Width() const { return x1 - x0 + 1; }
    int Height() const { return y1 - y0 + 1; }
};

inline CopperBox BoxOf(const CopperGrid& grid) {
    CopperBox box{grid.width, grid.height, -1, -1};
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x)
            if (grid.cells[static_cast<size_t>(y) * grid.width + x]) {
                box.x0 = std::min(box.x0, x);
                box.x1 = std::max(box.x1, x);
                box.y0 = std::min(box.y0, y);
                box.y1 = std::max(box.y1, y);
            }
    if (box.x1 < 0) box = CopperBox{};
    return box;
}

// 1 where some dot within `reach` (Chebyshev) differs from the dot itself.
inline std::vector<uint8_t> NearEdge(const CopperGrid& grid, int reach) {
    const int w = grid.width, h = grid.height;
    std::vector<uint8_t> rowMax(grid.cells.size()), rowMin(grid.cells.size()), result(grid.cells.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t hi = 0, lo = 1;
            for (int dx = -reach; dx <= reach; ++dx) {
                uint8_t v = grid.At(x + dx, y);
                hi = std::max(hi, v);
                lo = std::min(lo, v);
            }
            rowMax[static_cast<size_t>(y) * w + x] = hi;
            rowMin[static_cast<size_t>(y) * w + x] = lo;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t hi = 0, lo = 1;
            for (int dy = -reach; dy <= reach; ++dy) {
                int yy = y + dy;
                if (yy < 0 || yy >= h) {
                    lo = 0;
                    continue;
                }
                hi = std::max(hi, rowMax[static_cast<size_t>(yy) * w + x]);
                lo = std::min(lo, rowMin[static_cast<size_t>(yy) * w + x]);
            }
            result[static_cast<size_t>(y) * w + x] = hi != lo;
        }
    return result;
}

struct Comparison {
    int64_t oursCopper = 0;
    int64_t referenceCopper = 0;
    CopperBox oursBox;
    CopperBox referenceBox;
    int64_t oursBoundary = 0;  // copper dots of ours beside a dot without copper
    int64_t differing = 0;
    int64_t farFromEdges = 0;  // differing dots more than `reach` from any edge
    int firstFarX = -1;        // in our raster
    int firstFarY = -1;
};

// Aligns the reference on ours by the centres of their copper boxes.
inline Comparison CompareCopper(const CopperGrid& ours, const CopperGrid& reference, int reach) {
    Comparison result;
    result.oursCopper = ours.Count();
    result.referenceCopper = reference.Count();
    result.oursBox = BoxOf(ours);
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x)
            if (ours.At(x, y) && (!ours.At(x - 1, y) || !ours.At(x + 1, y) || !ours.At(x, y - 1) || !ours.At(x, y + 1)))
                ++result.oursBoundary;
    result.referenceBox = BoxOf(reference);
    if (result.oursBox.Empty() || result.referenceBox.Empty()) return result;
    const int shiftX = (result.referenceBox.x0 + result.referenceBox.x1 - result.oursBox.x0 - result.oursBox.x1) / 2;
    const int shiftY = (result.referenceBox.y0 + result.referenceBox.y1 - result.oursBox.y0 - result.oursBox.y1) / 2;
    const std::vector<uint8_t> oursEdges = NearEdge(ours, reach);
    const std::vector<uint8_t> referenceEdges = NearEdge(reference, reach);
    const int x0 = std::min(result.oursBox.x0, result.referenceBox.x0 - shiftX) - reach;
    const int x1 = std::max(result.oursBox.x1, result.referenceBox.x1 - shiftX) + reach;
    const int y0 = std::min(result.oursBox.y0, result.referenceBox.y0 - shiftY) - reach;
    const int y1 = std::max(result.oursBox.y1, result.referenceBox.y1 - shiftY) + reach;
    auto edgeAt = [](const std::vector<uint8_t>& edges, const CopperGrid& grid, int x, int y) {
        return x >= 0 && y >= 0 && x < grid.width && y < grid.height &&
               edges[static_cast<size_t>(y) * grid.width + x] != 0;
    };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            if (ours.At(x, y) == reference.At(x + shiftX, y + shiftY)) continue;
            ++result.differing;
            if (edgeAt(oursEdges, ours, x, y) || edgeAt(referenceEdges, reference, x + shiftX, y + shiftY)) continue;
            if (result.farFromEdges++ == 0) {
                result.firstFarX = x;
                result.firstFarY = y;
            }
        }
    return result;
}

}  // namespace mivra::test
