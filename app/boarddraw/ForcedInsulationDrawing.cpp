// The forced-insulation paths on the board canvas: a tool-width pass (the
// cut's footprint, merged into the picture) and a centre-line pass, or both
// in olive while the view shows a selection.

#include "app/core/ColorMap.h"
#include "app/core/TRect.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"

namespace {

constexpr ColorWord kOliveWord = 0x008080;

}  // namespace

bool CNCVector::DrawForcedInsulation(const TRect* clip) {
    SetClipRect(clip);
    BeginCanvasDrawing();
    const uint32_t flags = View.ViewFlags;
    const bool selection = flags & kViewSelection;
    const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
    const int32_t toolPen = thin ? 0 : ScreenRound(PathToolWidth * View.ViewScaleX);
    auto pass = [&](bool toolWidth) {
        if (!ForcedInsulationPaths || ForcedInsulationPaths->empty()) return;
        const uint8_t savedMerge = CanvasMergeMode;
        if (selection) {
            CanvasSetPenWidth(toolPen);
            CanvasSetPenColor(kOliveWord);
        } else if (toolWidth) {
            CanvasSetPenColor(MapColor(View.PaletteIndex == 0 ? kColorToolPathTop : kColorToolPathBottom));
            CanvasSetPenWidth(toolPen);
            EndCanvasDrawing();
            CanvasMergeMode = 1;
            BeginCanvasDrawing();
        } else {
            CanvasSetPenColor(MapColor(kColorToolPath4));
            CanvasSetPenWidth(0);
        }
        const std::vector<ForcedInsulationPath>& paths = *ForcedInsulationPaths;
        for (size_t k = paths.size(); k-- > 0;) {
            bool first = true;
            for (const ForcedInsulationPoint& p : paths[k].points) {
                double x = p.x, y = p.y;
                if (Rotated) TurnPoint(&x, &y, RotCentre2X, RotCentre2Y);
                const int32_t sx = ScreenRound(ScreenXOf(x)), sy = ScreenRound(ScreenYOf(y));
                // A path that starts where the batched polyline ends goes on
                // with it.
                if (first)
                    CanvasStartPolyline(sx, sy);
                else
                    CanvasAddPoint(sx, sy);
                first = false;
            }
        }
        if (!selection && toolWidth) {
            EndCanvasDrawing();
            CanvasMergeMode = savedMerge;
            BeginCanvasDrawing();
        }
    };
    if (flags & kViewToolOutline) pass(true);
    if (flags & kViewCentreLines) pass(false);
    EndCanvasDrawing();
    return true;
}
