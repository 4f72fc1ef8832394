#pragma once
// A layer's integer polygon paths (dots x 25,400) placed on the board: as a
// board outline in dots x 25,400 for the work-area selection, and as a
// cut-out polygon in inches x 25,400 placed exactly as the G-code writers
// place points for a chosen side.  Every coordinate is truncated towards
// zero, never rounded.

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;

// Where a layer's polygon paths sit that the layer itself does not keep:
// its placement on the board (dots), the height about which a flipped view
// mirrors Y (inches) and the border width of its paths (dots).  The path
// origin is the layer's PathOffsetX/Y.
struct BoardPlacement {
    double placementX = 0, placementY = 0;
    double flipHeightInch = 0;
    double pathBorderWidth = 0;
};

// Appends the source path's points placed on the board (dots x 25,400); a
// flipped view (ViewFlipped) reverses the appended points, so that the flip
// keeps the path's orientation.
void PathToBoardOutline(const CNCVector& layer, const BoardPlacement& placement, const MvVCalcBIB::Path& source,
                        MvVCalcBIB::Path& output);

// The source path in machine inches x 25,400 for side 0 (top) or 1
// (bottom), cleaned at 3.94 units; BottomSide is as it was afterwards.
// False, with the output untouched, for an empty source; else whether the
// output holds points.
bool MakeCutoutPolygon(CNCVector& layer, const BoardPlacement& placement, const MvVCalcBIB::Path& source,
                       MvVCalcBIB::Path& output, int side);
