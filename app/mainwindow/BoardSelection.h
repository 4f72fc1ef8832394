#pragma once
// The widget-free rules of selecting and editing board items: the pick
// margin, the hit test over the drawing order, moves within the drawing
// order, the desk limits of a dragged selection, the offsets of a clone and
// the rubber band's containment test.  The drawing order is the object table:
// the last item is drawn last, on top.
//
// Rectangles are view pixels {left, top, right, bottom}; board extents are
// dots {minX, minY, maxX, maxY}, Y down from the desk top.

#include <cstdint>
#include <vector>

#include "app/core/LayerKind.h"

class CNCObj;

// floor(2 × route tool width in dots / scale + 2 + 0.5): how far outside its
// rectangle a click still hits an item, in pixels.
int PickMargin(double routeToolDots, double scale);

// Any kind for kUnset, the outline kinds for kMechanical, else exactly kind.
bool KindMatches(LayerKind itemKind, LayerKind kind);

// The topmost item (last in the drawing order) whose view rectangle widened
// by the margin holds the view point, borders included; hidden items only
// with includeHidden.  Item rectangles come from their view records.
CNCObj* FindObjectAtPoint(int x, int y, LayerKind kind, bool includeHidden, int margin);

// Moves the item to the end of the drawing order; false when it is absent or
// already last.
bool MoveItemToTop(CNCObj* item);

// Takes the item out of the drawing order and inserts it after (or before)
// the target, or before the first item for a null target; false when the
// table holds one item or fewer or the item is not in it.
bool MoveItemInOrder(CNCObj* item, const CNCObj* target, bool after);

// Whether both corners of the rectangle lie inside the band, borders
// included; the band may be given corner to corner from either side.
bool RectInsideBand(const int32_t rect[4], const int32_t band[4]);

// Whether two rectangles meet: a corner of either lies inside the other or
// they cross.
bool RectsMeet(const int32_t a[4], const int32_t b[4]);

// The desk that holds a dragged selection (inches, dots per inch) and what
// the selection's board extent measures (dots).  In Y the selection stays on
// the desk the view shows, the extended height above the desk included.
struct DragDesk {
    double deskWidthDots = 0;
    double marginX = 0;          // left margin
    double shownTopDots = 0;     // the shown desk's top edge, dot Y
    double shownBottomDots = 0;  // its bottom edge
    double border = 0;           // "Border[in]" less "GerberBorder[in]"
    double extendedY = 0;        // the extended desk's Y offset
    double dotsPerInch = 1000;
};

// Clamps a move of the selection whose extent's left and top edges are at
// (left, top) with the given width and height: a delta whose new edge would
// leave its range becomes 0, the other one still moves.  Deltas in dots.
void ClampSelectionDelta(const DragDesk& desk, double left, double top, double width, double height, double& dx,
                         double& dy);

// The offsets of a clone (inches): 0.5 each, -0.25 in X when an extent's
// right edge passes the usable desk's right limit, -0.25 in Y when an
// extent's bottom passes the desk's height.
struct CloneDesk {
    double deskWidthDots = 0;
    double deskHeightDots = 0;
    double marginX = 0;        // left margin
    double secondMarginX = 0;  // right margin
    double dotsPerInch = 1000;
};
void CloneOffsets(const CloneDesk& desk, const std::vector<std::vector<double>>& extents, double& ox, double& oy);
