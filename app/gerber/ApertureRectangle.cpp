#include "app/gerber/ApertureRectangle.h"

#include <algorithm>
#include <cmath>

apRectangle::apRectangle(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kRectangle;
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
    // The sides are grown (dark) or shrunk (clear) by the growth and kept at
    // one dot at least; a hole shrinks (dark) or grows (clear) by it.
    const double grow = dCode < -9 ? -growth : growth;
    const double width = std::max(Parameter(0) * dotsPerUnit + grow, 1.0);
    const double height = std::max(Parameter(1) * dotsPerUnit + grow, 1.0);
    const int holes = ParameterCount() - 2;
    const double holeX = Parameter(2) * dotsPerUnit - grow;
    const double holeY = Parameter(3) * dotsPerUnit - grow;
    const bool holed = HoleApplies(holes, holeX, holeY, a, b);
    exactShape.SetBox(-width / 2, -height / 2, width / 2, height / 2);
    if (holed && holes == 1) exactShape.SetRoundHole(0, 0, holeX);
    if (holed && holes >= 2) exactShape.SetBoxHole(0, 0, holeX, holeY);
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(std::max(a, b))) return 0.0;
    // Exactly a x b dots; an even side has its extra dot on the left or above.
    for (int y = -(b / 2); y < b - b / 2; ++y)
        for (int x = -(a / 2); x < a - a / 2; ++x) scratch->Set(x, y, 1);
    if (holed) CutHole(holes, holeX, holeY, a, b);
    return FinishScratch();
}
