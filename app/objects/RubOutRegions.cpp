/*
 * Turns a rectangle dragged on the board into rub-out regions of the items below it. Each item's
 * board extent gives the shift between board inches and the layer's own frame; the shifted
 * rectangle is tested for overlap, clamped and handed to the item. Regions are added once per
 * layer, so of several items sharing a layer only the first that takes the region is counted.
 */
#include "app/objects/RubOutRegions.h"

#include <algorithm>
#include <set>

#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"

double RegionMarginInch(double borderInch) {
    // The factor applies to the fallback as well: a border of 0 gives 0.9 x 0.3 = 0.27 inch.
    return 0.9 * (borderInch > 0 ? borderInch : 0.3);
}

int AddRuboutRegionFromDrag(CNCObject::RubOutRegion rect, bool onlyUnderCursor, CNCObj* underCursor, double marginInch,
                            bool compute) {
    if (rect.left > rect.right) std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom) std::swap(rect.top, rect.bottom);
    std::set<const CNCObject*> stamped;
    int added = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        CNCObject* layer = item ? item->Layer() : nullptr;
        if (!layer || !item->enabled || !IsIsolatedKind(layer->Kind) || layer->StencilFlag) continue;
        if (onlyUnderCursor && item != underCursor) continue;
        if (stamped.count(layer)) continue;
        // The rectangle in the object's own coordinates: the item's board
        // extent is its whole raster, the region box of its own frame.
        const CNCObject::RubOutRegion box = layer->WholeLayerRegion();
        // Dots per inch for turning the extent into inches; 1000 stands in when the view has no
        // positive resolution, which also avoids a division by zero.
        const double R = layer->View.ViewResolution > 0 ? layer->View.ViewResolution : 1000;
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        if (!item->ComputeExtent(minX, minY, maxX, maxY, false)) continue;
        // The shift from the layer's frame to the board. With the extent starting at 3 inches and
        // box.left at 1, dx is 2, and a drag edge at 3.5 becomes 1.5 in the layer's frame.
        const double dx = minX / R - box.left, dy = minY / R - box.top;
        const CNCObject::RubOutRegion own{rect.left - dx, rect.top - dy, rect.right - dx, rect.bottom - dy};
        // Tested against the box without the margin, so a drag lying wholly in the margin adds
        // nothing, while one that just meets the edge passes.
        if (own.right < box.left || own.left > box.right || own.bottom < box.top || own.top > box.bottom) continue;
        const CNCObject::RubOutRegion clamped{
            std::max(own.left, box.left - marginInch), std::max(own.top, box.top - marginInch),
            std::min(own.right, box.right + marginInch), std::min(own.bottom, box.bottom + marginInch)};
        if (clamped.right - clamped.left < kMinimumRegionInch || clamped.bottom - clamped.top < kMinimumRegionInch)
            continue;
        if (!item->AddRuboutRegion(clamped)) continue;
        // Marked only after the region was accepted, so an item the drag misses does not keep a
        // later one with the same layer from getting it.
        stamped.insert(layer);
        if (compute) item->ProcessRubout(1);
        ++added;
        if (onlyUnderCursor) break;
    }
    return added;
}

bool AnyRuboutRegions() {
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->GetRuboutRegionCount() > 0) return true;
    return false;
}
