#include "app/gerber/ApertureRectangle.h"

#include <algorithm>
#include <cmath>

apRectangle::apRectangle(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeRectangle;
    kindName = "standard Rectangle";
}

bool apRectangle::SidesInDots(int32_t* a, int32_t* b) const {
    if (ParameterCount() < 2) return false;
    const double s = dotsPerUnit;
    const double g = growth;
    bool negative = dCode < -9;
    auto side = [&](double size) {
        int32_t dots = negative ? TruncToInt(std::ceil(size * s + 0.5 - g)) : TruncToInt(std::ceil(size * s - 0.5 + g));
        return std::max(dots, 1);
    };
    *a = side(Parameter(0));
    *b = side(Parameter(1));
    return true;
}

double apRectangle::Render(bool radiusOnly) {
    int32_t a = 0;
    int32_t b = 0;
    if (!SidesInDots(&a, &b)) return 0.0;
    if (radiusOnly) return std::max(a, b) / 2.0;
    if (!StartScratch(std::max(a, b))) return 0.0;
    // Exactly a x b dots; an odd side has its extra dot on the right or below.
    for (int y = -(b / 2); y < b - b / 2; ++y)
        for (int x = -(a / 2); x < a - a / 2; ++x) scratch->Set(x, y, 1);
    return FinishScratch();
}
