#pragma once
// The order in which the hole programs visit the holes of one size: from a
// start point, always the nearest remaining hole.  Holes are ranked by their
// distance from the origin (in millionths of an inch, truncated) and then by
// index; of equal distances the one ranked first is taken.  NearestHoleTour
// scans only the holes whose origin distance lies within the best distance
// found of the current point's (no other can be nearer: triangle
// inequality), comparing plain distances; it gives exactly the order of the
// full scan NearestHoleTourBrute.

#include <vector>

#include "app/writers/HoleWriterSupport.h"

// Indices into `holes` in visiting order.
std::vector<int> NearestHoleTour(const std::vector<DrillPoint>& holes, DrillPoint start);
std::vector<int> NearestHoleTourBrute(const std::vector<DrillPoint>& holes, DrillPoint start);
