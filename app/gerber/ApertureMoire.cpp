#include "app/gerber/ApertureMoire.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Far more rings than any moire has; the bound keeps a wild count short.
constexpr int kMaxRings = 1000;

}  // namespace

void apMoire::SetExactMoire(double phi) {
    // Flashed, rings, gaps and the cross hair take their sizes as given:
    // the copper grows by half the growth on every edge (a negative copy
    // shrinks it).
    const double s = dotsPerUnit;
    const double grow = dCode < -9 ? -growth : growth;
    const double ringWidth = Parameter(3) * s + grow;
    const double ringGap = Parameter(4) * s - grow;
    const double crossThickness = std::max(Parameter(6) * s + grow, 1.0);
    const double crossLength = Parameter(7) * s + grow;
    const int rings = std::clamp(TruncToInt(Parameter(5)), 1, kMaxRings);
    const DotPoint centre{Parameter(0) * s, -Parameter(1) * s};
    std::vector<ContourSet> pieces;
    double outer = std::max(Parameter(2) / 2 * s + grow / 2, 2.0);
    for (int ring = 0; ring < rings && outer > 0 && ringWidth > 0; ++ring) {
        const double inner = outer - ringWidth;
        ContourSet piece(1);
        AppendArcPoints(piece[0], centre, outer, 0, 2 * kPi);
        if (inner > 0) {
            piece.emplace_back();
            AppendArcPoints(piece[1], centre, inner, 0, 2 * kPi);
        }
        pieces.push_back(std::move(piece));
        // Rings that would not move inward end the rings.
        if (!(ringGap + ringWidth > 0)) break;
        outer = inner - ringGap;
    }
    // The cross hair: two bars through the centre, turned by phi.
    if (crossLength > 0) {
        for (int bar = 0; bar < 2; ++bar) {
            const double along = phi + bar * kPi / 2;
            const DotPoint a{std::cos(along) * crossLength / 2, std::sin(along) * crossLength / 2};
            const DotPoint b{-std::sin(along) * crossThickness / 2, std::cos(along) * crossThickness / 2};
            pieces.push_back({{{centre.x + a.x + b.x, centre.y + a.y + b.y},
                               {centre.x - a.x + b.x, centre.y - a.y + b.y},
                               {centre.x - a.x - b.x, centre.y - a.y - b.y},
                               {centre.x + a.x - b.x, centre.y + a.y - b.y}}});
        }
    }
    exactShape.SetPieces(std::move(pieces));
}

apMoire::apMoire(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kMoire;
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
    const double phi = std::fmod((360 - Parameter(8)) * kPi / 180, kPi / 2);
    SetExactMoire(phi);
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(size)) return 0.0;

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
