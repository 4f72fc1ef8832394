#pragma once
// The nearest remaining point of a fixed set, for the greedy tours of the
// program writers: a k-d tree over the points that counts the points still
// remaining under each node, so that taken points cost nothing in later
// searches.  Distances are the squared distances dx * dx + dy * dy in
// doubles, with dx = x - point x, exactly as a plain scan computes them; of
// equal distances the point with the lowest index wins.  A subtree is left
// out only when its box lies strictly farther than the best distance found,
// so the answer is always the one of the plain scan.
//
// The tours touch the tree at a new place on every step, so its layout is
// chosen for few cache lines per step: a complete tree in breadth-first
// order whose nodes keep their boxes in floats (rounded outwards) and are
// fetched two levels ahead, leaves whose points are fetched as the search
// reaches their parent, and a take that removes the point the search just
// found without looking anything up by point index.

#include <cstddef>
#include <limits>
#include <vector>

class NearestRemaining {
public:
    struct Point {
        double x, y;
    };

    explicit NearestRemaining(const std::vector<Point>& points);

    // The remaining point nearest (x, y), ties to the lowest index, taken
    // out of the set: its index, or -1 when none remains.
    int TakeNearest(double x, double y);
    // The same, but only when its squared distance is below `limit`: -1
    // (and nothing taken) otherwise.
    int TakeNearestBelow(double x, double y, double limit);
    int Remaining() const { return pairs_.empty() ? 0 : At(1).remaining; }
    // What the caller reads for the point it is given (point k's at
    // base + k x stride bytes) is fetched as soon as a search finds a
    // nearer point, so that it arrives while the search goes on.
    void PrefetchFound(const void* base, std::ptrdiff_t stride) {
        found_ = static_cast<const char*>(base);
        foundStride_ = stride;
    }

private:
    // A box in floats rounded outwards, so that it holds every point it
    // stands for and its distance is never more than theirs.  Two nodes to
    // a cache line.
    struct alignas(32) Node {
        float minX, minY, maxX, maxY;  // box of the remaining points
        int begin;                     // first slot
        int remaining;                 // points not yet taken
    };
    // The two children of a node, in one cache line.
    struct alignas(64) NodePair {
        Node side[2];
    };
    struct Slot {
        double x, y;
        int index;  // the point's
    };
    struct Best {
        double distance = std::numeric_limits<double>::infinity();
        int point = -1;
        int slot = -1;
        int leaf = -1;
    };
    Node& At(int node) { return pairs_[static_cast<size_t>(node >> 1)].side[node & 1]; }
    const Node& At(int node) const { return pairs_[static_cast<size_t>(node >> 1)].side[node & 1]; }
    Best FindNearest(double x, double y) const;
    void Build(int node, int begin, int end);
    // The box of the node's remaining slots.
    void FitBox(Node& node) const;
    void Search(int node, double x, double y, Best& best) const;
    void Remove(int leaf, int slot);

    // The points in tree order; each leaf keeps its remaining points in its
    // first slots.
    std::vector<Slot> slots_;
    // A complete tree in breadth-first order: the root is node 1, the
    // children of node k are 2k and 2k + 1 (pair k), the leaves are
    // firstLeaf_ and on, so that the search can fetch nodes before it
    // reaches them.  Node 0 is unused.
    std::vector<NodePair> pairs_;
    int firstLeaf_ = 1;
    const char* found_ = nullptr;
    std::ptrdiff_t foundStride_ = 0;
};
