#pragma once
// The cut-out areas of the current job: the selected contours of every
// mechanical item, placed on the board as the top side's programs place
// them (inches x 25,400, Y up), united and grown by half the cut-out tool.

#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"

// Replaces `out` with the areas; false when no mechanical item has a
// selected contour or nothing is left after the union and growth.
bool GatherCutoutPaths(MvVCalcBIB::Paths& out, double cutToolDiameterInch);

// The selected contours of every shown mechanical item, placed as above
// but neither united nor grown (the work-area regions); their number.
int GatherMechanicalContours(std::vector<MvVCalcBIB::Path>& out);
