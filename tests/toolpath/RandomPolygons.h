#pragma once
// Seeded random polygon sets for property tests: coordinates up to +-10^6,
// many of them on a coarse grid so that edges are shared, overlap
// collinearly and meet at common vertices.

#include <random>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace mivra::test {

// Which coordinate of a vertex is drawn first; the other order gives other
// polygons from the same seed.
enum class DrawOrder { YFirst, XFirst };

class RandomPolygons {
public:
    explicit RandomPolygons(uint32_t seed, DrawOrder order = DrawOrder::YFirst) : rng_(seed), order_(order) {}

    int Uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }

    int32_t Coordinate(bool onGrid) {
        if (onGrid) return Uniform(-8, 8) * 125000;  // coarse grid: shared and collinear edges
        return Uniform(-1000000, 1000000);
    }

    // A polygon of one of several kinds: grid rectangle, grid polygon (may
    // cross itself), free polygon, or a thin sliver along a grid line.
    MvVCalcBIB::Path Polygon() {
        MvVCalcBIB::Path path;
        const int kind = Uniform(0, 3);
        if (kind == 0) {
            int32_t x1 = Coordinate(true), x2 = Coordinate(true), y1 = Coordinate(true), y2 = Coordinate(true);
            if (x1 == x2) x2 += 125000;
            if (y1 == y2) y2 += 125000;
            path = {{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}};
        } else if (kind == 3) {
            const int32_t y = Coordinate(true);
            const int32_t x1 = Coordinate(true), x2 = Coordinate(false);
            path = {{x1, y}, {x2, y}, {x2, y + Uniform(-3, 3) * 1000 + 1}};
        } else {
            const int n = Uniform(3, 9);
            for (int i = 0; i < n; ++i) path.push_back(Vertex(kind == 1));
        }
        if (Uniform(0, 1)) MvVCalcBIB::ReversePath(path);
        return path;
    }

    MvVCalcBIB::Paths Set(int maxPaths) {
        MvVCalcBIB::Paths set;
        const int n = Uniform(1, maxPaths);
        for (int i = 0; i < n; ++i) set.push_back(Polygon());
        return set;
    }

private:
    MvVCalcBIB::IntPoint Vertex(bool onGrid) {
        const int32_t first = Coordinate(onGrid);
        const int32_t second = Coordinate(onGrid);
        if (order_ == DrawOrder::XFirst) return {first, second};
        return {second, first};
    }

    std::mt19937 rng_;
    DrawOrder order_;
};

}  // namespace mivra::test
