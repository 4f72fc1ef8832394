// Even-odd fill of contours with sub-dot vertices: every edge that spans
// a row's centre line crosses it once (an edge covers the rows from its top
// end, included, to its bottom end, excluded), and the dots between the
// first and second crossing, the third and fourth, ... are filled.

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "app/gerber/ExactFill.h"
#include "app/gerber/ExactFillSpans.h"

using exact_fill::kSampleShiftX;
using exact_fill::kSampleShiftY;

namespace {

// One non-horizontal edge, oriented downward.
struct ContourEdge {
    double top;
    double bottom;
    double xAtTop;
    double slope;  // dx per row
};

struct Crossing {
    double x;
    int32_t edge;
};

// The non-horizontal edges of one closed contour; false when a point is not
// finite.
bool AddEdges(const DotPoint* points, size_t count, DotPoint offset, std::vector<ContourEdge>& edges) {
    for (size_t i = 0; i < count; ++i) {
        DotPoint a{points[i].x + offset.x, points[i].y + offset.y};
        const DotPoint& next = points[(i + 1) % count];
        DotPoint b{next.x + offset.x, next.y + offset.y};
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return false;
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        edges.push_back({a.y + kSampleShiftY, b.y + kSampleShiftY, a.x + kSampleShiftX, (b.x - a.x) / (b.y - a.y)});
    }
    return true;
}

// Fills by the even-odd rule; the edges are sorted in place.
bool FillEdges(const BitRaster& target, std::vector<ContourEdge>& edges, bool set) {
    std::vector<Crossing> active;
    try {
        active.reserve(edges.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (edges.empty()) return true;
    std::sort(edges.begin(), edges.end(), [](const ContourEdge& a, const ContourEdge& b) { return a.top < b.top; });
    double bottom = edges.front().bottom;
    for (const ContourEdge& edge : edges) bottom = std::max(bottom, edge.bottom);
    int64_t firstRow, lastRow;
    exact_fill::RowsWithin(target, edges.front().top, bottom, firstRow, lastRow);
    size_t pending = 0;
    for (int64_t row = firstRow; row <= lastRow; ++row) {
        const double y = static_cast<double>(row);
        while (pending < edges.size() && edges[pending].top <= y) {
            if (edges[pending].bottom > y) active.push_back({0, static_cast<int32_t>(pending)});
            ++pending;
        }
        size_t kept = 0;
        for (const Crossing& crossing : active) {
            const ContourEdge& edge = edges[static_cast<size_t>(crossing.edge)];
            if (edge.bottom <= y) continue;
            active[kept++] = {edge.xAtTop + (y - edge.top) * edge.slope, crossing.edge};
        }
        active.resize(kept);
        // Rows change the order only a little: insertion sort.
        for (size_t k = 1; k < active.size(); ++k) {
            const Crossing moving = active[k];
            size_t j = k;
            while (j > 0 && active[j - 1].x > moving.x) {
                active[j] = active[j - 1];
                --j;
            }
            active[j] = moving;
        }
        for (size_t k = 0; k + 1 < active.size(); k += 2)
            exact_fill::WriteDotSpan(target, row, active[k].x, active[k + 1].x, set);
        if (pending >= edges.size() && active.empty()) break;
    }
    return true;
}

}  // namespace

bool FillContour(const BitRaster& target, const DotPoint* points, int count, bool set, DotPoint offset) {
    if (!target.bits || !points || count < 3 || target.width <= 0 || target.height <= 0) return false;
    std::vector<ContourEdge> edges;
    try {
        edges.reserve(static_cast<size_t>(count));
        if (!AddEdges(points, static_cast<size_t>(count), offset, edges)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return FillEdges(target, edges, set);
}

bool FillContours(const BitRaster& target, const ContourSet& contours, bool set, DotPoint offset) {
    if (!target.bits || target.width <= 0 || target.height <= 0) return false;
    std::vector<ContourEdge> edges;
    try {
        for (const std::vector<DotPoint>& contour : contours)
            if (contour.size() >= 3 && !AddEdges(contour.data(), contour.size(), offset, edges)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return FillEdges(target, edges, set);
}
