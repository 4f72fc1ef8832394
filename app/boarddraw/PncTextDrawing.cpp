/*
 * Draws a layer's stroke paths in one or two passes over the same list. The program drawing
 * decides whether the centre-line pass is worth adding; a pass picks colour and pen for a path
 * under the list's lock and then has the path's elements mapped to pixels. The tool-width pass has
 * to come first, or it would cover the centre lines. Nothing here begins or ends the canvas
 * drawing.
 */
#include "app/boarddraw/PncTextDrawing.h"

#include <cmath>

#include "app/core/ColorMap.h"
#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/CanvasService.h"
#include "app/geometry/PncProgram.h"

namespace {

constexpr ColorWord kOliveWord = 0x008080;

// One stroke path: a polyline through its elements' ends (an arc is drawn
// as its chord); a closed path of two or more elements gets a closing line.
void DrawPncPath(CNCVector& layer, const PncPathRecord& path) {
    auto screen = [&](double x, double y, int32_t* sx, int32_t* sy) {
        layer.PncPointToDots(&x, &y);
        *sx = ScreenTrunc(layer.ElementScreenX(x));
        *sy = ScreenTrunc(layer.ElementScreenY(y));
    };
    int32_t firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    int32_t drawn = 0;
    PncElement e;
    for (int32_t offset = 0, index = 0; NextPncElement(path, &offset, &index, &e);) {
        const bool line = e.kind == kPncLine;
        // The index has already moved on to 1 when the first element is in hand. Only that element
        // gives its start; later ones add just their end and so continue from the one before.
        if (index == 1) {
            screen(line ? e.line.x1 : e.arc.x1, line ? e.line.y1 : e.arc.y1, &firstX, &firstY);
            CanvasStartPolyline(firstX, firstY);
        }
        screen(line ? e.line.x2 : e.arc.x2, line ? e.line.y2 : e.arc.y2, &lastX, &lastY);
        CanvasAddPoint(lastX, lastY);
        ++drawn;
    }
    // With a single element the closing line would merely retrace its chord.
    if (path.closed && drawn >= 2) {
        CanvasStartPolyline(lastX, lastY);
        CanvasAddPoint(firstX, firstY);
    }
}

}  // namespace

void DrawPncProgram(CNCVector& layer) {
    const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
    // Rounded with one pixel added: a scaled tool width of 1.2 gives 2 and no centre lines, 1.5
    // gives 3 and a second pass. The thin pen gives 0, which rules that pass out.
    const double w = thin ? 0 : std::floor(layer.PathToolWidth * layer.View.ViewScaleX + 1 + 0.5);
    DrawPncPass(layer, true);
    if (w > 2 && (layer.View.ViewFlags & kViewCentreLines)) DrawPncPass(layer, false);
}

void DrawPncPass(CNCVector& layer, bool toolWidthPass) {
    const TPNCClass* program = layer.PncProgram.get();
    Tarray* list = program ? program->Paths() : nullptr;
    if (!list || list->Count() == 0) return;
    layer.SetTextFlip(true);
    const bool thin = BoardView.CurrentViewFlags & kViewThinToolPen;
    const bool olive = layer.View.ViewFlags & kViewSelection;
    const int32_t pen = thin ? 0 : ScreenTrunc(std::floor(layer.PathToolWidth * layer.View.ViewPenScale + 0.5));
    list->Lock();
    PncPathRecord path{};
    for (int i = 0; i < list->Count(); ++i) {
        if (!list->GetAt(i, &path)) continue;
        if (toolWidthPass) {
            CanvasSetPenColor(
                olive ? kOliveWord : MapColor(layer.View.PaletteIndex == 0 ? kColorToolPathTop : kColorToolPathBottom));
            // Tool codes other than 1 and 2 are drawn thin even in this pass.
            CanvasSetPenWidth(path.toolCode == 1 || path.toolCode == 2 ? pen : 0);
        } else {
            CanvasSetPenColor(olive ? kOliveWord : MapColor(path.closed ? kColorToolPath4 : kColorToolPath5));
            CanvasSetPenWidth(0);
        }
        DrawPncPath(layer, path);
    }
    list->Unlock();
}
