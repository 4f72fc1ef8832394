#pragma once
// A layer's integer polygon paths (dots x 25,400) placed on the board as a
// cut-out polygon in inches x 25,400, exactly as the G-code writers place
// points for a chosen side (the work-area selection and the cut-out history
// take these).  Every coordinate is truncated towards zero, never rounded.

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;

// Where a layer's polygon paths sit that the layer itself does not keep:
// its placement on the board (dots).
struct BoardPlacement {
    double placementX = 0, placementY = 0;
};

// The source path in machine inches x 25,400 for side 0 (top) or 1
// (bottom), cleaned at 3.94 units; BottomSide is as it was afterwards.
// False, with the output untouched, for an empty source; else whether the
// output holds points.
bool MakeCutoutPolygon(CNCVector& layer, const BoardPlacement& placement, const MvVCalcBIB::Path& source,
                       MvVCalcBIB::Path& output, int side);
