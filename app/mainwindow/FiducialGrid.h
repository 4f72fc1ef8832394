#pragma once
// The fiducial grid of the fiducial transformation window without widgets:
// over the drill hits of a side, the border and inner grid of C x R probe
// points, each selecting the nearest hole of 0.08 inch or less within half
// a cell of it.

#include <vector>

struct FiducialHit {
    double x = 0, y = 0;  // inches
    double diameter = 0;
};

// The indices of the hits chosen as fiducial points, each once, in probe
// order.  Nothing without a hole of 0.08 inch or less.
std::vector<int> SelectFiducialGridPoints(const std::vector<FiducialHit>& hits, int columns, int rows);
