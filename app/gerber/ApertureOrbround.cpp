#include "app/gerber/ApertureOrbround.h"

#include <algorithm>
#include <cmath>

#include "app/gerber/Gerber.h"

apOrbround::apOrbround(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeObround;
    subKind = kObroundMode;
    kindName = "standard Orbround";
}

apCircle::apCircle(Gerber* owner) : apOrbround(owner) {
    shapeType = kShapeCircle;
    subKind = kCircleMode;
    kindName = "standard Circle";
}

apSpecialCircle::apSpecialCircle(Gerber* owner) : apOrbround(owner) {
    shapeType = kShapeMacroCircle;
    subKind = kMacroCircleMode;
    kindName = "special Circle";
}

double apOrbround::Render(bool radiusOnly) {
    const int count = ParameterCount();
    const double s = dotsPerUnit;
    const double g = growth;
    double width = 0.0;
    double height = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    if (subKind == kMacroCircleMode) {
        if (count < 4) return 0.0;
        shapeType = kShapeMacroCircle;
        ApplyExposure(Parameter(0));
        width = height = Parameter(1) * s;
        cx = Parameter(2) * s;
        cy = -Parameter(3) * s;
        if (DrawnClear()) {
            width -= 2 * g;
            height -= 2 * g;
        }
    } else {
        int sizes = subKind == kCircleMode ? 1 : 2;
        if (count < sizes) return 0.0;
        shapeType = subKind == kCircleMode ? kShapeCircle : kShapeObround;
        owner->lastExposure = 0;
        width = Parameter(0) * s;
        height = sizes == 1 ? width : Parameter(1) * s;
        if (DrawnClear()) {
            width -= 2 * g;
            height -= 2 * g;
        }
    }
    if (owner->fixedSize) width = height = 1.0;
    width += g;
    height += g;
    if (width < 0 || height < 0) {
        renderState = 2;
        return 0.0;
    }
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    double extent = std::max(width + 2, height + 2) + 2 * std::max(std::fabs(cx), std::fabs(cy));
    if (radiusOnly) return extent / 2;
    // Drawing into the scratch raster belongs to the layer rasteriser; until
    // it draws the shape there is nothing to stamp.
    renderState = 2;
    return 0.0;
}
