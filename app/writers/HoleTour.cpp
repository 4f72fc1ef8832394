#include "app/writers/HoleTour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "app/writers/NearestRemaining.h"

namespace {

struct Ranked {
    int64_t key;  // origin distance in millionths, truncated
    int index;
    double x, y;
};

// The holes in rank order.
std::vector<Ranked> Rank(const std::vector<DrillPoint>& holes) {
    std::vector<Ranked> ranked;
    ranked.reserve(holes.size());
    for (size_t i = 0; i < holes.size(); ++i) {
        const double millionths = std::hypot(holes[i].x, holes[i].y) * 1000000;
        // A hole beyond the integer range, or without a distance, ranks last.
        const int64_t key = millionths < 9.2e18 ? static_cast<int64_t>(millionths) : INT64_MAX;
        ranked.push_back({key, static_cast<int>(i), holes[i].x, holes[i].y});
    }
    std::sort(ranked.begin(), ranked.end(),
              [](const Ranked& a, const Ranked& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    return ranked;
}

double Squared(const Ranked& r, double x, double y) {
    const double dx = r.x - x, dy = r.y - y;
    return dx * dx + dy * dy;
}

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
    // The tree needs ordered coordinates; without them the full scan gives
    // the order its own meaning.
    if (!std::isfinite(start.x) || !std::isfinite(start.y)) return NearestHoleTourBrute(holes, start);
    std::vector<NearestRemaining::Point> points;
    points.reserve(ranked.size());
    for (const Ranked& r : ranked) {
        if (!std::isfinite(r.x) || !std::isfinite(r.y)) return NearestHoleTourBrute(holes, start);
        points.push_back({r.x, r.y});
    }
    // Point k of the tree is the hole ranked k: ties go to the lower rank.
    NearestRemaining remaining(points);
    // The chosen hole is the next search's place: fetched early.
    remaining.PrefetchFound(ranked.data(), static_cast<std::ptrdiff_t>(sizeof(Ranked)));
    std::vector<int> order;
    order.reserve(ranked.size());
    double x = start.x, y = start.y;
    for (size_t step = 0; step < ranked.size(); ++step) {
        const int chosen = remaining.TakeNearest(x, y);
        const Ranked& hole = ranked[static_cast<size_t>(chosen)];
        order.push_back(hole.index);
        x = hole.x;
        y = hole.y;
    }
    return order;
}
