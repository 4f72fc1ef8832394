#pragma once
// The holes of a drill layer selected with the board view's rubber-band
// rectangles: marking them, counting them by size, giving them a new
// diameter, deleting them.  A hole is selected while its mark is set
// (DrillHole::Selected, mirrored in SelectionMark), which the drill-hit
// drawing shows.  Every operation gives 0 (false) without drill data or a
// hole list.  The layer places the holes (Resolution, position, rotation,
// output transform); marking works on the top view, so it switches the
// layer's BottomSide off.

#include <cstdint>
#include <functional>
#include <map>

#include "app/writers/DrillData.h"
#include "app/writers/WorkAreaSelection.h"

class CNCVector;

// A hole point (layer units) as a board point of the rectangles' frame.
using HolePlacement = std::function<BoardPoint(double x, double y)>;

// The hole's position, or a slot's end point, lies in a rectangle.
bool HoleInSelectionRect(const DrillHole& hole, const TRectSelect& rectangles, const HolePlacement& place);
bool HoleInSelectionRect(const CNCVector& layer, const DrillHole& hole, const TRectSelect& rectangles);
// Marks the holes in the rectangles (others keep their marks); the count
// marked by this call.  Without a placement the layer's output places them.
int MarkSelectedHoles(TDrill* drill, const TRectSelect& rectangles, const HolePlacement& place);
int MarkSelectedHoles(CNCVector& layer, TDrill* drill, const TRectSelect& rectangles);

// A hole size of the selection and how many marked holes have it.
struct SelectedHoleSize {
    double diameter;
    int32_t count;
};
// The number of marked holes; with `sizes`, each marked hole counted under
// its drill tool key.
int CollectSelectedHoleSizes(CNCVector& layer, TDrill* drill, std::map<int64_t, SelectedHoleSize>* sizes);
// Clears every mark; true when one was set.
bool ClearHoleMarks(TDrill* drill);
// Gives the marked holes the new diameter: a tool of that size is made when
// none exists (index one above the largest), tools no hole uses any more are
// deleted.  The count changed.
int ChangeSelectedHoles(TDrill* drill, double newDiameter);
// Deletes the marked holes, then keeps only the tools of the remaining
// sizes, numbered 1, 2, ... by diameter.  The count deleted.
int DeleteSelectedHoles(TDrill* drill);
