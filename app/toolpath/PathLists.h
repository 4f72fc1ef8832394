#pragma once
// Operations on path lists that the rub-out, IPD and contour jobs share, and
// the release of a layer's rub-out data.

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class Tarray;

// Appends to `output` every input path that IsShortPath keeps (in order);
// true when `output` is then empty.  `minimumLength` in path units.
bool FilterShortPaths(const MvVCalcBIB::Paths& input, MvVCalcBIB::Paths& output, double minimumLength);
// True when the closed perimeter is at most `length` (path units); a path
// that bridges clip-list paths or lies wholly on one is never short.
bool IsShortPath(const MvVCalcBIB::Path& path, double length);
void AppendPathList(MvVCalcBIB::Paths& destination, const MvVCalcBIB::Paths& source);
// Total length in dots of a list of PolylineContour records; 0 without a list.
double ContourListLength(Tarray* list);
// Empties the rub-out area and the slots' pass lists; widths, computed flags
// and contour tables stay.
void FreeRuboutPaths(CNCVector& layer);
// Empties every rub-out slot and frees its contour table.
void FreeRuboutData(CNCVector& layer);
