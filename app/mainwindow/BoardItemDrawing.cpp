#include "app/mainwindow/BoardItemDrawing.h"

#include <cmath>

#include "app/boarddraw/LayerDrawContext.h"
#include "app/geometry/CNCVector.h"
#include "app/importers/DrillLayerSource.h"
#include "app/joblayer/CNCObject.h"
#include "app/mainwindow/BoardViewGeometry.h"
#include "app/objects/CNCObj.h"

ViewRecord PaintViewRecord(const BoardViewState& view, CanvasDevice* canvas) {
    ViewRecord record;
    record.ViewFlags = kViewFilled;
    record.ViewScaleX = record.ViewScaleY = record.ViewPenScale = view.inverseScale;
    record.ViewInverseScale = view.scale;
    record.ViewScreenOriginX = static_cast<int32_t>(std::lround(view.originX));
    record.ViewScreenOriginY = static_cast<int32_t>(std::lround(view.originY));
    record.ViewScrollX = view.offsetX;
    record.ViewScrollY = view.offsetY;
    record.ViewBoardHeight = view.DeskHeightDots();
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
    placed.ViewItemX = item.view.ViewItemX;
    placed.ViewItemY = item.view.ViewItemY;
    SetupLayerDrawContext(*copper, layer->Kind, placed);
    // A drill layer has no raster: its holes are drawn from the drill data.
    if (TDrill* drill = DrillOfSource(layer->Drill())) {
        copper->DrawDrillHits(drill, 0, false, false);
        return true;
    }
    return copper->Draw(kViewFirstPass | kViewSecondPass, nullptr, 0, 0);
}
