#include "app/gerber/ApertureMoire.h"

#include <algorithm>
#include <cmath>

apMoire::apMoire(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeMoire;
    kindName = "special Moire";
}

double apMoire::Render(bool radiusOnly) {
    const double s = dotsPerUnit;
    const double g = growth;
    bool negative = dCode < -9;
    double outer = Parameter(2) / 2 * s;
    int32_t ro = negative ? TruncToInt(std::ceil(outer + 0.5 - g / 2)) : TruncToInt(std::ceil(outer - 0.5 + g / 2));
    double length = Parameter(7) * s;
    int32_t crossLength = negative ? TruncToInt(std::ceil(length + 0.5 - g)) : TruncToInt(std::ceil(length - 0.5 + g));
    int32_t cx = TruncToInt(std::ceil(Parameter(0) * s - 0.5));
    int32_t cy = TruncToInt(std::ceil(-Parameter(1) * s - 0.5));
    ro = std::max(ro, 2);
    int32_t half = crossLength / 2;
    double size =
        2.0 * std::max(std::fabs(double(cx)), std::fabs(double(cy))) + 2.0 * std::max(double(ro), double(half) + 1.0);
    if (radiusOnly) return size;
    renderState = 2;
    return 0.0;
}
