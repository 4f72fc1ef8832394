#include "app/gerber/ApertureThermal.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

apThermalCross::apThermalCross(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeThermal;
    kindName = "special Thermal Cross Hair";
}

double apThermalCross::Render(bool radiusOnly) {
    const double s = dotsPerUnit;
    const double g = growth;
    int32_t ro = GrownDots(Parameter(2) / 2 * s, g / 2);
    int32_t cx = TruncToInt(std::ceil(Parameter(0) * s - 0.5));
    int32_t cy = TruncToInt(std::ceil(-Parameter(1) * s - 0.5));
    double size = 2.0 * std::max(std::fabs(double(cx)), std::fabs(double(cy))) + 2.0 * ro;
    if (radiusOnly) return size;
    const int32_t gap = std::max(GrownDots(Parameter(4) * s, -g), 1);
    const int32_t ri = std::max(GrownDots(Parameter(3) / 2 * s, -g / 2), 1);
    ro = std::max(ro, 2);
    if (!StartScratch(size)) return 0.0;
    // Only the gaps turn; the centre stays where it is.
    const double phi = std::fmod((360 - Parameter(5)) * kPi / 180, kPi / 2);
    const double step = std::asin(1.0 / ro) / 2;
    for (int r = ro; r >= ri; --r) {
        double q = gap / (2.0 * r);
        if (std::fabs(q) >= 0.9999) break;
        SetRingCells(r, step, cx, cy, phi, std::asin(q), RingPart::kOutsideArms);
    }
    return FinishScratch();
}
