/*
 * Wraps a Gerber layer's elements in a vector layer for one tool, by copying the list or taking it
 * over, and can run the tool-path computation on such a layer to read back the united dark area.
 * Both ways share one set-up; the dark area uses it with tool width 0 and a registry of its own.
 */
#include "app/toolpath/GerberToolLayer.h"

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/ToolpathComputation.h"

std::unique_ptr<Tarray> NewArcSourceRegistry() {
    return std::make_unique<Tarray>(sizeof(ArcSourceRecord), 1, 10000);
}

namespace {

std::unique_ptr<CNCVector> ToolLayerOver(const Gerber& gerber, const Tarray* shapes, double toolWidthDots,
                                         Tarray* arcSources) {
    GerberLayerInfo info{gerber.minX, gerber.maxX, gerber.minY, gerber.maxY, gerber.dotsPerInch, gerber.imagePositive};
    auto layer = std::make_unique<CNCVector>(0, nullptr, &info, nullptr, nullptr, shapes, 0.0, 0.0, 0.0, 0.0);
    layer->SetJobContext(gerber.imagePositive, 1, 0, arcSources, toolWidthDots);
    return layer;
}

}  // namespace

std::unique_ptr<CNCVector> NewGerberToolLayer(const Gerber& gerber, double toolWidthDots, Tarray* arcSources) {
    return ToolLayerOver(gerber, gerber.shapes, toolWidthDots, arcSources);
}

std::unique_ptr<CNCVector> TakeIntoGerberToolLayer(Gerber& gerber, double toolWidthDots, Tarray* arcSources) {
    auto layer = ToolLayerOver(gerber, nullptr, toolWidthDots, arcSources);
    // Built without shapes first, so the list is handed over and never copied.
    layer->ArrayVectorInfo = gerber.TakeShapes();
    return layer;
}

DarkAreaPolygons UniteDarkArea(const Gerber& gerber, const Tarray* shapes) {
    // Declared before the layer and so destroyed after it, as the layer is given a bare pointer to
    // it.
    std::unique_ptr<Tarray> registry = NewArcSourceRegistry();
    std::unique_ptr<CNCVector> layer = ToolLayerOver(gerber, shapes ? shapes : gerber.shapes, 0, registry.get());
    ComputeToolpath(*layer, nullptr, nullptr);
    DarkAreaPolygons area;
    area.polygons = layer->PolyVector.PolyPaths;
    area.offsetXDots = layer->PathOffsetX;
    area.offsetYDots = layer->PathOffsetY;
    return area;
}
