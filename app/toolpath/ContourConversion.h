#pragma once
// From integer paths to a layer's contours: line elements, and arc elements
// where consecutive points lie on a circle of the layer's arc-source
// registry, each path turned to the milling direction of its board side.

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class Tarray;

// Replaces the layer's ContourList with one contour per path that yields an
// element.
void ContoursToPaths(CNCVector& layer, const MvVCalcBIB::Paths& paths, bool bottomSide);
// The same into the layer's IpdContours; ContourList is untouched.
void ContoursToPathsAlt(CNCVector& layer, const MvVCalcBIB::Paths& paths, bool bottomSide);
// Appends one PolylineContour per path (last path first) to *list, creating
// the list when the slot is empty; false when a block is refused.
bool PathsToContourArray(CNCVector& layer, const MvVCalcBIB::Paths& paths, Tarray** list, bool closed);
