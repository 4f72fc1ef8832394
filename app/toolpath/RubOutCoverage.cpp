/*
 * Rasterises paths onto a grid of one byte per dot and counts the dots set, so that areas and the
 * sweep of a round tool can be compared. A raster is framed first, then filled or stamped, then
 * counted. Filling and stamping only set bytes to 1, so their results add up in whatever order
 * they are called. Both turn layer dots into raster indices by subtracting left_ and top_ and clip
 * to the raster, so paths may reach outside it.
 */
#include "app/toolpath/RubOutCoverage.h"

#include <algorithm>
#include <cmath>

#include "app/core/Tarray.h"
#include "app/toolpath/PolylineContour.h"

namespace {

constexpr double kUnitsPerDot = 25400.0;

}  // namespace

// Negative sizes are clamped before dots_ is sized from them, since a negative int cast to size_t
// would ask for a huge block. This needs width_ and height_ declared before dots_.
CoverageRaster::CoverageRaster(int64_t left, int64_t top, int width, int height)
    : left_(left),
      top_(top),
      width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      dots_(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0) {}

CoverageRaster CoverageRaster::Around(const MvVCalcBIB::Paths& paths, double margin) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    for (const auto& path : paths)
        for (const auto& p : path) {
            const double x = p.X / kUnitsPerDot, y = p.Y / kUnitsPerDot;
            if (!any || x < minX) minX = x;
            if (!any || x > maxX) maxX = x;
            if (!any || y < minY) minY = y;
            if (!any || y > maxY) maxY = y;
            any = true;
        }
    // Both ends round outward and belong to the raster, hence the + 1: x from 0.3 to 9.2 with
    // margin 2 gives left -2 and a width of 12 + 2 + 1 = 15. With no points the bounds stay 0 and
    // only the margin counts.
    const auto left = static_cast<int64_t>(std::floor(minX - margin));
    const auto top = static_cast<int64_t>(std::floor(minY - margin));
    return CoverageRaster(left, top, static_cast<int>(std::ceil(maxX + margin) - double(left)) + 1,
                          static_cast<int>(std::ceil(maxY + margin) - double(top)) + 1);
}

// Scanline fill: an edge leaves one crossing in each row whose centre it passes, then each row is
// swept from left to right with a running winding number.
void CoverageRaster::FillPaths(const MvVCalcBIB::Paths& paths) {
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<std::vector<Crossing>> rows(static_cast<size_t>(height_));
    for (const auto& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % path.size()];
            const double ay = a.Y / kUnitsPerDot, by = b.Y / kUnitsPerDot;
            // A level edge would divide by zero below.
            if (ay == by) continue;
            const double low = std::min(ay, by), high = std::max(ay, by);
            // Rows whose centre y + 0.5 lies in [low, high).
            int64_t first = static_cast<int64_t>(std::ceil(low - 0.5)) - top_;
            // The half-open range counts a vertex shared by two edges once: an edge from y 2.5 to
            // 4.5 takes rows 2 and 3, and row 4 falls to an edge that goes on from there.
            int64_t last = static_cast<int64_t>(std::ceil(high - 0.5)) - 1 - top_;
            first = std::max<int64_t>(first, 0);
            last = std::min<int64_t>(last, height_ - 1);
            const double ax = a.X / kUnitsPerDot, bx = b.X / kUnitsPerDot;
            for (int64_t r = first; r <= last; ++r) {
                const double y = double(r + top_) + 0.5;
                const double x = ax + (bx - ax) * (y - ay) / (by - ay);
                // The engine's positive winding: y runs down.
                rows[static_cast<size_t>(r)].push_back({x, by > ay ? -1 : 1});
            }
        }
    }
    for (int r = 0; r < height_; ++r) {
        auto& row = rows[static_cast<size_t>(r)];
        std::sort(row.begin(), row.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
        int winding = 0;
        for (size_t i = 0; i + 1 < row.size(); ++i) {
            winding += row[i].direction;
            // Only positive winding fills, so a path of negative area sets nothing by itself and
            // cuts a hole inside a positive one.
            if (winding <= 0) continue;
            // Dots whose centre c + 0.5 lies in [row[i].x, row[i + 1].x).
            const int64_t from = std::max<int64_t>(static_cast<int64_t>(std::ceil(row[i].x - 0.5)) - left_, 0);
            const int64_t to =
                std::min<int64_t>(static_cast<int64_t>(std::ceil(row[i + 1].x - 0.5)) - 1 - left_, width_ - 1);
            for (int64_t c = from; c <= to; ++c) dots_[static_cast<size_t>(r) * width_ + c] = 1;
        }
    }
}

void CoverageRaster::StampPolyline(const double* points, int count, double radius, bool closed) {
    if (count <= 0) return;
    const double r2 = radius * radius;
    // An open polyline has one edge fewer than points, but a single point still gets one edge of
    // length zero, which stamps a disc.
    const int edges = closed ? count : std::max(count - 1, 1);
    for (int e = 0; e < edges; ++e) {
        const double ax = points[2 * e], ay = points[2 * e + 1];
        const int n = (e + 1) % count;
        const double bx = count == 1 ? ax : points[2 * n], by = count == 1 ? ay : points[2 * n + 1];
        const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
        const int64_t x0 = std::max<int64_t>(static_cast<int64_t>(std::floor(std::min(ax, bx) - radius)) - left_, 0);
        const int64_t x1 =
            std::min<int64_t>(static_cast<int64_t>(std::ceil(std::max(ax, bx) + radius)) - left_, width_ - 1);
        const int64_t y0 = std::max<int64_t>(static_cast<int64_t>(std::floor(std::min(ay, by) - radius)) - top_, 0);
        const int64_t y1 =
            std::min<int64_t>(static_cast<int64_t>(std::ceil(std::max(ay, by) + radius)) - top_, height_ - 1);
        for (int64_t y = y0; y <= y1; ++y) {
            const double py = double(y + top_) + 0.5;
            for (int64_t x = x0; x <= x1; ++x) {
                const double px = double(x + left_) + 0.5;
                // Projects the dot centre onto the edge; clamping t to 0 .. 1 gives the round
                // ends, and a zero-length edge keeps t at 0.
                double t = length2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / length2 : 0;
                t = std::clamp(t, 0.0, 1.0);
                const double qx = ax + t * dx - px, qy = ay + t * dy - py;
                if (qx * qx + qy * qy <= r2) dots_[static_cast<size_t>(y) * width_ + x] = 1;
            }
        }
    }
}

void CoverageRaster::StampPaths(const MvVCalcBIB::Paths& paths, double radius, bool closed) {
    std::vector<double> points;
    for (const auto& path : paths) {
        points.clear();
        for (const auto& p : path) {
            points.push_back(p.X / kUnitsPerDot);
            points.push_back(p.Y / kUnitsPerDot);
        }
        StampPolyline(points.data(), static_cast<int>(path.size()), radius, closed);
    }
}

void CoverageRaster::StampContourTable(const Tarray* table, double radius) {
    if (!table) return;
    for (int i = 0; i < table->Count(); ++i) {
        PolylineContour record{};
        // Stamped as open because a closed contour already repeats its first point.
        if (table->GetAt(i, &record)) StampPolyline(record.points, record.pointCount, radius, false);
    }
}

int64_t CoverageRaster::Count() const {
    return std::count(dots_.begin(), dots_.end(), uint8_t{1});
}

int64_t CoverageRaster::CountAnd(const CoverageRaster& other) const {
    int64_t n = 0;
    // Bytes pair up by index, so both rasters need the same origin and width; the size test only
    // prevents reading past the shorter one.
    for (size_t i = 0; i < dots_.size() && i < other.dots_.size(); ++i) n += dots_[i] & other.dots_[i];
    return n;
}

int64_t CoverageRaster::CountAndNot(const CoverageRaster& other, const CoverageRaster& without) const {
    int64_t n = 0;
    for (size_t i = 0; i < dots_.size() && i < other.dots_.size() && i < without.dots_.size(); ++i)
        n += dots_[i] & other.dots_[i] & (without.dots_[i] ^ 1);
    return n;
}

bool CoverageRaster::At(int64_t x, int64_t y) const {
    x -= left_, y -= top_;
    return x >= 0 && y >= 0 && x < width_ && y < height_ && dots_[static_cast<size_t>(y) * width_ + x];
}
