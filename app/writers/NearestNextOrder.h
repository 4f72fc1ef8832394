#pragma once
// The travel-saving order of the program writers: from a current point,
// always the remaining item whose start lies nearest (squared distance,
// doubles); of equal distances the item later in the list; the current
// point then moves to the chosen item's end.  NearestNextOrder gives the
// same order as the plain scan NearestNextOrderNaive, through a grid of
// the start points.

#include <vector>

struct OrderItem {
    double startX, startY;
    double endX, endY;
};

std::vector<int> NearestNextOrder(const std::vector<OrderItem>& items, double fromX, double fromY);
std::vector<int> NearestNextOrderNaive(const std::vector<OrderItem>& items, double fromX, double fromY);
