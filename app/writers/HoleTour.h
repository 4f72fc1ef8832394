#pragma once
// The order in which the hole programs visit the holes of one size: from a
// start point, always the nearest remaining hole.  Holes are ranked by their
// distance from the origin (in millionths of an inch, truncated) and then by
// index; of equal distances the one ranked first is taken.  NearestHoleTour
// finds each next hole through a k-d tree of the remaining holes
// (NearestRemaining), comparing plain squared distances; it gives exactly
// the order of the full scan NearestHoleTourBrute in N log N time for
// spread holes.

#include <vector>

#include "app/writers/HoleWriterSupport.h"

// Indices into `holes` in visiting order.
std::vector<int> NearestHoleTour(const std::vector<DrillPoint>& holes, DrillPoint start);
std::vector<int> NearestHoleTourBrute(const std::vector<DrillPoint>& holes, DrillPoint start);
