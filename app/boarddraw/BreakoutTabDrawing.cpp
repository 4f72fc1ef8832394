// Breakout tab marks on the board canvas: a red diagonal cross at every
// tab point, its arms two thirds of the smaller of the cutter and the tab
// width long.

#include <algorithm>

#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/writers/BreakoutTabWidth.h"

namespace {

constexpr ColorWord kRedWord = 0x0000FF;

}  // namespace

bool CNCVector::DrawBreakoutTabs(int32_t index) {
    if (BreakoutTabs.empty()) return false;
    // A single tab asks only for its area to be drawn again; the canvas here
    // repaints whole, so there is nothing to invalidate.
    if (index >= 0) return true;
    const double dpi = Resolution > 0 ? Resolution : 1000;
    const double tabWidth = BreakoutTabWidthInch();
    const double cutterMark = std::min(CutToolWidth / dpi, tabWidth) * dpi * 0.5 * 0.6666;
    const double firstMark = std::min(PathToolWidth / dpi, tabWidth) * dpi * 0.5 * 0.6666;
    const bool dual = ScaleMode == 1;
    CanvasSetPenColor(kRedWord);
    CanvasSetPenWidth(BoardView.CurrentViewFlags & kViewThinToolPen ? 0 : 2);
    for (const BreakoutTab& tab : BreakoutTabs) {
        double s = dual && tab.toolCode == 0 ? firstMark : cutterMark;
        if (dual && ScaleX != 0) s /= ScaleX;
        const double x = tab.tabX * dpi, y = tab.tabY * dpi;
        const double corners[4][2] = {{x + s, y + s}, {x - s, y - s}, {x + s, y - s}, {x - s, y + s}};
        CanvasPoint points[4];
        for (int k = 0; k < 4; ++k) {
            double cx = corners[k][0], cy = corners[k][1];
            if (Rotated) TurnPoint(&cx, &cy, RotCentre2X, RotCentre2Y);
            points[k] = {ScreenRound(ScreenXOf(static_cast<int32_t>(cx))),
                         ScreenRound(ScreenYOf(static_cast<int32_t>(cy)))};
        }
        CanvasStartPolyline(points[0].x, points[0].y);
        CanvasAddPoint(points[1].x, points[1].y);
        CanvasStartPolyline(points[2].x, points[2].y);
        CanvasAddPoint(points[3].x, points[3].y);
    }
    EndCanvasDrawing();
    return true;
}
