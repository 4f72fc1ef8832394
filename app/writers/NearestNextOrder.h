#pragma once
// The travel-saving order of the program writers: from a current point,
// always the remaining item whose start lies nearest (squared distance,
// doubles); of equal distances the item later in the list; the current
// point then moves to the chosen item's end; starts 1e90 (squared) or more
// away are never taken.  NearestNextOrder gives the same order as the plain
// scan NearestNextOrderNaive, through a k-d tree of the start points
// (NearestRemaining), in N log N time for spread items.

#include <vector>

struct OrderItem {
    double startX, startY;
    double endX, endY;
};

std::vector<int> NearestNextOrder(const std::vector<OrderItem>& items, double fromX, double fromY);
std::vector<int> NearestNextOrderNaive(const std::vector<OrderItem>& items, double fromX, double fromY);
