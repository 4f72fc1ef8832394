/*
 * Moves, measures and turns the selected items of the object table, all through one loop that
 * visits them in table order and counts them. SelectionRotationCentre yields a centre in board
 * dots of the kind RotateSelectedItems takes. Both put Y before X in their parameters.
 */
#include "app/objects/SelectionMoves.h"

#include <algorithm>

#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

// The visitor must not add or remove table items, because the loop walks the live table by index.
template <typename Visit>
int ForEachSelected(Visit visit) {
    int count = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->selected) continue;
        visit(*item);
        ++count;
    }
    return count;
}

}  // namespace

bool MoveSelectedItems(BoardOffset offset, double dotsPerInch) {
    const int moved = ForEachSelected([&](CNCObj& item) {
        item.x += offset.dx * dotsPerInch;
        item.y += offset.dy * dotsPerInch;
    });
    if (moved) CountObjectChange();
    return moved > 0;
}

bool SelectionRotationCentre(double& centreY, double& centreX) {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool any = false;
    ForEachSelected([&](CNCObj& item) {
        double x0 = item.x, y0 = item.y, x1 = item.x, y1 = item.y;
        item.ComputeExtent(x0, y0, x1, y1, false);  // board dots; the point stays without a layer
        // The first item seeds the box; starting from the zeros would pull the board's origin into
        // it. Extents of 100 to 300 and 500 to 700 give a centre of 400.
        minX = any ? std::min(minX, x0) : x0;
        minY = any ? std::min(minY, y0) : y0;
        maxX = any ? std::max(maxX, x1) : x1;
        maxY = any ? std::max(maxY, y1) : y1;
        any = true;
    });
    if (!any) return false;
    centreX = (minX + maxX) / 2;
    centreY = (minY + maxY) / 2;
    return true;
}

bool RotateSelectedItems(double centreY, double centreX, double angle, const ViewRecord* view) {
    return ForEachSelected([&](CNCObj& item) {
               item.UpdateView(view);
               item.RotateAbout(centreY, centreX, angle);
           }) > 0;
}
