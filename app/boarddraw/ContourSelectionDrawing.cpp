// Contours of the contour editor on the board canvas: the colour a contour's
// state gives, a contour drawn in it, and the rectangle selection, which
// redraws every contour it changes.

#include <algorithm>
#include <cmath>

#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/ViewRecord.h"

namespace {

constexpr int32_t kCutTool = 9;

// A contour that is not on takes its colour from state.value alone, whatever the mode or tool. The
// tool code counts only in mechanical mode: with the contour on, toolCode 9 gives kColorToolPath1
// and toolCode 3 gives kColorToolPath2.
int ContourColorIndex(const ContourRecord& contour, bool mechanical) {
    if (!contour.state.on) return contour.state.value == 1 ? kColorContour4 : kColorContour5;
    if (mechanical && contour.state.toolCode != kCutTool) return kColorToolPath2;
    return kColorToolPath1;
}

// Pens of the highlight: merge mode when the view merges, copy again after.
void SetHighlightMerge(bool on) {
    CanvasMergeMode = on && BoardView.LayerMergeOption ? 1 : 0;
    // The drawing is ended before the raster operation goes back to Copy, so the change does not
    // fall in the middle of it.
    if (!on && BoardCanvas && BoardCanvas->Rop() != CanvasRop::Copy) {
        EndCanvasDrawing();
        BoardCanvas->SetRop(CanvasRop::Copy);
        CanvasPenMode = CanvasRop::Copy;
    }
}

}  // namespace

void CNCVector::DrawContourHighlight(const ContourRecord& contour) {
    CanvasSetPenColor(MapColor(ContourColorIndex(contour, ScaleMode == 1)));
}

void CNCVector::DrawContour(const ContourRecord& contour, bool plain, bool highlight) {
    if (plain) {
        DrawContourHighlight(contour);
        const double width = contour.state.toolCode == kCutTool ? CutToolWidth : PathToolWidth;
        const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
        // Rounds half up, then takes one pixel off and clamps at 0: a scaled width of 4.6 gives
        // pen 4, and 0.3 gives 0 rather than -1.
        CanvasSetPenWidth(thin ? 0 : std::max(0, ScreenTrunc(std::floor(View.ViewPenScale * width + 0.5)) - 1));
        DrawChain(contour.elements, contour.byteLength, contour.elementCount, contour.closed != 0);
    }
    // Drawn after the plain contour, so that with both flags set the thin highlight lies on top.
    if (highlight) {
        SetHighlightMerge(true);
        CanvasSetPenColor(MapColor(kColorMechanicalSelected));
        CanvasSetPenWidth(0);
        DrawChain(contour.elements, contour.byteLength, contour.elementCount, contour.closed != 0);
        SetHighlightMerge(false);
    }
    EndCanvasDrawing();
}

int32_t CNCVector::SelectContoursInRect(const TRect& canvasRect, bool deselect) {
    if (!ContourList) return 0;
    double x1 = canvasRect.left, y1 = canvasRect.top, x2 = canvasRect.right, y2 = canvasRect.bottom;
    ScreenToWorld(&x1, &y1);
    ScreenToWorld(&x2, &y2);
    // A canvas axis may run against the world axis, so the corners are put in order after the
    // mapping, not before it.
    const double left = std::floor(std::min(x1, x2) + 0.5), right = std::floor(std::max(x1, x2) + 0.5);
    const double top = std::floor(std::min(y1, y2) + 0.5), bottom = std::floor(std::max(y1, y2) + 0.5);
    int32_t changed = 0;
    ContourList->Lock();
    for (int i = 0; i < ContourList->Count(); ++i) {
        ContourRecord contour{};
        if (!ContourList->GetAt(i, &contour)) continue;
        const bool inside =
            contour.minX >= left && contour.maxX <= right && contour.minY >= top && contour.maxY <= bottom;
        // A contour wholly inside, edges included, becomes selected even when deselect is set. One
        // that is outside or merely crosses the edge loses its selection with deselect and keeps
        // its state without it.
        const uint8_t selected = inside ? 1 : deselect ? 0 : contour.state.selected;
        if (selected == contour.state.selected) continue;
        contour.state.selected = selected;
        // GetAt filled a local record, so the new state reaches the list only through this write.
        ContourList->SetAt(i, &contour);
        DrawContour(contour, !selected, selected);
        ++changed;
    }
    ContourList->Unlock();
    return changed;
}
