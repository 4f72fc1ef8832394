#include "tests/gerber/RasterCompare.h"

#include <QImage>
#include <QImageReader>
#include <algorithm>

#include "app/geometry/Raster1.h"

namespace mivra::test {

int64_t CopperGrid::Count() const {
    int64_t count = 0;
    for (uint8_t cell : cells) count += cell == 1;
    return count;
}

namespace {

// The grid's dot, 0 outside it.  File-local: an inline member shared with
// the unoptimised test sources may link as their unoptimised copy.
uint8_t CellAt(const CopperGrid& grid, int x, int y) {
    return (x >= 0 && y >= 0 && x < grid.width && y < grid.height) ? grid.cells[static_cast<size_t>(y) * grid.width + x]
                                                                    : 0;
}

// Whether a dot within one of (x, y) differs from it (NearEdge's mark at
// reach 1, for one dot).
bool HasEdgeNear(const CopperGrid& grid, int x, int y) {
    const uint8_t self = CellAt(grid, x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (CellAt(grid, x + dx, y + dy) != self) return true;
    return false;
}

// Each row of gerbv's PNG (white copper on black) as copper flags,
// thresholded at half grey; false when the picture cannot be read.
template <typename RowFn>
bool ForEachCopperRow(const std::string& path, int* width, int* height, RowFn&& row) {
    // Large layers exceed the reader's default limit.
    QImageReader::setAllocationLimit(0);
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return false;
    *width = image.width();
    *height = image.height();
    std::vector<uint8_t> copper(static_cast<size_t>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32) {
            const QRgb* pixels = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) copper[x] = qGray(pixels[x]) >= 128;
        } else {
            for (int x = 0; x < image.width(); ++x) copper[x] = qGray(image.pixel(x, y)) >= 128;
        }
        row(y, copper.data());
    }
    return true;
}

}  // namespace

CopperGrid GridFromRendered(const Raster1& raster) {
    CopperGrid grid{raster.Width(), raster.Height(), {}};
    grid.cells.resize(static_cast<size_t>(grid.width) * grid.height);
    const uint8_t* bits = raster.Bits();
    const size_t stride = static_cast<size_t>(raster.Stride());
    for (int y = 0; y < grid.height; ++y) {
        const uint8_t* row = bits + y * stride;
        uint8_t* cells = grid.cells.data() + static_cast<size_t>(y) * grid.width;
        for (int x = 0; x < grid.width; ++x) cells[x] = !(row[x >> 3] & (0x80 >> (x & 7)));
    }
    return grid;
}

CopperGrid GridFromPng(const std::string& path) {
    CopperGrid grid;
    int width = 0, height = 0;
    const QSize size = QImageReader(QString::fromStdString(path)).size();
    grid.cells.reserve(static_cast<size_t>(std::max(size.width(), 0)) * std::max(size.height(), 0));
    if (!ForEachCopperRow(path, &width, &height,
                          [&](int, const uint8_t* row) { grid.cells.insert(grid.cells.end(), row, row + width); }))
        return CopperGrid{};
    grid.width = width;
    grid.height = height;
    return grid;
}

int64_t CopperInPng(const std::string& path) {
    int64_t copper = 0;
    int width = 0, height = 0;
    if (!ForEachCopperRow(path, &width, &height,
                          [&](int, const uint8_t* row) {
                              for (int x = 0; x < width; ++x) copper += row[x] == 1;
                          }))
        return -1;
    return copper;
}

CopperBox BoxOf(const CopperGrid& grid) {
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

CopperGrid Flipped(const CopperGrid& grid, bool flipX, bool flipY) {
    CopperGrid flipped{grid.width, grid.height, std::vector<uint8_t>(grid.cells.size())};
    for (int y = 0; y < flipped.height; ++y)
        for (int x = 0; x < flipped.width; ++x)
            flipped.cells[static_cast<size_t>(y) * flipped.width + x] =
                CellAt(grid, flipX ? flipped.width - 1 - x : x, flipY ? flipped.height - 1 - y : y);
    return flipped;
}

std::vector<uint8_t> NearEdge(const CopperGrid& grid, int reach) {
    const int w = grid.width, h = grid.height, side = 2 * reach + 1;
    std::vector<uint8_t> rowSums(grid.cells.size()), result(grid.cells.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = grid.cells.data() + static_cast<size_t>(y) * w;
        uint8_t* sums = rowSums.data() + static_cast<size_t>(y) * w;
        int sum = 0;
        for (int x = 0; x < std::min(reach, w); ++x) sum += row[x];
        for (int x = 0; x < w; ++x) {
            if (x + reach < w) sum += row[x + reach];
            if (x - reach - 1 >= 0) sum -= row[x - reach - 1];
            sums[x] = static_cast<uint8_t>(sum);
        }
    }
    std::vector<int> columnSums(static_cast<size_t>(w), 0);
    for (int y = 0; y < std::min(reach, h); ++y)
        for (int x = 0; x < w; ++x) columnSums[x] += rowSums[static_cast<size_t>(y) * w + x];
    for (int y = 0; y < h; ++y) {
        if (y + reach < h)
            for (int x = 0; x < w; ++x) columnSums[x] += rowSums[static_cast<size_t>(y + reach) * w + x];
        if (y - reach - 1 >= 0)
            for (int x = 0; x < w; ++x) columnSums[x] -= rowSums[static_cast<size_t>(y - reach - 1) * w + x];
        uint8_t* out = result.data() + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) out[x] = columnSums[x] > 0 && columnSums[x] < side * side;
    }
    return result;
}

Comparison CompareCopperShifted(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX,
                                       int shiftY) {
    Comparison result;
    result.oursCopper = ours.Count();
    result.referenceCopper = reference.Count();
    result.oursBox = BoxOf(ours);
    const int w = ours.width, h = ours.height;
    const uint8_t* o = ours.cells.data();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            if (!o[i]) continue;
            const bool inner = x > 0 && x + 1 < w && y > 0 && y + 1 < h && o[i - 1] && o[i + 1] && o[i - w] && o[i + w];
            result.oursBoundary += !inner;
        }
    result.referenceBox = BoxOf(reference);
    if (result.oursBox.Empty() || result.referenceBox.Empty()) return result;
    const std::vector<uint8_t> oursEdges = NearEdge(ours, reach);
    const std::vector<uint8_t> referenceEdges = NearEdge(reference, reach);
    const int x0 = std::min(result.oursBox.x0, result.referenceBox.x0 - shiftX) - reach;
    const int x1 = std::max(result.oursBox.x1, result.referenceBox.x1 - shiftX) + reach;
    const int y0 = std::min(result.oursBox.y0, result.referenceBox.y0 - shiftY) - reach;
    const int y1 = std::max(result.oursBox.y1, result.referenceBox.y1 - shiftY) + reach;
    const uint8_t* r = reference.cells.data();
    for (int y = y0; y <= y1; ++y) {
        const int ry = y + shiftY;
        const bool oursRow = y >= 0 && y < h;
        const bool referenceRow = ry >= 0 && ry < reference.height;
        for (int x = x0; x <= x1; ++x) {
            const int rx = x + shiftX;
            const bool oursIn = oursRow && x >= 0 && x < w;
            const bool referenceIn = referenceRow && rx >= 0 && rx < reference.width;
            const size_t oi = oursIn ? static_cast<size_t>(y) * w + x : 0;
            const size_t ri = referenceIn ? static_cast<size_t>(ry) * reference.width + rx : 0;
            const uint8_t a = oursIn ? o[oi] : 0;
            const uint8_t b = referenceIn ? r[ri] : 0;
            if (a == b) continue;
            ++result.differing;
            if ((oursIn && oursEdges[oi]) || (referenceIn && referenceEdges[ri])) continue;
            if (result.farFromEdges++ == 0) {
                result.firstFarX = x;
                result.firstFarY = y;
            }
        }
    }
    return result;
}

Comparison CompareCopper(const CopperGrid& ours, const CopperGrid& reference, int reach) {
    const CopperBox oursBox = BoxOf(ours);
    const CopperBox referenceBox = BoxOf(reference);
    return CompareCopperShifted(ours, reference, reach,
                                (referenceBox.x0 + referenceBox.x1 - oursBox.x0 - oursBox.x1) / 2,
                                (referenceBox.y0 + referenceBox.y1 - oursBox.y0 - oursBox.y1) / 2);
}

int64_t DifferingAt(const CopperGrid& ours, const CopperGrid& reference, int shiftX, int shiftY) {
    int64_t differing = 0;
    for (int y = 0; y < ours.height; y += 8)
        for (int x = 0; x < ours.width; ++x) differing += CellAt(ours, x, y) != CellAt(reference, x + shiftX, y + shiftY);
    return differing;
}

Comparison BestAligned(const CopperGrid& ours, const CopperGrid& reference, int reach, int shiftX, int shiftY) {
    int bestX = shiftX, bestY = shiftY;
    int64_t fewest = -1;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t differing = DifferingAt(ours, reference, shiftX + dx, shiftY + dy);
            if (fewest < 0 || differing < fewest) fewest = differing, bestX = shiftX + dx, bestY = shiftY + dy;
        }
    return CompareCopperShifted(ours, reference, reach, bestX, bestY);
}

Comparison BestAligned(const CopperGrid& ours, const CopperGrid& reference, int reach) {
    const CopperBox a = BoxOf(ours), b = BoxOf(reference);
    return BestAligned(ours, reference, reach, (b.x0 + b.x1 - a.x0 - a.x1) / 2, (b.y0 + b.y1 - a.y0 - a.y1) / 2);
}

Difference Compare(const CopperGrid& source, const CopperGrid& exported) {
    Difference d;
    d.copper = source.Count();
    const std::vector<uint8_t> edges = NearEdge(source, 1);
    // A hole or gap under two dots may show in one picture and not the
    // other: dots beside the export's own edges count as near, too.
    const std::vector<uint8_t> exportEdges = NearEdge(exported, 1);
    // A loop of its own: std::count's instantiation may link as the
    // unoptimised copy of a test source.
    for (const uint8_t near : edges) d.edge += near == 1;
    const int w = std::max(source.width, exported.width), h = std::max(source.height, exported.height);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (CellAt(source, x, y) == CellAt(exported, x, y)) continue;
            ++d.differing;
            const bool inside = x >= 0 && y >= 0 && x < source.width && y < source.height;
            if (inside && edges[static_cast<size_t>(y) * source.width + x]) continue;
            if (x < exported.width && y < exported.height && exportEdges[static_cast<size_t>(y) * exported.width + x]) {
                continue;
            }
            if (d.farFromEdges++ == 0) d.firstFarX = x, d.firstFarY = y;
        }
    }
    return d;
}

FarDifference DifferingAwayFromEdges(const CopperGrid& a, const CopperGrid& b, int width, int height) {
    FarDifference d;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (CellAt(a, x, y) == CellAt(b, x, y) || HasEdgeNear(a, x, y) || HasEdgeNear(b, x, y)) continue;
            if (d.count++ == 0) d.firstX = x, d.firstY = y;
        }
    return d;
}

InkDifference CompareGrey(const QImage& a, const QImage& b) {
    InkDifference counts;
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y) {
        const uchar* rowA = a.constScanLine(y);
        const uchar* rowB = b.constScanLine(y);
        const uchar* above = y > 0 ? a.constScanLine(y - 1) : nullptr;
        const uchar* below = y + 1 < h ? a.constScanLine(y + 1) : nullptr;
        for (int x = 0; x < w; ++x) {
            const bool p = rowA[x] > 127;
            counts.ink += p;
            if (p == (rowB[x] > 127)) continue;
            ++counts.different;
            bool edge = false;
            for (const uchar* row : {above, rowA, below})
                for (int nx = x - 1; nx <= x + 1 && !edge; ++nx) edge = (row && nx >= 0 && nx < w && row[nx] > 127) != p;
            counts.offEdge += !edge;
        }
    }
    return counts;
}

}  // namespace mivra::test
