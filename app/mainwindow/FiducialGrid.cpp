/*
 * Picks drill hits spread over a board side by laying a grid over the box around the small holes.
 * The box is measured first and sets the cell size; each probe then adds the index of its nearest
 * hole to one shared list, so probe order decides result order.
 */
#include "app/mainwindow/FiducialGrid.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFiducialHoleLimit = 0.08;

struct Probe {
    const std::vector<FiducialHit>& hits;
    double hx, hy;
    std::vector<int>& chosen;

    void at(double x, double y) {
        int best = -1;
        double bestDistance = 0;
        for (int i = 0; i < static_cast<int>(hits.size()); ++i) {
            const FiducialHit& h = hits[i];
            if (h.diameter > kFiducialHoleLimit) continue;
            if (std::fabs(h.x - x) > hx || std::fabs(h.y - y) > hy) continue;
            const double d = (h.x - x) * (h.x - x) + (h.y - y) * (h.y - y);
            if (best < 0 || d < bestDistance) best = i, bestDistance = d;
        }
        // Neighbouring probes can find the same hole; it keeps its first place, and the later
        // probe adds nothing, not even its second-nearest hole.
        if (best >= 0 && std::find(chosen.begin(), chosen.end(), best) == chosen.end()) chosen.push_back(best);
    }
};

}  // namespace

std::vector<int> SelectFiducialGridPoints(const std::vector<FiducialHit>& hits, int columns, int rows) {
    std::vector<int> chosen;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool any = false;
    for (const FiducialHit& h : hits) {
        if (h.diameter > kFiducialHoleLimit) continue;
        const float x = static_cast<float>(h.x), y = static_cast<float>(h.y);
        // The first small hole seeds the box, which would otherwise stretch to the origin.
        if (!any) xMin = xMax = x, yMin = yMax = y;
        xMin = std::min(xMin, x), xMax = std::max(xMax, x);
        yMin = std::min(yMin, y), yMax = std::max(yMax, y);
        any = true;
    }
    if (!any) return chosen;
    const int d = columns >= 3 ? columns - 2 : 1;
    const int e = rows >= 3 ? rows - 2 : 1;
    // The tiny cut keeps rounding from losing the last step: 4 columns over 3 inches give d = 2
    // and dx just under 1.5, so border probes fall near 0, 1.5 and 3, inner ones near 0.75 and
    // 2.25.
    const double dx = (xMax - xMin) / d - 1e-6, dy = (yMax - yMin) / e - 1e-6;
    const double hx = dx / 2, hy = dy / 2;
    // A degenerate box (one hole, or holes on one line) still finds its holes.
    Probe probe{hits, std::max(hx, 1e-6), std::max(hy, 1e-6), chosen};
    if (columns < 3 || rows < 3) {
        probe.at(xMin, yMin), probe.at(xMax, yMin), probe.at(xMax, yMax), probe.at(xMin, yMax);
        return chosen;
    }
    // A box without width gives a negative dx, and the loop would never end.
    if (dx > 0)
        for (double x = xMin; x <= xMax + 1e-9; x += dx) probe.at(x, yMin), probe.at(x, yMax);
    if (dy > 0)
        for (double y = yMin; y <= yMax + 1e-9; y += dy) probe.at(xMin, y), probe.at(xMax, y);
    if (dx > 0 && dy > 0)
        for (double y = yMin + hy; y < yMax - hy; y += dy)
            for (double x = xMin + hx; x < xMax - hx; x += dx) probe.at(x, y);
    return chosen;
}
