// Nearest-next order, plain and through a uniform grid of start points.
//
// The grid search visits cells ring by ring around the current point; a
// ring whose every cell lies farther than the best distance found ends the
// search.  Distances are computed by the same expression in both versions,
// and ties go to the larger index, so both give the same order.

#include "app/writers/NearestNextOrder.h"

#include <algorithm>
#include <cmath>

namespace {

double Distance2(double fromX, double fromY, const OrderItem& item) {
    double dx = fromX - item.startX;
    double dy = fromY - item.startY;
    return dx * dx + dy * dy;
}

bool Better(double d, int index, double best, int bestIndex) {
    return d < best || (d == best && index > bestIndex);
}

}  // namespace

std::vector<int> NearestNextOrderNaive(const std::vector<OrderItem>& items, double fromX, double fromY) {
    std::vector<int> order;
    std::vector<bool> taken(items.size(), false);
    for (size_t round = 0; round < items.size(); ++round) {
        double best = 1e90;
        int chosen = -1;
        for (size_t i = items.size(); i-- > 0;) {
            if (taken[i]) continue;
            double d = Distance2(fromX, fromY, items[i]);
            if (d < best) {
                best = d;
                chosen = static_cast<int>(i);
            }
        }
        if (chosen < 0) break;
        taken[static_cast<size_t>(chosen)] = true;
        order.push_back(chosen);
        fromX = items[static_cast<size_t>(chosen)].endX;
        fromY = items[static_cast<size_t>(chosen)].endY;
    }
    return order;
}

std::vector<int> NearestNextOrder(const std::vector<OrderItem>& items, double fromX, double fromY) {
    const int n = static_cast<int>(items.size());
    std::vector<int> order;
    if (n == 0) return order;
    order.reserve(static_cast<size_t>(n));
    double minX = items[0].startX, maxX = minX, minY = items[0].startY, maxY = minY;
    for (const OrderItem& item : items) {
        minX = std::min(minX, item.startX);
        maxX = std::max(maxX, item.startX);
        minY = std::min(minY, item.startY);
        maxY = std::max(maxY, item.startY);
    }
    const int side = std::max(1, static_cast<int>(std::sqrt(n / 2.0)));
    double cell = std::max(maxX - minX, maxY - minY) / side;
    if (!(cell > 0)) cell = 1;
    auto column = [&](double x) { return std::clamp(static_cast<int>(std::floor((x - minX) / cell)), 0, side - 1); };
    auto row = [&](double y) { return std::clamp(static_cast<int>(std::floor((y - minY) / cell)), 0, side - 1); };
    std::vector<std::vector<int>> cells(static_cast<size_t>(side) * side);
    std::vector<int> slot(static_cast<size_t>(n));
    std::vector<int> cellOf(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        int c = row(items[i].startY) * side + column(items[i].startX);
        cellOf[i] = c;
        slot[i] = static_cast<int>(cells[c].size());
        cells[c].push_back(i);
    }
    for (int remaining = n; remaining > 0; --remaining) {
        int ci = column(fromX), cj = row(fromY);
        double best = 1e90;
        int chosen = -1;
        for (int ring = 0; ring <= side; ++ring) {
            if (ring >= 2 && chosen >= 0) {
                // Every cell of this ring lies at least (ring - 1) cells away;
                // a margin keeps rounding from cutting off an equal distance.
                double reach = (ring - 1) * cell;
                if (reach * reach > best * (1 + 1e-9) + 1e-12) break;
            }
            for (int j = cj - ring; j <= cj + ring; ++j) {
                if (j < 0 || j >= side) continue;
                bool edgeRow = j == cj - ring || j == cj + ring;
                for (int i = ci - ring; i <= ci + ring; i += edgeRow ? 1 : 2 * ring) {
                    if (i >= 0 && i < side) {
                        for (int index : cells[static_cast<size_t>(j) * side + i]) {
                            double d = Distance2(fromX, fromY, items[static_cast<size_t>(index)]);
                            if (Better(d, index, best, chosen)) {
                                best = d;
                                chosen = index;
                            }
                        }
                    }
                    if (ring == 0) break;
                }
            }
        }
        order.push_back(chosen);
        std::vector<int>& bucket = cells[static_cast<size_t>(cellOf[chosen])];
        int moved = bucket.back();
        bucket[static_cast<size_t>(slot[chosen])] = moved;
        slot[moved] = slot[chosen];
        bucket.pop_back();
        fromX = items[static_cast<size_t>(chosen)].endX;
        fromY = items[static_cast<size_t>(chosen)].endY;
    }
    return order;
}
