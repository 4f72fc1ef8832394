// The polygon-region export of the Gerber writer: a layer's integer polygon
// paths (dots x 25,400) as G36/G37 regions by nesting level, outlines dark
// and holes clear, through the writer's state; and the region writer that
// bends every side through the fiducial correction while it is active.

#include <cmath>

#include "app/core/TrackedHeap.h"
#include "app/geometry/CNCVector.h"
#include "app/toolpath/PathNesting.h"
#include "app/writers/GerberWriter.h"

namespace {

constexpr double kPathUnitsPerDot = 25400;
// About a tenth of a dot in path units.
constexpr double kCleanDistance = 2476.5;
// Sides are sampled about every 0.04 inch, and a bent point is kept only if leaving it out would
// shift the outline by more than 0.0001 inch.
constexpr double kSideStepInch = 0.04;
constexpr double kBendToleranceInch = 0.0001;

// Nesting levels of the paths (their records freed on leaving).
struct PathLevels {
    explicit PathLevels(const MvVCalcBIB::Paths& paths) { ComputeNestingDepths(paths, &records, &largest); }
    ~PathLevels() { TrackedFree(&records); }
    // A copy would free the same records twice.
    PathLevels(const PathLevels&) = delete;
    PathLevels& operator=(const PathLevels&) = delete;
    NestingRecord* records = nullptr;
    int32_t largest = 0;
};

}  // namespace

int GerberWriter::WriteGerberImagePolarity(const MvVCalcBIB::Paths& paths, int level) {
    // Written before the levels are checked, so the polarity line stands even when no region
    // follows.
    text_ += layer_.RenderOption ? "%IPPOS*%\r\n" : "%IPNEG*%\r\n";
    const PathLevels levels(paths);
    if (!levels.records || level > levels.largest) return 0;
    int written = 0;
    for (size_t k = paths.size(); k-- > 0;) {
        if (levels.records[k].depth == level) written += WriteGerberRegionPath(paths[k], level);
    }
    return written;
}

int GerberWriter::WriteGerberRegionLevels(const MvVCalcBIB::Paths& paths) {
    const PathLevels levels(paths);
    if (!levels.records) return 0;
    int written = 0;
    // Levels go outwards in, because a later region paints over earlier ones: level 0 is dark, the
    // holes of level 1 clear it, and islands of level 2 are dark again.
    for (int32_t level = 0; level <= levels.largest; ++level) {
        for (size_t k = paths.size(); k-- > 0;) {
            if (levels.records[k].depth == level) written += WriteGerberRegionPath(paths[k], level);
        }
    }
    return written;
}

int GerberWriter::WriteCorrectedGerberRegions() {
    return WriteGerberRegionLevels(layer_.PolyVector.PolyPaths);
}

int GerberWriter::WriteGerberRegionPath(const MvVCalcBIB::Path& path, int level) {
    MvVCalcBIB::Path cleaned;
    MvVCalcBIB::CleanPolygon(path, cleaned, kCleanDistance);
    // Cleaning can collapse a sliver to fewer than three points, which enclose no area.
    if (cleaned.size() < 3) return 0;
    std::vector<BoardPoint> points;
    points.reserve(cleaned.size() + 1);
    for (const MvVCalcBIB::IntPoint& p : cleaned) {
        points.push_back(LayerToBoard(p.X / kPathUnitsPerDot, p.Y / kPathUnitsPerDot));
    }
    // The first point is repeated to close the outline, so a triangle passes on four points.
    points.push_back(points.front());
    return WriteGerberRegion(level % 2 != 0, points.data(), static_cast<int>(points.size()));
}

int GerberWriter::WriteGerberRegion(bool clear, const BoardPoint* points, int count) {
    if (count < 3) return 0;
    regionState_ = clear ? 0 : 1;
    GerberSetPolarity(!clear);
    ++counts_.regions;
    text_ += "G36*\r\n";
    const bool corrected = CorrectionActive();
    BoardPoint first = points[0];
    if (corrected) first = Corrected(first);
    EmitPoint(GerberUnitsX(first.x), GerberUnitsY(first.y), 2, true);
    auto emit = [&](BoardPoint p) {
        const int32_t ux = GerberUnitsX(p.x), uy = GerberUnitsY(p.y);
        // Short steps can round to the same output units as the last point; such a repeat is left
        // out.
        if (ux == lastX_ && uy == lastY_) return;
        EmitPoint(ux, uy, 1, false);
    };
    for (int i = 1; i < count; ++i) {
        const BoardPoint from = points[i - 1], to = points[i];
        const double dx = to.x - from.x, dy = to.y - from.y;
        // Rounded to the nearest count, at least one: a side of 0.09 inch gives floor(2.25 + 0.5)
        // = 2 steps of 0.045.
        const int n = std::max(1, static_cast<int>(std::floor(std::hypot(dx, dy) / kSideStepInch + 0.5)));
        BoardPoint kept = from;
        for (int j = 1; j <= n; ++j) {
            const BoardPoint p{from.x + dx * j / n, from.y + dy * j / n};
            if (!corrected) {
                emit(p);
                continue;
            }
            if (j < n) {
                const BoardPoint next{p.x + dx / n, p.y + dy / n};
                // The test draws a chord from the last kept point to the next sample, both
                // corrected, and measures how far the corrected point between them lies off it.
                // The end of a side skips this test, so corners are kept.
                const BoardPoint a = Corrected(kept), c = Corrected(p), b = Corrected(next);
                const double lx = b.x - a.x, ly = b.y - a.y;
                double distance;
                if (lx * lx + ly * ly > 1e-10) {
                    distance = std::fabs((c.x - a.x) * ly - (c.y - a.y) * lx) / std::sqrt(lx * lx + ly * ly);
                } else {
                    // The chord is too short to give a direction, so the distance to its midpoint
                    // is used and the division by almost zero avoided.
                    distance = std::hypot(c.x - (a.x + b.x) / 2, c.y - (a.y + b.y) / 2);
                }
                // kept stays where it is, so the next chord starts from the same point and grows
                // longer.
                if (distance <= kBendToleranceInch) continue;
            }
            kept = p;
            emit(Corrected(p));
        }
    }
    text_ += "D02*\r\nG37*\r\n";
    // The count is that of the points passed in, not of those written after splitting and
    // dropping; the callers add it up.
    return count;
}
