#include "app/toolpath/GerberToolLayer.h"

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Gerber.h"
#include "app/toolpath/ArcSource.h"

std::unique_ptr<Tarray> NewArcSourceRegistry() {
    return std::make_unique<Tarray>(sizeof(ArcSource), 1, 10000);
}

std::unique_ptr<CNCVector> NewGerberToolLayer(const Gerber& gerber, double toolWidthDots, Tarray* arcSources) {
    GerberLayerInfo info{gerber.minX, gerber.maxX, gerber.minY, gerber.maxY, gerber.dotsPerInch, gerber.imagePositive};
    auto layer = std::make_unique<CNCVector>(0, nullptr, &info, nullptr, nullptr, gerber.shapes, 0.0, 0.0, 0.0, 0.0);
    layer->SetJobContext(gerber.imagePositive, 1, 0, arcSources, toolWidthDots);
    return layer;
}
