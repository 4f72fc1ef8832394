#include "app/writers/HoleTour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

struct Ranked {
    int64_t key;  // origin distance in millionths, truncated
    int index;
    double originDistance;
    double x, y;
};

// The holes in rank order.
std::vector<Ranked> Rank(const std::vector<DrillPoint>& holes) {
    std::vector<Ranked> ranked;
    ranked.reserve(holes.size());
    for (size_t i = 0; i < holes.size(); ++i) {
        const double distance = std::hypot(holes[i].x, holes[i].y);
        ranked.push_back(
            {static_cast<int64_t>(distance * 1000000), static_cast<int>(i), distance, holes[i].x, holes[i].y});
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const Ranked& a, const Ranked& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    return ranked;
}

double Squared(const Ranked& r, double x, double y) {
    const double dx = r.x - x, dy = r.y - y;
    return dx * dx + dy * dy;
}

// Rank order is origin-distance order only to the truncated millionth, and
// sqrt rounds: the cut-off keeps this much slack so it never stops early.
constexpr double kCutOffSlack = 4e-6;

}  // namespace

std::vector<int> NearestHoleTourBrute(const std::vector<DrillPoint>& holes, DrillPoint start) {
    const std::vector<Ranked> ranked = Rank(holes);
    std::vector<bool> taken(ranked.size(), false);
    std::vector<int> order;
    order.reserve(ranked.size());
    double x = start.x, y = start.y;
    for (size_t step = 0; step < ranked.size(); ++step) {
        double best = 0;
        size_t chosen = ranked.size();
        for (size_t i = 0; i < ranked.size(); ++i) {
            if (taken[i]) continue;
            const double d = Squared(ranked[i], x, y);
            if (chosen == ranked.size() || d < best) best = d, chosen = i;
        }
        taken[chosen] = true;
        order.push_back(ranked[chosen].index);
        x = ranked[chosen].x;
        y = ranked[chosen].y;
    }
    return order;
}

std::vector<int> NearestHoleTour(const std::vector<DrillPoint>& holes, DrillPoint start) {
    const std::vector<Ranked> ranked = Rank(holes);
    const int n = static_cast<int>(ranked.size());
    // The remaining holes as a list in rank order (n stands for none).
    std::vector<int> next(static_cast<size_t>(n)), previous(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        next[static_cast<size_t>(i)] = i + 1;
        previous[static_cast<size_t>(i)] = i == 0 ? n : i - 1;
    }
    int head = n > 0 ? 0 : n;
    std::vector<int> order;
    order.reserve(static_cast<size_t>(n));
    double x = start.x, y = start.y;
    double origin = std::hypot(x, y);
    // Where the scan starts: a remaining hole near the current point's rank.
    int up = head, down = n;
    if (n > 0 && origin > 0) {
        // The first hole ranked at or beyond the start's origin distance.
        const auto it = std::lower_bound(ranked.begin(), ranked.end(), origin,
                                         [](const Ranked& r, double d) { return r.originDistance < d; });
        up = static_cast<int>(it - ranked.begin());
        down = up == 0 ? n : up - 1;
    }
    for (int step = 0; step < n; ++step) {
        double best = 0;
        int chosen = n;
        auto consider = [&](int i) {
            const double d = Squared(ranked[static_cast<size_t>(i)], x, y);
            if (chosen == n || d < best || (d == best && i < chosen)) best = d, chosen = i;
        };
        for (int i = up; i != n; i = next[static_cast<size_t>(i)]) {
            if (chosen != n && ranked[static_cast<size_t>(i)].originDistance > origin + std::sqrt(best) + kCutOffSlack)
                break;
            consider(i);
        }
        for (int i = down; i != n; i = previous[static_cast<size_t>(i)]) {
            if (chosen != n && ranked[static_cast<size_t>(i)].originDistance < origin - std::sqrt(best) - kCutOffSlack)
                break;
            consider(i);
        }
        const Ranked& hole = ranked[static_cast<size_t>(chosen)];
        order.push_back(hole.index);
        x = hole.x;
        y = hole.y;
        origin = hole.originDistance;
        // Unlink the chosen hole; the scan restarts beside it.
        const int before = previous[static_cast<size_t>(chosen)], after = next[static_cast<size_t>(chosen)];
        if (before != n)
            next[static_cast<size_t>(before)] = after;
        else
            head = after;
        if (after != n) previous[static_cast<size_t>(after)] = before;
        up = after;
        down = before;
    }
    return order;
}
