// Nearest-next order, plain and through a k-d tree of the start points.
// Distances are computed by the same expression in both versions, and ties
// go to the larger index, so both give the same order.

#include "app/writers/NearestNextOrder.h"

#include <cmath>
#include <cstddef>

#include "app/writers/NearestRemaining.h"

namespace {

constexpr double kFarthest = 1e90;

double Distance2(double fromX, double fromY, const OrderItem& item) {
    double dx = fromX - item.startX;
    double dy = fromY - item.startY;
    return dx * dx + dy * dy;
}

}  // namespace

std::vector<int> NearestNextOrderNaive(const std::vector<OrderItem>& items, double fromX, double fromY) {
    std::vector<int> order;
    std::vector<bool> taken(items.size(), false);
    for (size_t round = 0; round < items.size(); ++round) {
        double best = kFarthest;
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
    // The tree needs ordered coordinates; without them the plain scan gives
    // the order its own meaning.
    bool finite = std::isfinite(fromX) && std::isfinite(fromY);
    for (const OrderItem& item : items)
        finite = finite && std::isfinite(item.startX) && std::isfinite(item.startY) && std::isfinite(item.endX) &&
                 std::isfinite(item.endY);
    if (!finite) return NearestNextOrderNaive(items, fromX, fromY);
    // Point k of the tree is item n - 1 - k: ties go to the later item.
    std::vector<NearestRemaining::Point> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        points[static_cast<size_t>(n - 1 - i)] = {items[static_cast<size_t>(i)].startX,
                                                  items[static_cast<size_t>(i)].startY};
    NearestRemaining remaining(points);
    // The chosen item's end is the next search's place: fetched early.
    if (n > 0)
        remaining.PrefetchFound(&items[static_cast<size_t>(n - 1)].endX,
                                -static_cast<std::ptrdiff_t>(sizeof(OrderItem)));
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    for (int step = 0; step < n; ++step) {
        // The plain scan's limit: nothing at 1e90 or beyond is taken.  The
        // tree's distance is Distance2's expression.
        const int point = remaining.TakeNearestBelow(fromX, fromY, kFarthest);
        if (point < 0) break;
        const int chosen = n - 1 - point;
        order.push_back(chosen);
        fromX = items[static_cast<size_t>(chosen)].endX;
        fromY = items[static_cast<size_t>(chosen)].endY;
    }
    return order;
}
