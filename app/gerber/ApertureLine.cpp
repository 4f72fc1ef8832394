/*
 * Turns the parameters of three kinds of rectangle primitive into four raster corners and draws
 * from those. The constructors store the subKind that Corners reads to pick the parameter layout.
 * Render takes the grown corners and yields a radius, an exact polygon or a filled scratch
 * footprint; FillShape takes the ungrown ones for a shape record.
 */
#include "app/gerber/ApertureLine.h"

#include <algorithm>
#include <cmath>

#include "app/gerber/GerberShape.h"
#include "app/gerber/LayerMirror.h"

namespace {

constexpr double kRadiansPerDegree = (1.0 / 180.0) * 3.141592653589793;

}  // namespace

ap_base_Line::ap_base_Line(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kLine;
}

apLineVector::apLineVector(Gerber* owner) : ap_base_Line(owner) {
    subKind = kVectorMode;
    kindName = "special Line Vector";
}

apLineCenter::apLineCenter(Gerber* owner) : ap_base_Line(owner) {
    subKind = kCenterMode;
    kindName = "special Line Center";
}

apLineLowwerLeft::apLineLowwerLeft(Gerber* owner) : ap_base_Line(owner) {
    subKind = kLowerLeftMode;
    kindName = "special Line Lowwer Left";
}

bool ap_base_Line::Corners(double grow, double cornerX[4], double cornerY[4]) const {
    if (ParameterCount() < 6) return false;
    const double s = dotsPerUnit;
    auto turn = [](double x, double y, double t, double* outX, double* outY) {
        const DotPoint p = TurnIntoRaster(x, y, t);
        *outX = p.x;
        *outY = p.y;
    };
    double width = 0.0;
    double height = 0.0;
    double centreX = 0.0;
    double centreY = 0.0;
    double angle = 0.0;
    if (subKind == kVectorMode) {
        // The line's length becomes the width and parameter 1 the height: ends (0, 0) and (3, 4)
        // with s = 1 give a width of 5.
        double x1 = Parameter(2) * s;
        double y1 = Parameter(3) * s;
        double x2 = Parameter(4) * s;
        double y2 = Parameter(5) * s;
        width = std::hypot(x1 - x2, y1 - y2);
        height = Parameter(1) * s;
        double t = Parameter(6) * kRadiansPerDegree;
        double startX, startY, endX, endY;
        turn(x1, y1, t, &startX, &startY);
        turn(x2, y2, t, &endX, &endY);
        centreX = (startX + endX) / 2;
        centreY = (startY + endY) / 2;
        // Both ends are already turned, so the angle between them includes parameter 6; adding t
        // here would turn the rectangle twice. It is negated because the corners pass through turn
        // once more below.
        angle = -std::atan2(startY - endY, startX - endX);
    } else {
        width = Parameter(1) * s;
        height = Parameter(2) * s;
        angle = Parameter(5) * kRadiansPerDegree;
        double x = Parameter(3) * s;
        double y = Parameter(4) * s;
        if (subKind == kLowerLeftMode) {
            // Moves from the corner to the centre before turning, while the sides still lie along
            // the axes: corner (1, 2) with sides 4 and 2 gives (3, 3).
            x += width / 2;
            y += height / 2;
        }
        turn(x, y, angle, &centreX, &centreY);
    }
    width += grow;
    height += grow;
    // Tested before the sides are raised to 1, or a side shrunk away by negative growth would come
    // back as one dot. NaN fails this form of the test too.
    if (!(width > 0 && height > 0)) return false;
    width = std::max(width, 1.0);
    height = std::max(height, 1.0);
    // The corners go round the rectangle in order, so each one and the next bound an edge, as the
    // outline loop in Render needs.
    const double cornersX[4] = {-width / 2, width / 2, width / 2, -width / 2};
    const double cornersY[4] = {-height / 2, -height / 2, height / 2, height / 2};
    for (int i = 0; i < 4; ++i) {
        turn(cornersX[i], cornersY[i], angle, &cornerX[i], &cornerY[i]);
        cornerX[i] += centreX;
        cornerY[i] += centreY;
    }
    return true;
}

double ap_base_Line::Render(bool radiusOnly) {
    if (ParameterCount() < 6) return 0.0;
    // Runs for a radius query too, and before DrawnClear picks the sign of the growth.
    ApplyExposure(Parameter(0));
    double cornerX[4];
    double cornerY[4];
    if (!Corners(DrawnClear() ? -growth : growth, cornerX, cornerY)) return 0.0;
    double extent = 0.0;
    for (int i = 0; i < 4; ++i) extent = std::max({extent, std::fabs(cornerX[i]), std::fabs(cornerY[i])});
    if (radiusOnly) return extent;
    exactShape.SetPolygon(
        {{cornerX[0], cornerY[0]}, {cornerX[1], cornerY[1]}, {cornerX[2], cornerY[2]}, {cornerX[3], cornerY[3]}});
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(std::ceil(2 * extent))) return 0.0;
    for (int i = 0; i < 4; ++i) {
        int j = (i + 1) % 4;
        scratch->DrawLine(TruncToInt(cornerX[i]), TruncToInt(cornerY[i]), TruncToInt(cornerX[j]),
                          TruncToInt(cornerY[j]), 1);
    }
    scratch->FillRows();
    return FinishScratch();
}

void ap_base_Line::FillShape(GerberShape* record) const {
    double cornerX[4];
    double cornerY[4];
    if (!Corners(0.0, cornerX, cornerY)) return;
    for (int i = 0; i < 4; ++i) {
        record->cornerX[i] = cornerX[i];
        record->cornerY[i] = cornerY[i];
    }
    record->width = *std::max_element(cornerX, cornerX + 4) - *std::min_element(cornerX, cornerX + 4);
    record->height = *std::max_element(cornerY, cornerY + 4) - *std::min_element(cornerY, cornerY + 4);
}
