#pragma once
// Test helper: integer polygons (1/25,400 dot) filled into a grid of one
// byte per dot by the non-zero rule at dot centres, shifted by (offsetX,
// offsetY) dots; and the integer polygons' area and perimeter in dots, their
// perimeter in units and their rings' areas in order.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "tests/gerber/RasterCompare.h"

namespace mivra::test {

inline CopperGrid FillPolygons(const MvVCalcBIB::Paths& paths, int width, int height, double offsetX, double offsetY) {
    constexpr double kUnits = 25400.0;
    CopperGrid grid{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height, 0)};
    std::vector<std::vector<std::pair<double, int>>> rows(static_cast<size_t>(height));
    for (const auto& path : paths) {
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % path.size()];
            const double ax = a.X / kUnits + offsetX, ay = a.Y / kUnits + offsetY;
            const double bx = b.X / kUnits + offsetX, by = b.Y / kUnits + offsetY;
            if (ay == by) continue;
            const int winding = ay < by ? 1 : -1;
            const double y0 = std::min(ay, by), y1 = std::max(ay, by);
            for (int y = std::max(0, static_cast<int>(std::ceil(y0 - 0.5))); y < height; ++y) {
                const double yc = y + 0.5;
                if (yc >= y1) break;
                if (yc < y0) continue;
                rows[static_cast<size_t>(y)].push_back({ax + (yc - ay) * (bx - ax) / (by - ay), winding});
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        auto& crossings = rows[static_cast<size_t>(y)];
        std::sort(crossings.begin(), crossings.end());
        int winding = 0;
        for (size_t k = 0; k + 1 < crossings.size(); ++k) {
            winding += crossings[k].second;
            if (winding == 0) continue;
            const int x0 = std::max(0, static_cast<int>(std::ceil(crossings[k].first - 0.5)));
            const int x1 = std::min(width, static_cast<int>(std::ceil(crossings[k + 1].first - 0.5)));
            for (int x = x0; x < x1; ++x) grid.cells[static_cast<size_t>(y) * width + x] = 1;
        }
    }
    return grid;
}

inline double AreaDots(const MvVCalcBIB::Paths& paths) {
    double area = 0;
    for (const auto& path : paths) area += MvVCalcBIB::PathArea(path);
    return area / (25400.0 * 25400.0);
}

// The polygons' perimeter in integer units.
inline double PerimeterUnits(const MvVCalcBIB::Paths& paths) {
    double length = 0;
    for (const auto& path : paths)
        for (size_t i = 0; i < path.size(); ++i) {
            const auto& a = path[i];
            const auto& b = path[(i + 1) % path.size()];
            length += std::hypot(double(b.X) - a.X, double(b.Y) - a.Y);
        }
    return length;
}

inline double PerimeterDots(const MvVCalcBIB::Paths& paths) { return PerimeterUnits(paths) / 25400.0; }

// The rings' signed areas in integer units, smallest first.
inline std::vector<double> SortedRingAreas(const MvVCalcBIB::Paths& paths) {
    std::vector<double> areas;
    for (const auto& path : paths) areas.push_back(MvVCalcBIB::PathArea(path));
    std::sort(areas.begin(), areas.end());
    return areas;
}

// Dots that differ between two grids of one size, counted apart when
// neither grid has both copper and background within one dot of them.
struct GridDifference {
    int64_t differing = 0;
    int64_t farFromEdges = 0;
    int firstFarX = -1, firstFarY = -1;
};

inline GridDifference CompareNearEdges(const CopperGrid& ours, const CopperGrid& reference) {
    auto atEdge = [](const CopperGrid& g, int x, int y) {
        bool copper = false, background = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) (g.At(x + dx, y + dy) ? copper : background) = true;
        return copper && background;
    };
    GridDifference d;
    for (int y = 0; y < ours.height; ++y)
        for (int x = 0; x < ours.width; ++x) {
            if (ours.At(x, y) == reference.At(x, y)) continue;
            ++d.differing;
            if (atEdge(ours, x, y) || atEdge(reference, x, y)) continue;
            if (d.farFromEdges++ == 0) d.firstFarX = x, d.firstFarY = y;
        }
    return d;
}

}  // namespace mivra::test
