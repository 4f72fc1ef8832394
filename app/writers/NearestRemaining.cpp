#include "app/writers/NearestRemaining.h"

#include <algorithm>
#include <limits>

#include "app/core/HugePages.h"

namespace {

constexpr int kLeafPoints = 16;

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
    slots_.reserve(points.size());
    mivra::AdviseHugePages(slots_.data(), slots_.capacity() * sizeof(Slot));
    for (int i = 0; i < n; ++i)
        slots_.push_back({points[static_cast<size_t>(i)].x, points[static_cast<size_t>(i)].y, i});
    if (n == 0) return;
    nodes_.reserve(static_cast<size_t>(2 * (n / kLeafPoints + 1)));
    mivra::AdviseHugePages(nodes_.data(), nodes_.capacity() * sizeof(Node));
    Build(0, n, -1);
    slotOf_.resize(static_cast<size_t>(n));
    leafOf_.resize(static_cast<size_t>(n));
    for (int s = 0; s < n; ++s) slotOf_[static_cast<size_t>(slots_[static_cast<size_t>(s)].index)] = s;
    for (int k = 0; k < static_cast<int>(nodes_.size()); ++k) {
        const Node& node = nodes_[static_cast<size_t>(k)];
        if (node.left >= 0) continue;
        for (int s = node.begin; s < node.end; ++s)
            leafOf_[static_cast<size_t>(slots_[static_cast<size_t>(s)].index)] = k;
    }
}

int NearestRemaining::Build(int begin, int end, int parent) {
    Node node{};
    node.minX = node.maxX = slots_[static_cast<size_t>(begin)].x;
    node.minY = node.maxY = slots_[static_cast<size_t>(begin)].y;
    for (int s = begin + 1; s < end; ++s) {
        const Slot& p = slots_[static_cast<size_t>(s)];
        node.minX = std::min(node.minX, p.x), node.maxX = std::max(node.maxX, p.x);
        node.minY = std::min(node.minY, p.y), node.maxY = std::max(node.maxY, p.y);
    }
    node.begin = begin;
    node.end = end;
    node.remaining = end - begin;
    node.parent = parent;
    const int self = static_cast<int>(nodes_.size());
    nodes_.push_back(node);
    if (end - begin <= kLeafPoints) return self;
    // Split at the median of the wider side.
    const bool alongX = node.maxX - node.minX >= node.maxY - node.minY;
    const int middle = begin + (end - begin) / 2;
    std::nth_element(slots_.begin() + begin, slots_.begin() + middle, slots_.begin() + end,
                     [alongX](const Slot& p, const Slot& q) { return alongX ? p.x < q.x : p.y < q.y; });
    const int left = Build(begin, middle, self);
    const int right = Build(middle, end, self);
    nodes_[static_cast<size_t>(self)].left = left;
    nodes_[static_cast<size_t>(self)].right = right;
    return self;
}

int NearestRemaining::Nearest(double x, double y) const {
    double best = std::numeric_limits<double>::infinity();
    int chosen = -1;
    if (!nodes_.empty()) Search(0, x, y, best, chosen);
    return chosen;
}

void NearestRemaining::Search(int index, double x, double y, double& best, int& chosen) const {
    const Node& node = nodes_[static_cast<size_t>(index)];
    if (node.left < 0) {
        for (int s = node.begin; s < node.begin + node.remaining; ++s) {
            const Slot& p = slots_[static_cast<size_t>(s)];
            const double dx = x - p.x, dy = y - p.y;
            const double d = dx * dx + dy * dy;
            const int point = p.index;
            if (chosen < 0 || d < best || (d == best && point < chosen)) best = d, chosen = point;
        }
        return;
    }
    int near = node.left, far = node.right;
    double nearDistance = 0, farDistance = 0;
    for (int* child : {&near, &far}) {
        const Node& c = nodes_[static_cast<size_t>(*child)];
        (child == &near ? nearDistance : farDistance) = BoxDistance(c.minX, c.minY, c.maxX, c.maxY, x, y);
    }
    if (farDistance < nearDistance) std::swap(near, far), std::swap(nearDistance, farDistance);
    // Equal distances are still searched: a point there may win the tie.
    if (nodes_[static_cast<size_t>(near)].remaining > 0 && !(nearDistance > best)) Search(near, x, y, best, chosen);
    if (nodes_[static_cast<size_t>(far)].remaining > 0 && !(farDistance > best)) Search(far, x, y, best, chosen);
}

void NearestRemaining::Remove(int index) {
    const int slot = slotOf_[static_cast<size_t>(index)];
    const int leaf = leafOf_[static_cast<size_t>(index)];
    Node& node = nodes_[static_cast<size_t>(leaf)];
    const int last = node.begin + node.remaining - 1;
    if (slot > last) return;  // removed before
    const int moved = slots_[static_cast<size_t>(last)].index;
    std::swap(slots_[static_cast<size_t>(slot)], slots_[static_cast<size_t>(last)]);
    slotOf_[static_cast<size_t>(moved)] = slot;
    slotOf_[static_cast<size_t>(index)] = last;
    // Every box on the way up shrinks to the points that remain, so that the
    // searches late in a tour still leave out what lies far away.
    --node.remaining;
    if (node.remaining > 0) {
        const Slot& first = slots_[static_cast<size_t>(node.begin)];
        node.minX = node.maxX = first.x;
        node.minY = node.maxY = first.y;
        for (int s = node.begin + 1; s < node.begin + node.remaining; ++s) {
            const Slot& p = slots_[static_cast<size_t>(s)];
            node.minX = std::min(node.minX, p.x), node.maxX = std::max(node.maxX, p.x);
            node.minY = std::min(node.minY, p.y), node.maxY = std::max(node.maxY, p.y);
        }
    }
    for (int k = node.parent; k >= 0; k = nodes_[static_cast<size_t>(k)].parent) {
        Node& up = nodes_[static_cast<size_t>(k)];
        --up.remaining;
        const Node& left = nodes_[static_cast<size_t>(up.left)];
        const Node& right = nodes_[static_cast<size_t>(up.right)];
        if (left.remaining == 0 || right.remaining == 0) {
            const Node& only = left.remaining == 0 ? right : left;
            up.minX = only.minX, up.minY = only.minY, up.maxX = only.maxX, up.maxY = only.maxY;
        } else {
            up.minX = std::min(left.minX, right.minX), up.minY = std::min(left.minY, right.minY);
            up.maxX = std::max(left.maxX, right.maxX), up.maxY = std::max(left.maxY, right.maxY);
        }
    }
}
