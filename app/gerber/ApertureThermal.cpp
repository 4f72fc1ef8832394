#include "app/gerber/ApertureThermal.h"

#include <algorithm>
#include <cmath>

apThermalCross::apThermalCross(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeThermal;
    kindName = "special Thermal Cross Hair";
}

double apThermalCross::Render(bool radiusOnly) {
    const double s = dotsPerUnit;
    const double g = growth;
    bool negative = dCode < -9;
    double outer = Parameter(2) / 2 * s;
    int32_t ro = negative ? TruncToInt(std::ceil(outer + 0.5 - g / 2)) : TruncToInt(std::ceil(outer - 0.5 + g / 2));
    int32_t cx = TruncToInt(std::ceil(Parameter(0) * s - 0.5));
    int32_t cy = TruncToInt(std::ceil(-Parameter(1) * s - 0.5));
    double size = 2.0 * std::max(std::fabs(double(cx)), std::fabs(double(cy))) + 2.0 * ro;
    if (radiusOnly) return size;
    renderState = 2;
    return 0.0;
}
