#include "app/gerber/ApertureMoire.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

apMoire::apMoire(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeMoire;
    kindName = "special Moire";
}

double apMoire::Render(bool radiusOnly) {
    const double s = dotsPerUnit;
    const double g = growth;
    int32_t ro = std::max(GrownDots(Parameter(2) / 2 * s, g / 2), 2);
    int32_t ringWidth = GrownDots(Parameter(3) * s, g);
    if (ringWidth < 1) ringWidth = 2;
    const int32_t ringGap = GrownDots(Parameter(4) * s, -g);
    const int32_t crossThickness = std::max(GrownDots(Parameter(6) * s, g), 1);
    const int32_t crossLength = GrownDots(Parameter(7) * s, g);
    const int32_t rings = std::max(TruncToInt(Parameter(5)), 1);
    const int32_t cx = TruncToInt(std::ceil(Parameter(0) * s - 0.5));
    const int32_t cy = TruncToInt(std::ceil(-Parameter(1) * s - 0.5));
    const int32_t half = crossLength / 2;
    double size =
        2.0 * std::max(std::fabs(double(cx)), std::fabs(double(cy))) + 2.0 * std::max(double(ro), double(half) + 1.0);
    if (radiusOnly) return size;
    if (!StartScratch(size)) return 0.0;
    const double phi = std::fmod((360 - Parameter(8)) * kPi / 180, kPi / 2);

    int outer = ro;
    int inner = outer - ringWidth;
    for (int ring = 1; ring <= rings; ++ring) {
        if (inner <= 0) inner = 1;
        if (outer <= 0) break;
        for (int r = outer; r >= inner; --r) SetRingCells(r, std::asin(1.0 / r) / 2, cx, cy, 0, 0, RingPart::kWhole);
        // A gap that is not positive enough would make the rings grow outward
        // or repeat without end: stop once they no longer move inward.
        int nextOuter = inner - ringGap;
        if (nextOuter >= outer) break;
        outer = nextOuter;
        inner = outer - ringWidth;
    }

    if (half >= 1) {
        const double step = std::asin(1.0 / half) / 2;
        // Within this radius the arms cover the whole circle.
        const int solid = TruncToInt(crossThickness * 0.707106781186547);
        for (int i = half; i >= 1; --i) {
            if (i <= solid) {
                SetRingCells(i, step, cx, cy, phi, 0, RingPart::kWhole);
                continue;
            }
            double q = crossThickness / (2.0 * i);
            if (std::fabs(q) >= 0.9999) break;
            SetRingCells(i, step, cx, cy, phi, std::asin(q), RingPart::kInsideArms);
        }
    }
    return FinishScratch();
}
