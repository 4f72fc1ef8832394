#include "app/gerber/AperturePolygon.h"

#include <algorithm>
#include <cmath>

apRegularPolygon::apRegularPolygon(Gerber* owner) : Aperture(owner) {
    shapeType = kShapePolygon;
    subKind = kStandardMode;
    kindName = "standard Polygon";
}

apSpecialPolygon::apSpecialPolygon(Gerber* owner) : apRegularPolygon(owner) {
    shapeType = kShapeMacroPolygon;
    subKind = kMacroMode;
    kindName = "special Polygon";
}

double apRegularPolygon::Render(bool radiusOnly) {
    if (ParameterCount() < 2) return 0.0;
    int32_t vertices = TruncToInt(std::floor(Parameter(1) + 0.5));
    if (vertices <= 2) return 0.0;
    const double size = Parameter(0) * dotsPerUnit;
    int32_t a = dCode < -9 ? TruncToInt(std::floor(size - 0.5 - growth)) : TruncToInt(std::floor(size + 0.5 + growth));
    if (radiusOnly) return a / 2.0;
    renderState = 2;
    return 0.0;
}

double apSpecialPolygon::Render(bool radiusOnly) {
    if (ParameterCount() < 2) return 0.0;
    ApplyExposure(Parameter(0));
    const double s = dotsPerUnit;
    double grow = DrawnClear() ? -growth : growth;
    int32_t r = TruncToInt(std::floor(Parameter(4) * s + 0.5 + grow));
    int32_t vertices = TruncToInt(std::floor(Parameter(1) + 0.5));
    if (vertices < 3) return 0.0;
    double cx = Parameter(2) * s;
    double cy = -Parameter(3) * s;
    double size = 2 * std::max(std::fabs(cx), std::fabs(cy)) + r;
    if (radiusOnly) return size;
    renderState = 2;
    return 0.0;
}
