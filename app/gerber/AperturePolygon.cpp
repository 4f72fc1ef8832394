/*
 * Draws regular polygons, centred on the origin for the standard aperture and at an offset for the
 * macro primitive. Both Render methods size the polygon in dots, answer a radius query early, set
 * the exact contour, and build a dot stamp only if FootprintNeeded asks for one. The stamp is made
 * by walking the edges in small angular steps and then filling the rows between the marked dots.
 */
#include "app/gerber/AperturePolygon.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadiansPerDegree = (1.0 / 180.0) * kPi;
// More corners than this are a circle at any resolution; the bound keeps a
// wild vertex count from running for ever.
constexpr int32_t kMaxVertices = 10000;

// The corners of a regular polygon of `vertices` corners on the circle of
// `diameter` dots about (cx, cy), corner i at angle i * 360 / vertices -
// theta in raster terms (y down).
void SetPolygonShape(ExactShape& shape, double cx, double cy, double diameter, int vertices, double theta) {
    std::vector<DotPoint> corners(static_cast<size_t>(vertices));
    const double sector = 2 * kPi / vertices;
    for (int i = 0; i < vertices; ++i) {
        // Theta is subtracted because y points down in the raster: a triangle turned by 30 degrees
        // has its corners at -30, 90 and 210 degrees.
        const double angle = i * sector - theta;
        corners[i] = {cx + std::cos(angle) * diameter / 2, cy + std::sin(angle) * diameter / 2};
    }
    shape.SetPolygon(std::move(corners));
}

}  // namespace

apRegularPolygon::apRegularPolygon(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kPolygon;
    subKind = kStandardMode;
    kindName = "standard Polygon";
}

apSpecialPolygon::apSpecialPolygon(Gerber* owner) : apRegularPolygon(owner) {
    shapeType = ApertureShapeType::kMacroPolygon;
    subKind = kMacroMode;
    kindName = "special Polygon";
}

double apRegularPolygon::Render(bool radiusOnly) {
    if (ParameterCount() < 2) return 0.0;
    int32_t vertices = TruncToInt(std::floor(Parameter(1) + 0.5));
    if (vertices <= 2) return 0.0;
    const double size = Parameter(0) * dotsPerUnit;
    // The growth widens the dark copy and narrows the negative one: a size of 20 with growth 1.2
    // gives floor(21.7) = 21 or floor(18.3) = 18 dots.
    int32_t a = dCode < -9 ? TruncToInt(std::floor(size - 0.5 - growth)) : TruncToInt(std::floor(size + 0.5 + growth));
    if (radiusOnly) return a / 2.0;
    a = std::max(a, 1);
    const double theta = ParameterCount() >= 3 ? Parameter(2) * kRadiansPerDegree : 0.0;
    vertices = std::min(vertices, kMaxVertices);
    // A hole shrinks (dark) or grows (clear) by the growth, as the corners'
    // circle does the opposite.
    const double grow = dCode < -9 ? -growth : growth;
    // Values after diameter, vertices and rotation belong to the hole: one makes it round, two
    // make it a box.
    const int holes = ParameterCount() - 3;
    const double holeX = Parameter(3) * dotsPerUnit - grow;
    const double holeY = Parameter(4) * dotsPerUnit - grow;
    const bool holed = a > 2 && HoleApplies(holes, holeX, holeY, a, a);
    if (a > 2) SetPolygonShape(exactShape, 0, 0, size + grow, vertices, theta);
    if (holed && holes == 1) exactShape.SetRoundHole(0, 0, holeX);
    if (holed && holes >= 2) exactShape.SetBoxHole(0, 0, holeX, holeY);
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(a)) return 0.0;
    // A diameter of 1 would ask for asin(2), which has no value.
    if (a > 2) {
        const double sector = 2 * kPi / vertices;
        // About a quarter of a dot along the circle: a = 20 gives 0.025 radians, or 0.25 dot at
        // radius 10.
        const double step = std::asin(2.0 / a) / 4;
        const double slant = std::tan(kPi / 2 - sector / 2);
        for (int i = 0; i < vertices; ++i) {
            for (double g = 0; g <= sector; g += step) {
                // Distance from the centre to the straight edge at angle g.
                double q = std::sin(g) / slant + std::cos(g);
                if (q == 0) continue;
                // The reach is the full radius at a corner and least at mid-edge: for a square
                // with a = 20 it falls from 10 to 10 / 1.414 = 7.07 at 45 degrees.
                double reach = (a / 2.0) / q;
                double m = g + i * sector - theta;
                scratch->Set(TruncToInt(std::floor(reach * std::cos(m))), TruncToInt(std::floor(reach * std::sin(m))),
                             1);
            }
        }
    }
    scratch->FillRows();
    // The hole is cut after the fill, which would otherwise close it again.
    if (holed) CutHole(holes, holeX, holeY, a, a);
    return FinishScratch();
}

double apSpecialPolygon::Render(bool radiusOnly) {
    // Too few values, or fewer than three corners: nothing to stamp.
    auto nothing = [&]() {
        if (!radiusOnly) renderState = 2;
        return 0.0;
    };
    if (ParameterCount() < 2) return nothing();
    ApplyExposure(Parameter(0));
    const double s = dotsPerUnit;
    // The exposure is applied before DrawnClear is asked, as it can decide the polarity and with
    // it the sign of the growth.
    double grow = DrawnClear() ? -growth : growth;
    // Despite its letter, r holds the diameter in whole dots; the code below halves it.
    int32_t r = TruncToInt(std::floor(Parameter(4) * s + 0.5 + grow));
    int32_t vertices = TruncToInt(std::floor(Parameter(1) + 0.5));
    if (vertices < 3) return nothing();
    double cx = Parameter(2) * s;
    double cy = -Parameter(3) * s;
    // The stamp is centred on the aperture's origin, so it must reach past the offset polygon: cx
    // = 30, cy = -10 and r = 20 give 80, or 40 to each side.
    double size = 2 * std::max(std::fabs(cx), std::fabs(cy)) + r;
    if (radiusOnly) return size;
    const double theta = Parameter(5) * kRadiansPerDegree;
    // At least 2, so that asin(2.0 / r) below has a value.
    r = std::max(r, 2);
    vertices = std::min(vertices, kMaxVertices);
    SetPolygonShape(exactShape, cx, cy, std::max(Parameter(4) * s + grow, 2.0), vertices, theta);
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(std::ceil(size))) return 0.0;
    const double sector = 2 * kPi / vertices;
    const double step = std::asin(2.0 / r) / 2;
    const double slant = std::tan(kPi / 2 - sector / 2);
    for (int i = 0; i < vertices; ++i) {
        for (double g = 0; g < sector; g += step) {
            double reach = (r / 2.0) / (std::sin(g) / slant + std::cos(g));
            double m = g + i * sector - theta;
            scratch->Set(TruncToInt(std::floor(cx + std::cos(m) * reach + 0.5)),
                         TruncToInt(std::floor(cy + std::sin(m) * reach + 0.5)), 1);
        }
    }
    scratch->FillRows();
    return FinishScratch();
}
