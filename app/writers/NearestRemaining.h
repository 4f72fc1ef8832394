#pragma once
// The nearest remaining point of a fixed set, for the greedy tours of the
// program writers: a k-d tree over the points that counts the points still
// remaining under each node, so that taken points cost nothing in later
// searches.  Distances are the squared distances dx * dx + dy * dy in
// doubles, with dx = x - point x, exactly as a plain scan computes them; of
// equal distances the point with the lowest index wins.  A subtree is left
// out only when its box lies strictly farther than the best distance found,
// so the answer is always the one of the plain scan.

#include <vector>

class NearestRemaining {
public:
    struct Point {
        double x, y;
    };

    explicit NearestRemaining(const std::vector<Point>& points);

    // The index of the remaining point nearest (x, y), ties to the lowest
    // index; -1 when none remains.
    int Nearest(double x, double y) const;
    // Takes the point out of the set (once).
    void Remove(int index);
    int Remaining() const { return nodes_.empty() ? 0 : nodes_[0].remaining; }

private:
    struct Node {
        double minX, minY, maxX, maxY;
        int begin, end;  // the node's slots
        int remaining;   // its points not yet removed
        int parent;
        int left = -1, right = -1;  // -1 for a leaf
    };
    int Build(int begin, int end, int parent);
    void Search(int node, double x, double y, double& best, int& chosen) const;

    struct Slot {
        double x, y;
        int index;  // the point's
    };
    // The points in tree order; each leaf keeps its remaining points in its
    // first slots.
    std::vector<Slot> slots_;
    std::vector<int> slotOf_;  // the slot of each point
    std::vector<int> leafOf_;  // the leaf of each point
    std::vector<Node> nodes_;
};
