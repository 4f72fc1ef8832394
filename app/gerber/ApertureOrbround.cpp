/*
 * Renders circles, obrounds and macro circles through one Render, with subKind choosing how the
 * parameters are read. Sizes are first scaled and grown into width, height, centre and hole; then
 * come the radius, the exact shape and the filled footprint, with an early return where no more is
 * wanted. The derived constructors run after apOrbround's and overwrite the kind it set.
 */
#include "app/gerber/ApertureOrbround.h"

#include <algorithm>
#include <cmath>

#include "app/gerber/CircleFootprintCache.h"
#include "app/gerber/Gerber.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

apOrbround::apOrbround(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kObround;
    subKind = kObroundMode;
    kindName = "standard Orbround";
}

apCircle::apCircle(Gerber* owner) : apOrbround(owner) {
    shapeType = ApertureShapeType::kCircle;
    subKind = kCircleMode;
    kindName = "standard Circle";
}

apSpecialCircle::apSpecialCircle(Gerber* owner) : apOrbround(owner) {
    shapeType = ApertureShapeType::kMacroCircle;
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
    double holeX = 0.0;
    double holeY = 0.0;
    if (subKind == kMacroCircleMode) {
        if (count < 4) return 0.0;
        shapeType = ApertureShapeType::kMacroCircle;
        ApplyExposure(Parameter(0));
        width = height = Parameter(1) * s;
        cx = Parameter(2) * s;
        cy = -Parameter(3) * s;
        // Clear copies lose 2g here and gain g with the rest below, a net shrink of g: with g = 4,
        // a diameter of 100 becomes 96 clear and 104 dark.
        if (DrawnClear()) {
            width -= 2 * g;
            height -= 2 * g;
        }
    } else {
        int sizes = subKind == kCircleMode ? 1 : 2;
        if (count < sizes) return 0.0;
        shapeType = subKind == kCircleMode ? ApertureShapeType::kCircle : ApertureShapeType::kObround;
        owner->lastExposure = 0;
        width = Parameter(0) * s;
        height = sizes == 1 ? width : Parameter(1) * s;
        // Hole sizes follow the outline sizes, so they start at index 1 for a circle and 2 for an
        // obround.
        holeX = Parameter(sizes) * s;
        holeY = Parameter(sizes + 1) * s;
        // A clear copy cuts less copper, so its hole is larger.
        if (DrawnClear()) {
            width -= 2 * g;
            height -= 2 * g;
            holeX += 2 * g;
            holeY += 2 * g;
        }
    }
    // Comes after the clear adjustment, so growth is added to 1 in either polarity.
    if (owner->fixedSize) width = height = 1.0;
    width += g;
    height += g;
    holeX -= g;
    holeY -= g;
    // A size of exactly 0 passes and is raised to one dot below.
    if (width < 0 || height < 0) {
        renderState = 2;
        return 0.0;
    }
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    // Set before the radius return, so a radius query refreshes it too.
    if (subKind == kCircleMode) sweepDiameter = width;
    // One dot of margin on each side, and the offset twice because the span is even about the
    // origin: diameter 10 at (3, 0) gives 18, a radius of 9.
    double extent = std::max(width + 2, height + 2) + 2 * std::max(std::fabs(cx), std::fabs(cy));
    if (radiusOnly) return extent / 2;
    // Parameters left after the outline sizes: one means a round hole, two or more a box.
    const int holes = subKind == kMacroCircleMode ? 0 : count - (subKind == kCircleMode ? 1 : 2);
    const bool holed = HoleApplies(holes, holeX, holeY, width, height);
    if (width == height) {
        exactShape.SetDisc(cx, cy, width);
    } else {
        // The round ends' centres, on the long axis.
        const double half = std::fabs(width - height) / 2;
        const bool upright = height > width;
        exactShape.SetCapsule({cx - (upright ? 0 : half), cy - (upright ? half : 0)},
                              {cx + (upright ? 0 : half), cy + (upright ? half : 0)}, std::min(width, height));
    }
    if (holed && holes == 1) exactShape.SetRoundHole(cx, cy, holeX);
    if (holed && holes >= 2) exactShape.SetBoxHole(cx, cy, holeX, holeY);
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(std::ceil(extent))) return 0.0;
    const double d = std::max(width, height);
    // Points per turn: about one per dot of the rim, a multiple of 256.
    int32_t turnPoints = TruncToInt(std::floor(2 * kPi / std::asin(1 / d) + 256 + 0.5)) / 256 * 256;
    // For d = 100 the sum is 884, cut to 768 points for a rim of about 628 dots. d is at least 1
    // here, which keeps asin defined.
    const double step = 2 * kPi / std::max(turnPoints, 256);
    auto setRounded = [this](double x, double y) {
        scratch->Set(TruncToInt(std::floor(x + 0.5)), TruncToInt(std::floor(y + 0.5)), 1);
    };
    CircleFootprint cached;
    FootprintUse use;
    if (width == height && GetRoundFootprint(width, &cached)) {
        const int dx = TruncToInt(std::floor(cx + 0.5));
        const int dy = TruncToInt(std::floor(cy + 0.5));
        for (int i = 0; i < cached.pointCount; ++i) scratch->Set(cached.points[i].x + dx, cached.points[i].y + dy, 1);
    } else if (width == height) {
        // Half a dot inside the edge, so diameter 10 is traced at radius 4.5 and diameter 1 is a
        // single dot.
        const double r = d / 2 - 0.5;
        for (double t = 0; t < 2 * kPi; t += step) setRounded(std::cos(t) * r + cx, std::sin(t) * r + cy);
    } else {
        // Built upright (round ends at the top and bottom), then turned.
        double r = width / 2;
        double turn = 0.0;
        double half = height / 2 - width / 2;
        if (width > height) {
            r = height / 2;
            turn = kPi / 2;
            half = width / 2 - height / 2;
        }
        // The rounded ends are traced half a dot inside, as the circle is.
        r -= 0.5;
        auto setPolar = [&](double angle, double distance) {
            setRounded(std::cos(angle) * distance + cx, std::sin(angle) * distance + cy);
        };
        for (double t = 0; t < 2 * kPi; t += step) {
            double px = std::cos(t) * r;
            double py = std::sin(t) * r + half;
            // The second half turn moves from +half to -half, which splits the circle into two end
            // caps.
            if (t > kPi) py -= 2 * half;
            double distance = std::sqrt(px * px + py * py);
            if (distance > 0.01) setPolar(std::atan2(py, px) + turn, distance);
        }
        // Steps below one dot leave no gaps. Each pass sets a point and its opposite through the
        // centre, and side runs from -half to half, so both straight sides are covered.
        for (double side = -half; side <= half; side += 0.9) {
            double distance = std::sqrt(r * r + side * side);
            if (distance <= 0.01) continue;
            double angle = std::atan2(side, r) + turn;
            setPolar(angle, distance);
            setPolar(angle + kPi, distance);
        }
    }
    scratch->FillRows();
    // Cut after the rows are filled, so that filling cannot close the hole.
    if (holed) CutHole(holes, holeX, holeY, width, height);
    return FinishScratch();
}
