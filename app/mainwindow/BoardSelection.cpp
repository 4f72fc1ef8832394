/*
 * Picks, reorders and limits the movement of board items. The hit test and the two moves share the
 * global ObjectTable, whose order is the drawing order, so a reordering also changes which of two
 * overlapping items a later click finds. The rectangle, drag and clone rules work on their
 * arguments alone.
 */
#include "app/mainwindow/BoardSelection.h"

#include <algorithm>
#include <cmath>

#include "app/objects/CNCObj.h"
#include "app/objects/ObjectTable.h"

// Dividing dots by the scale gives pixels, so the margin widens on zooming in: 10 dots at scale 10
// give floor(4.5) = 4. The scale must not be 0.
int PickMargin(double routeToolDots, double scale) {
    return static_cast<int>(std::floor(2 * routeToolDots / scale + 2 + 0.5));
}

bool KindMatches(LayerKind itemKind, LayerKind kind) {
    if (kind == LayerKind::kUnset) return true;
    if (kind == LayerKind::kMechanical) return IsOutlineKind(itemKind);
    return itemKind == kind;
}

CNCObj* FindObjectAtPoint(int x, int y, LayerKind kind, bool includeHidden, int margin) {
    for (int i = ObjectCount; i-- > 0;) {
        CNCObj* item = ObjectTable[i];
        if (!item || (!item->enabled && !includeHidden) || !KindMatches(item->kind, kind)) continue;
        int32_t r[4];
        if (!item->GetBoundsRect(r, margin, false, margin)) continue;
        // The corners may come in either order, so they are sorted before the test.
        const int32_t left = std::min(r[0], r[2]), right = std::max(r[0], r[2]);
        const int32_t top = std::min(r[1], r[3]), bottom = std::max(r[1], r[3]);
        if (x >= left && x <= right && y >= top && y <= bottom) return item;
    }
    return nullptr;
}

bool MoveItemToTop(CNCObj* item) {
    const int index = IndexOfObject(item);
    if (!item || index < 0 || index == ObjectCount - 1) return false;
    // Rotating shifts the later items down one place and keeps their relative order.
    std::rotate(ObjectTable + index, ObjectTable + index + 1, ObjectTable + ObjectCount);
    return true;
}

bool MoveItemInOrder(CNCObj* item, const CNCObj* target, bool after) {
    if (ObjectCount <= 1) return false;
    const int index = IndexOfObject(item);
    if (index < 0) return false;
    // Closing the gap first means the target is sought in the shortened table. Moving A after C in
    // A B C D leaves B C D, finds C at 1, inserts at 2 and gives B C A D.
    std::copy(ObjectTable + index + 1, ObjectTable + ObjectCount, ObjectTable + index);
    const int remaining = ObjectCount - 1;
    int place = 0;
    if (target) {
        for (int i = 0; i < remaining; ++i)
            if (ObjectTable[i] == target) {
                place = i;
                break;
            }
    }
    if (after) ++place;
    std::copy_backward(ObjectTable + place, ObjectTable + remaining, ObjectTable + remaining + 1);
    ObjectTable[place] = item;
    return true;
}

bool RectInsideBand(const int32_t rect[4], const int32_t band[4]) {
    const int32_t left = std::min(band[0], band[2]), right = std::max(band[0], band[2]);
    const int32_t top = std::min(band[1], band[3]), bottom = std::max(band[1], band[3]);
    auto inside = [&](int32_t x, int32_t y) { return x >= left && x <= right && y >= top && y <= bottom; };
    return inside(rect[0], rect[1]) && inside(rect[2], rect[3]);
}

bool RectsMeet(const int32_t a[4], const int32_t b[4]) {
    // Unlike RectInsideBand this does not sort corners: both rectangles must come as left, top,
    // right, bottom. Touching edges count as meeting.
    return a[0] <= b[2] && b[0] <= a[2] && a[1] <= b[3] && b[1] <= a[3];
}

void ClampSelectionDelta(const DragDesk& desk, double left, double top, double width, double height, double& dx,
                         double& dy) {
    auto whole = [](double v) { return std::floor(v + 0.5); };
    const double d = desk.dotsPerInch, b = desk.border, e = desk.extendedY;
    const double maxLeft = whole(desk.deskWidthDots - (desk.marginX + 0.25 * b) * d - width);
    const double minLeft = whole(-(desk.marginX + b - 0.5) * d);
    const double maxTop = whole(desk.shownBottomDots + (e - b) * d - height);
    const double minTop = whole(desk.shownTopDots + (b - e) * d);
    // The limits themselves are excluded, and a refused delta is dropped, not shortened. With
    // maxLeft 6500 and left 6000, a dx of 499 passes but 500 becomes 0.
    const double newLeft = left + dx, newTop = top + dy;
    if (!(newLeft < maxLeft && newLeft > minLeft)) dx = 0;
    if (!(newTop < maxTop && newTop > minTop)) dy = 0;
}

void CloneOffsets(const CloneDesk& desk, const std::vector<std::vector<double>>& extents, double& ox, double& oy) {
    ox = oy = 0.5;
    const double rightLimit = desk.deskWidthDots - (desk.marginX + desk.secondMarginX) * desk.dotsPerInch;
    for (const std::vector<double>& extent : extents) {
        if (extent.size() < 4) continue;
        // One extent past the limit is enough to turn the offset for the whole selection.
        if (extent[2] > rightLimit) ox = -0.25;
        if (extent[3] > desk.deskHeightDots) oy = -0.25;
    }
}
