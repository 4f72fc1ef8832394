#pragma once
// The single offset step of the tool-path jobs: one signed distance applied
// to every path of a list, the result united into a proper set of polygons.

#include <cstdint>

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;

// Path units of a distance in dots: floor(dots x 25,400 + 0.5).
int64_t DotsToPathUnits(double dots);

// Replaces `output` with the paths of `input` moved by `distance` dots
// (positive grows, negative shrinks), round joins, united under the positive
// fill rule.  True when the output holds at least one path; a cancelled run
// gives an empty output.  `pass` only names the log line.
bool OffsetPolyVector(CNCVector& layer, int32_t pass, const MvVCalcBIB::Paths& input, double distance,
                      MvVCalcBIB::Paths& output);
