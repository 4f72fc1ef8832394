// Area, orientation, point-in-polygon and reversal of single paths.

#include <algorithm>

#include "app/toolpath/clipping/EngineTypes.h"

namespace MvVCalcBIB {

double PathArea(const Path& path) {
    const size_t n = path.size();
    if (n < 3) return 0;
    double sum = 0;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        sum += (static_cast<double>(path[j].X) + path[i].X) * (static_cast<double>(path[j].Y) - path[i].Y);
    }
    return -0.5 * sum;
}

bool Orientation(const Path& path) {
    return PathArea(path) >= 0;
}

int PointInPolygon(const IntPoint& point, const Path& path) {
    const size_t n = path.size();
    if (n < 3) return 0;
    int inside = 0;
    // Edge by edge, the closing edge last; no division per edge.
    for (size_t i = 1; i < n; ++i) {
        if (PointOnEdgeOrFlip(path[i - 1], path[i], point, inside)) return -1;
    }
    if (PointOnEdgeOrFlip(path[n - 1], path[0], point, inside)) return -1;
    return inside;
}

void ReversePath(Path& path) {
    std::reverse(path.begin(), path.end());
}

void ReversePaths(Paths& paths) {
    for (Path& path : paths) ReversePath(path);
}

}  // namespace MvVCalcBIB
