#include "app/gerber/ApertureThermal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The four pieces of a ring from ri to ro about (cx, cy) that lie more than
// halfGap from both axes turned by phi (raster angles, y down).
ContourSet ThermalPieces(double cx, double cy, double ri, double ro, double halfGap, double phi) {
    ContourSet pieces;
    // A piece needs its inner corner (halfGap, halfGap) inside the ring.
    if (!(halfGap * std::sqrt(2.0) < ro) || !(ri < ro)) return pieces;
    for (int quarter = 0; quarter < 4; ++quarter) {
        const double turn = phi + quarter * kPi / 2;
        std::vector<DotPoint> local;
        const double outerFrom = std::asin(halfGap / ro);
        AppendArcPoints(local, {0, 0}, ro, outerFrom, kPi / 2 - outerFrom);
        if (ri > halfGap * std::sqrt(2.0)) {
            const double innerFrom = std::asin(halfGap / ri);
            AppendArcPoints(local, {0, 0}, ri, kPi / 2 - innerFrom, innerFrom);
        } else {
            local.push_back({halfGap, halfGap});
        }
        std::vector<DotPoint> piece;
        piece.reserve(local.size());
        for (const DotPoint& p : local)
            piece.push_back(
                {cx + p.x * std::cos(turn) - p.y * std::sin(turn), cy + p.x * std::sin(turn) + p.y * std::cos(turn)});
        pieces.push_back(std::move(piece));
    }
    return pieces;
}

}  // namespace

apThermalCross::apThermalCross(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kThermal;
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
    // Only the gaps turn; the centre stays where it is.
    const double phi = std::fmod((360 - Parameter(5)) * kPi / 180, kPi / 2);
    // Flashed, the ring and the gaps take their sizes as given: the copper
    // grows by half the growth on every edge (a negative copy shrinks it).
    const double grow = dCode < -9 ? -g : g;
    const double exactGap = std::max(Parameter(4) * s - grow, 1.0);
    const double exactInner = std::max(Parameter(3) / 2 * s - grow / 2, 1.0);
    const double exactOuter = std::max(Parameter(2) / 2 * s + grow / 2, 2.0);
    exactShape.SetPieces(
        {ThermalPieces(Parameter(0) * s, -Parameter(1) * s, exactInner, exactOuter, exactGap / 2, phi)});
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(size)) return 0.0;
    const double step = std::asin(1.0 / ro) / 2;
    for (int r = ro; r >= ri; --r) {
        double q = gap / (2.0 * r);
        if (std::fabs(q) >= 0.9999) break;
        SetRingCells(r, step, cx, cy, phi, std::asin(q), RingPart::kOutsideArms);
    }
    return FinishScratch();
}
