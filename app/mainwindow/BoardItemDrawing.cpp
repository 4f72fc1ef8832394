#include "app/mainwindow/BoardItemDrawing.h"

#include <cmath>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/DeskMargins.h"
#include "app/importers/DrillLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/objects/CNCObj.h"

ViewRecord PaintViewRecord(const BoardViewState& view, CanvasDevice* canvas, uint32_t drawMode, double centralLineYIn) {
    ViewRecord record;
    record.ViewFlags = drawMode;
    record.ViewScaleX = record.ViewScaleY = record.ViewPenScale = view.inverseScale;
    record.ViewInverseScale = view.scale;
    record.ViewScreenOriginX = static_cast<int32_t>(std::lround(view.originX));
    record.ViewScreenOriginY = static_cast<int32_t>(std::lround(view.originY));
    record.ViewScrollX = view.offsetX;
    record.ViewScrollY = view.offsetY;
    record.ViewBoardHeight = view.DeskHeightDots();
    // Mirrored layers turn over about the central line, as the bottom side's
    // programs do (the drawing adds the extended desk's height back).
    record.ViewMirrorHeight = BottomSideMirrorBaseDots(view, centralLineYIn) - ExtendedDeskHeight * view.dotsPerInch;
    record.ViewResolution = view.dotsPerInch;
    record.ViewCanvas = canvas;
    return record;
}

bool DrawBoardItem(CNCObj& item, const ViewRecord& record) {
    CNCObject* layer = item.Layer();
    CNCVector* copper = layer ? layer->CopperLayer() : nullptr;
    if (!copper) return false;
    ViewRecord placed = record;
    placed.PaletteIndex = layer->LayerGroup == 1 ? 1 : 0;
    item.UpdateView(&placed);
    // The job layer draws its copper and, as the flags ask, its tool layers,
    // forced-insulation and rub-out paths; components are marked selected by
    // the item's placement index.
    const bool drawn = layer->Draw(nullptr, item.placeListNumber);
    if (TDrill* drill = DrillOfSource(layer->Drill()))
        copper->DrawDrillHits(drill, CNCVector::kDrillCentreCrosses, false, true);
    return drawn;
}
