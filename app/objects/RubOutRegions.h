#pragma once
// Rub-out regions drawn on the board: a dragged rectangle becomes a region
// of every copper item it touches (or only of the item under the cursor),
// clamped to the item's extent widened by the region margin.  Board
// rectangles are in inches from the desk's top left corner, Y down, as the
// items are placed; a region is kept in its item's own coordinates (the
// board rectangle less the item's place).

#include "app/joblayer/CNCObject.h"

class CNCObj;

// Regions narrower or lower than this are not added (inches).
constexpr double kMinimumRegionInch = 0.005;

// The region margin: 0.9 x "Border[in]", 0.3 inch for a value that is not
// positive.
double RegionMarginInch(double borderInch);

// Adds `rect` (left < right, top < bottom after ordering) as a region of
// every enabled isolated item (IsIsolatedKind, no stencil) it touches, or of
// `underCursor` alone when `onlyUnderCursor`; each item counts once even
// when items share a layer, and starts its rub-out computation when
// `compute`.  The number of items that got a region.
int AddRuboutRegionFromDrag(CNCObject::RubOutRegion rect, bool onlyUnderCursor, CNCObj* underCursor, double marginInch,
                            bool compute);
// Whether any item has rub-out regions.
bool AnyRuboutRegions();
