#include "app/writers/NearestRemaining.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/core/HugePages.h"

namespace {

constexpr int kLeafPoints = 32;

// The largest float not above v and the smallest not below it (infinite
// beyond the float range, where a cast would not be defined).
float FloatBelow(double v) {
    constexpr float kLargest = std::numeric_limits<float>::max();
    if (v > kLargest) return kLargest;
    if (v < -kLargest) return -std::numeric_limits<float>::infinity();
    const float f = static_cast<float>(v);
    return static_cast<double>(f) > v ? std::nextafter(f, -kLargest) : f;
}

float FloatAbove(double v) {
    return -FloatBelow(-v);
}

// The squared distance from (x, y) to the box, never more than the distance
// to any point inside it: subtraction and multiplication round
// monotonically, and x - p.x rounds to the negative of p.x - x.
double BoxDistance(double minX, double minY, double maxX, double maxY, double x, double y) {
    const double dx = x < minX ? minX - x : (x > maxX ? x - maxX : 0);
    const double dy = y < minY ? minY - y : (y > maxY ? y - maxY : 0);
    return dx * dx + dy * dy;
}

}  // namespace

NearestRemaining::NearestRemaining(const std::vector<Point>& points) {
    const int n = static_cast<int>(points.size());
    mivra::ReserveWithHugePages(slots_, points.size());
    for (int i = 0; i < n; ++i)
        slots_.push_back({points[static_cast<size_t>(i)].x, points[static_cast<size_t>(i)].y, i});
    if (n == 0) return;
    // Every leaf at one depth, the least at which no leaf holds more than
    // kLeafPoints points; halving splits leave leaves of more than
    // kLeafPoints / 2 points.
    int64_t largest = n;
    while (largest > kLeafPoints) largest = (largest + 1) / 2, firstLeaf_ *= 2;
    pairs_.resize(static_cast<size_t>(firstLeaf_));
    mivra::AdviseHugePages(pairs_.data(), pairs_.size() * sizeof(NodePair));
    Build(1, 0, n);
}

void NearestRemaining::Build(int node, int begin, int end) {
    Node& self = At(node);
    self.begin = begin;
    self.remaining = end - begin;
    FitBox(self);
    if (node >= firstLeaf_) return;
    // Split at the median of the wider side.
    const bool alongX = double(self.maxX) - self.minX >= double(self.maxY) - self.minY;
    const int middle = begin + (end - begin) / 2;
    const auto slot = slots_.begin();
    if (alongX) {
        std::nth_element(slot + begin, slot + middle, slot + end,
                         [](const Slot& p, const Slot& q) { return p.x < q.x; });
    } else {
        std::nth_element(slot + begin, slot + middle, slot + end,
                         [](const Slot& p, const Slot& q) { return p.y < q.y; });
    }
    Build(2 * node, begin, middle);
    Build(2 * node + 1, middle, end);
}

void NearestRemaining::FitBox(Node& node) const {
    if (node.remaining == 0) return;
    const Slot& first = slots_[static_cast<size_t>(node.begin)];
    double minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
    for (int s = node.begin + 1; s < node.begin + node.remaining; ++s) {
        const Slot& p = slots_[static_cast<size_t>(s)];
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    node.minX = FloatBelow(minX), node.minY = FloatBelow(minY);
    node.maxX = FloatAbove(maxX), node.maxY = FloatAbove(maxY);
}

NearestRemaining::Best NearestRemaining::FindNearest(double x, double y) const {
    Best best;
    if (Remaining() > 0) Search(1, x, y, best);
    return best;
}

int NearestRemaining::TakeNearest(double x, double y) {
    const Best best = FindNearest(x, y);
    if (best.point >= 0) Remove(best.leaf, best.slot);
    return best.point;
}

int NearestRemaining::TakeNearestBelow(double x, double y, double limit) {
    const Best best = FindNearest(x, y);
    if (best.point < 0 || !(best.distance < limit)) return -1;
    Remove(best.leaf, best.slot);
    return best.point;
}

void NearestRemaining::Search(int index, double x, double y, Best& best) const {
    const Node& node = At(index);
    if (index >= firstLeaf_) {
        for (int s = node.begin; s < node.begin + node.remaining; ++s) {
            const Slot& p = slots_[static_cast<size_t>(s)];
            const double dx = x - p.x, dy = y - p.y;
            const double d = dx * dx + dy * dy;
            const int point = p.index;
            if (best.point < 0 || d < best.distance || (d == best.distance && point < best.point))
                best = {d, point, s, index};
        }
        if (found_ && best.leaf == index) __builtin_prefetch(found_ + best.point * foundStride_);
        return;
    }
    // The nodes two levels down lie side by side: fetched now, they arrive
    // while the levels between are searched.
    if (4 * index < firstLeaf_) {
        for (int k = 0; k < 4; ++k) __builtin_prefetch(&pairs_[static_cast<size_t>(4 * index + k)]);
    } else if (2 * index >= firstLeaf_) {
        for (int child = 2 * index; child <= 2 * index + 1; ++child) {
            const Node& leaf = At(child);
            const char* first = reinterpret_cast<const char*>(&slots_[static_cast<size_t>(leaf.begin)]);
            for (size_t byte = 0; byte < leaf.remaining * sizeof(Slot); byte += 64) __builtin_prefetch(first + byte);
        }
    }
    int near = 2 * index, far = near + 1;
    const Node& left = At(near);
    const Node& right = At(far);
    double nearDistance = BoxDistance(left.minX, left.minY, left.maxX, left.maxY, x, y);
    double farDistance = BoxDistance(right.minX, right.minY, right.maxX, right.maxY, x, y);
    if (farDistance < nearDistance) std::swap(near, far), std::swap(nearDistance, farDistance);
    // Equal distances are still searched: a point there may win the tie.
    if (At(near).remaining > 0 && !(nearDistance > best.distance)) Search(near, x, y, best);
    if (At(far).remaining > 0 && !(farDistance > best.distance)) Search(far, x, y, best);
}

void NearestRemaining::Remove(int leaf, int slot) {
    Node& node = At(leaf);
    const Slot removed = slots_[static_cast<size_t>(slot)];
    const int last = node.begin + node.remaining - 1;
    std::swap(slots_[static_cast<size_t>(slot)], slots_[static_cast<size_t>(last)]);
    --node.remaining;
    // Every box on the way up shrinks to the points that remain, so that the
    // searches late in a tour still leave out what lies far away.  A point
    // strictly inside its leaf's box was no side of it: no box changes.
    bool changed = node.remaining == 0 || !(FloatBelow(removed.x) > node.minX && FloatAbove(removed.x) < node.maxX &&
                                            FloatBelow(removed.y) > node.minY && FloatAbove(removed.y) < node.maxY);
    if (changed) FitBox(node);
    for (int k = leaf / 2; k >= 1; k /= 2) {
        Node& up = At(k);
        --up.remaining;
        if (!changed) continue;
        const Node& left = At(2 * k);
        const Node& right = At(2 * k + 1);
        const Node before = up;
        if (left.remaining == 0 || right.remaining == 0) {
            const Node& only = left.remaining == 0 ? right : left;
            up.minX = only.minX, up.minY = only.minY, up.maxX = only.maxX, up.maxY = only.maxY;
        } else {
            up.minX = std::min(left.minX, right.minX), up.minY = std::min(left.minY, right.minY);
            up.maxX = std::max(left.maxX, right.maxX), up.maxY = std::max(left.maxY, right.maxY);
        }
        changed = up.minX != before.minX || up.minY != before.minY || up.maxX != before.maxX || up.maxY != before.maxY;
    }
}
