#pragma once
// Bounds and nesting depths of the paths of a list: a path's depth is the
// number of other paths that hold its first point strictly inside.  Boxes are
// packed into a static box tree first, so the point test runs only for the
// paths whose box holds that point, found in about log n steps wherever the
// paths lie.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

// min X, min Y, max X, max Y of the path's points; nothing written for an
// empty path.
void PathBounds(const MvVCalcBIB::Path& path, int32_t bounds[4]);

struct NestingRecord {
    int32_t depth;
    int32_t bounds[4];  // min X, min Y, max X, max Y
};

// One record per path in a tracked block (n x 20 + 20 bytes) that the
// caller frees with TrackedFree, and the greatest depth.  False, with a null
// array and zmax 0, when the block is refused.
bool ComputeNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord** records, int32_t* zmax);

// The boxes of a path list packed bottom-up into a tree (sort-tile-recursive:
// leaves of up to 16 boxes, each node's box holding its children's), for the
// question which paths' boxes hold a point.  Empty paths are left out.
class PathBoxIndex {
public:
    // Boxes from records whose bounds are set, `stride` bytes apart.
    PathBoxIndex(const MvVCalcBIB::Paths& paths, const NestingRecord* records, size_t stride);

    // Calls visit(i) once for every path i whose box holds the point (edges
    // included), in no particular order.
    template <typename Visit>
    void ForBoxesHolding(const MvVCalcBIB::IntPoint& point, Visit visit) const {
        if (levels_.empty()) return;
        // Children are tested before they wait, so at most 16 nodes wait
        // per level (the root level has at most 16).
        struct Pending {
            uint32_t level, node;
        };
        Pending stack[16 * 9];
        size_t size = 0;
        const uint32_t top = static_cast<uint32_t>(levels_.size() - 1);
        for (uint32_t i = 0; i < levels_[top].size(); ++i)
            if (Holds(levels_[top][i].box, point)) stack[size++] = {top, i};
        while (size > 0) {
            const Pending pending = stack[--size];
            const Node& node = levels_[pending.level][pending.node];
            const uint32_t end = node.first + node.count;
            if (pending.level == 0) {
                for (uint32_t k = node.first; k < end; ++k)
                    if (Holds(items_[k].box, point)) visit(items_[k].index);
                continue;
            }
            const std::vector<Node>& below = levels_[pending.level - 1];
            for (uint32_t k = node.first; k < end; ++k)
                if (Holds(below[k].box, point)) stack[size++] = {pending.level - 1, k};
        }
    }

    // The paths in the order the tree keeps them, near ones together.
    template <typename Visit>
    void ForPathsInTreeOrder(Visit visit) const {
        for (const Item& item : items_) visit(item.index);
    }

private:
    struct Item {
        int32_t box[4];
        uint32_t index;
    };
    struct Node {
        int32_t box[4];
        uint32_t first, count;  // children: items (level 0) or nodes of the level below
    };
    static bool Holds(const int32_t box[4], const MvVCalcBIB::IntPoint& p) {
        return p.X >= box[0] && p.X <= box[2] && p.Y >= box[1] && p.Y <= box[3];
    }

    std::vector<Item> items_;
    std::vector<std::vector<Node>> levels_;  // leaves first, one root last
};

// The nesting count over records whose bounds are already set: fills every
// record's depth and returns the greatest.  `stride` is the records' size in
// bytes, so callers with larger records share the count.
int32_t CountNestingDepths(const MvVCalcBIB::Paths& paths, NestingRecord* records, size_t stride);
