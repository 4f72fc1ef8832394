/*
 * Fills a polygon by walking rows downward with a list of the edges that cross the current one.
 * Edges are sorted by their top row, join the list when the walk reaches them and leave at their
 * bottom row. On each row the crossings are computed afresh, put in order and taken in pairs as
 * the spans to write. The three public functions differ only in the cell mode and value they hand
 * to the shared routine.
 */
#include "app/gerber/ScanlineFill.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/geometry/Asm_utils.h"

namespace {

// One non-horizontal edge, oriented downward (y0 < y1, dy = y1 - y0).
struct FillEdge {
    int64_t x0;
    int64_t y0;
    int64_t y1;
    int64_t dx;
    int64_t dy;
    bool wide;  // products may leave 64 bits
};

// An edge crossing the current row and the column where it crosses.
struct ActiveEdge {
    int64_t column;
    int32_t edge;
};

// The caller passes the upper point first and never two points of equal y, so dy is positive and
// can be divided by. Differences are taken in 64 bits, as two 32-bit coordinates may lie further
// apart than 32 bits hold.
FillEdge MakeEdge(const PolygonPoint& top, const PolygonPoint& bottom) {
    FillEdge edge{
        top.x, top.y, bottom.y, static_cast<int64_t>(bottom.x) - top.x, static_cast<int64_t>(bottom.y) - top.y, false};
    constexpr int64_t kNarrow = int64_t{1} << 30;
    // Below 2^30 the first product stays under 2^60 and the second under 2^61, so their sum fits
    // 64 bits.
    edge.wide = std::llabs(top.x) >= kNarrow || std::llabs(bottom.x) >= kNarrow || edge.dy >= kNarrow;
    return edge;
}

// The edge's x at the top of row y, exactly, truncated toward zero, then
// bounded to what matters for a row of `width` cells.
int64_t ColumnAt(const FillEdge& e, int64_t y, int width) {
    int64_t column;
    if (!e.wide) {
        // One division over the whole sum avoids rounding twice: x0 10, dy 4, dx -6, one row down
        // gives 34 / 4, so column 8.
        column = (e.x0 * e.dy + (y - e.y0) * e.dx) / e.dy;
    } else {
        __int128 numerator = static_cast<__int128>(e.x0) * e.dy + static_cast<__int128>(y - e.y0) * e.dx;
        __int128 quotient = numerator / e.dy;
        column = quotient < -1 ? -1 : quotient > width + 1 ? width + 1 : static_cast<int64_t>(quotient);
    }
    // A crossing off the row is moved to just outside it, not dropped, because losing one would
    // shift the pairing of all those after it.
    return std::clamp<int64_t>(column, -1, static_cast<int64_t>(width) + 1);
}

enum class CellMode { kSetBits, kClearBits, kBytes };

bool FillCells(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count, CellMode mode,
               uint8_t value) {
    if (!buffer || !points || count < 3 || width <= 0 || height <= 0 || stride <= 0) return false;
    const bool oneBit = mode != CellMode::kBytes;
    // A row holds no more cells than its stride allows.
    width = static_cast<int>(std::min<int64_t>(width, oneBit ? static_cast<int64_t>(stride) * 8 : stride));
    std::vector<FillEdge> edges;
    std::vector<ActiveEdge> active;
    try {
        // Neither list can outgrow one entry per point, so reserving here keeps later insertions
        // from allocating outside the try block.
        edges.reserve(static_cast<size_t>(count));
        active.reserve(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const PolygonPoint& p = points[i];
        const PolygonPoint& q = points[(i + 1) % count];
        // A horizontal edge crosses no row; its neighbours alone bound the spans.
        if (p.y == q.y) continue;
        edges.push_back(p.y < q.y ? MakeEdge(p, q) : MakeEdge(q, p));
    }
    if (edges.empty()) return true;
    std::sort(edges.begin(), edges.end(),
              [](const FillEdge& a, const FillEdge& b) { return a.y0 != b.y0 ? a.y0 < b.y0 : a.x0 < b.x0; });

    int64_t lastRow = edges.front().y1;
    for (const FillEdge& edge : edges) lastRow = std::max(lastRow, edge.y1);
    const int64_t firstRow = std::max<int64_t>(edges.front().y0, 0);
    const int64_t endRow = std::min<int64_t>(lastRow, height);
    size_t pending = 0;
    for (int64_t y = firstRow; y < endRow; ++y) {
        while (pending < edges.size() && edges[pending].y0 <= y) {
            // Edges that start above the first row join here as well, unless they have already
            // ended. Column 0 is a placeholder that the next loop overwrites.
            if (edges[pending].y1 > y) active.push_back({0, static_cast<int32_t>(pending)});
            ++pending;
        }
        size_t kept = 0;
        for (size_t k = 0; k < active.size(); ++k) {
            const FillEdge& edge = edges[static_cast<size_t>(active[k].edge)];
            // An edge from row 2 to 5 counts on rows 2, 3 and 4. Where one edge ends and the next
            // begins, only the lower counts, which keeps the number of crossings even.
            if (edge.y1 <= y) continue;
            active[kept] = {ColumnAt(edge, y, width), active[k].edge};
            ++kept;
        }
        active.resize(kept);
        // Rows change the order only a little: insertion sort.
        for (size_t k = 1; k < active.size(); ++k) {
            ActiveEdge moving = active[k];
            size_t j = k;
            while (j > 0 && active[j - 1].column > moving.column) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = moving;
        }
        uint8_t* row = buffer + y * stride;
        // Crossings at 2, 5, 7 and 9 fill columns 2 .. 4 and 7 .. 8; what lies between the pairs
        // is outside by the even-odd rule.
        for (size_t k = 0; k + 1 < active.size(); k += 2) {
            int from = static_cast<int>(std::max<int64_t>(active[k].column, 0));
            int to = static_cast<int>(std::min<int64_t>(active[k + 1].column, width));
            if (from >= to) continue;
            if (oneBit) {
                // The run's last cell is passed inclusively, hence to - 1; the check above ensures
                // it is not before from.
                WriteBitRun(row, from, to - 1, mode == CellMode::kSetBits);
            } else {
                std::memset(row + from, value ? 1 : 0, static_cast<size_t>(to - from));
            }
        }
        if (pending >= edges.size() && active.empty()) break;
    }
    return true;
}

}  // namespace

bool FillPolygon(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count, bool oneBit,
                 uint8_t value) {
    return FillCells(buffer, stride, width, height, points, count, oneBit ? CellMode::kSetBits : CellMode::kBytes,
                     value);
}

bool FillPolygonScanline(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count) {
    // The bit modes ignore the final value; only kBytes reads it.
    return FillCells(buffer, stride, width, height, points, count, CellMode::kSetBits, 1);
}

bool FillPolygonBits(uint8_t* buffer, int stride, int width, int height, const PolygonPoint* points, int count,
                     bool set) {
    return FillCells(buffer, stride, width, height, points, count, set ? CellMode::kSetBits : CellMode::kClearBits, 0);
}
