// The holes of a drill layer on the board canvas: a round-pen stroke per
// hole or slot and, on request, centre crosses.

#include <cmath>

#include "app/boarddraw/DrillHitPlacement.h"
#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/ViewRecord.h"
#include "app/writers/DrillData.h"

namespace {

constexpr ColorWord kSelectedHole = 0x00A0FF;  // orange: red 255, green 160, blue 0

}  // namespace

// The turn comes after Resolution and Position are applied and before the view scale, so the
// rotation centre is in the scaled, shifted units. Without a turn, x = 20 at Resolution 2,
// PositionX 10, ViewScaleX 0.5 and origin 100 gives 50 and then pixel 125.
void HoleViewPoint(const CNCVector& layer, double x, double y, double* px, double* py) {
    x = x * layer.Resolution + layer.PositionX;
    y = y * layer.Resolution + layer.PositionY;
    if (layer.Rotated) layer.TurnPoint(&x, &y, layer.RotCentre2X, layer.RotCentre2Y);
    *px = x * layer.View.ViewScaleX + layer.ScreenOriginX;
    *py = layer.Mirrored ? -y * layer.View.ViewScaleY + layer.ScreenOriginYMirrored
                         : y * layer.View.ViewScaleY + layer.ScreenOriginY;
}

void CNCVector::DrawDrillHits(TDrill* drill, uint32_t displayFlags, bool highlighted, bool rectangleSelection) {
    if (!drill || !drill->Holes()) return;
    // Later assignments win: hiding beats the highlight, which beats the drill's own colour.
    // Hidden holes are still stroked, in the desktop colour.
    ColorWord holeColor = MapColor(drill->SecondaryDrill ? kColorCountersink : kColorDrill);
    if (highlighted) holeColor = MapColor(kColorMechanicalSelected);
    if (displayFlags & kDrillHideHoles) holeColor = MapColor(kColorDesktop);
    const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
    const bool outlines = displayFlags & kDrillOutlinesOnly;
    auto screen = [&](double x, double y) {
        double px, py;
        HoleViewPoint(*this, x, y, &px, &py);
        return CanvasPoint{ScreenRound(px), ScreenRound(py)};
    };
    auto cross = [&](CanvasPoint p, int32_t h) {
        CanvasStartPolyline(p.x - h, p.y);
        CanvasAddPoint(p.x + h, p.y);
        CanvasStartPolyline(p.x, p.y - h);
        CanvasAddPoint(p.x, p.y + h);
    };
    Tarray& holes = *drill->Holes();
    holes.Lock();
    for (int i = 0; i < holes.Count(); ++i) {
        DrillHole hole{};
        if (!holes.GetAt(i, &hole) || hole.Deleted) continue;
        const CanvasPoint start = screen(hole.X, hole.Y);
        // A round hole is a stroke of no length, which the round pen turns into a disc; a slot is
        // the same stroke drawn out to its far end.
        const CanvasPoint end = hole.Slot ? screen(hole.EndX, hole.EndY) : start;
        // Rounded half up: diameter 30 at Resolution 1 and ViewScaleX 0.25 is 7.5, so the pen is 8
        // pixels wide.
        const int32_t width = thin ? 0 : ScreenTrunc(std::floor(hole.Diameter * Resolution * View.ViewScaleX + 0.5));
        // The rectangle selection's orange overrides the colours chosen above, the hidden one
        // included.
        const ColorWord color = rectangleSelection && hole.Selected ? kSelectedHole : holeColor;
        if (!outlines) {
            CanvasSetPenColor(color);
            CanvasSetPenWidth(width);
            CanvasStartPolyline(start.x, start.y);
            CanvasAddPoint(end.x, end.y);
        }
        if (displayFlags & kDrillCentreCrosses) {
            CanvasSetPenColor(displayFlags & kDrillCrossInHoleColour ? color : MapColor(kColorDrillPoint));
            CanvasSetPenWidth(outlines && !thin ? 3 : 0);
            // The arms reach one pixel past half the hole's width: width 8 gives 5, and the thin
            // pen's width 0 still gives 1.
            const int32_t h = width / 2 + 1;
            cross(start, h);
            if (hole.Slot) {
                CanvasStartPolyline(start.x, start.y);
                CanvasAddPoint(end.x, end.y);
                cross(end, h);
            }
        }
    }
    holes.Unlock();
    EndCanvasDrawing();
}
