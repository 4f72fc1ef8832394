#include "app/gerber/ApertureOutline.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/gerber/GerberShape.h"
#include "app/gerber/ScanlineFill.h"

namespace {

constexpr double kRadiansPerDegree = (1.0 / 180.0) * 3.141592653589793;

}  // namespace

apOutline::apOutline(Gerber* owner) : Aperture(owner) {
    shapeType = kShapeOutline;
    kindName = "special Outline";
}

double apOutline::Render(bool radiusOnly) {
    const int count = ParameterCount();
    // Too few values for the corners and the rotation: nothing to stamp.
    auto nothing = [&]() {
        if (!radiusOnly) renderState = 2;
        return 0.0;
    };
    if (count < 6) return nothing();
    ApplyExposure(Parameter(0));
    const int32_t vertices = std::clamp(TruncToInt(Parameter(1)), 0, kMaxParameters);
    if (vertices < 3 || 2 * static_cast<int64_t>(vertices) + 4 >= count) return nothing();
    const double s = dotsPerUnit;
    const double theta = Parameter(2 * vertices + 4) * kRadiansPerDegree;
    const bool oneMirror = (mirrorX != 0) != (mirrorY != 0);
    // The contour runs through the start point and all n points after it,
    // then back to the start: a last point that does not repeat the start
    // still counts.
    const int corners = vertices + 1;
    std::vector<double> turned(2 * static_cast<size_t>(corners));
    double extent = 0.0;
    for (int i = 0; i < corners; ++i) {
        double x = Parameter(2 + 2 * i) * s;
        double y = Parameter(3 + 2 * i) * s;
        double turnedX = x * std::cos(theta) - y * std::sin(theta);
        double turnedY = -(x * std::sin(theta) + y * std::cos(theta));
        if (oneMirror) turnedY = -turnedY;
        turned[2 * i] = turnedX;
        turned[2 * i + 1] = turnedY;
        extent = std::max({extent, std::fabs(turnedX), std::fabs(turnedY)});
    }
    if (radiusOnly) return extent;
    std::vector<DotPoint> outline(static_cast<size_t>(corners));
    for (int i = 0; i < corners; ++i) outline[i] = {turned[2 * i], turned[2 * i + 1]};
    exactShape.SetPolygon(std::move(outline));
    if (!FootprintNeeded()) return 0.0;
    if (!StartScratch(std::ceil(2 * extent))) return 0.0;
    std::vector<PolygonPoint> points(static_cast<size_t>(corners));
    const double half = scratch->half;
    for (int i = 0; i < corners; ++i) {
        points[i] = {TruncToInt(std::floor(turned[2 * i] + half + 0.5 + 0.5)),
                     TruncToInt(std::floor(turned[2 * i + 1] + half + 0.5 + 0.5))};
    }
    FillPolygon(scratch->data.data(), scratch->side, scratch->side, scratch->side, points.data(), corners, false, 1);
    // Growth is not drawn here: the rasteriser strokes outlines afterwards.
    return FinishScratch();
}

void apOutline::FillShape(GerberShape* record) const {
    const int count = ParameterCount();
    if (count <= 5) return;
    int32_t vertices = TruncToInt(Parameter(1));
    if (vertices < 0 || 2 * static_cast<int64_t>(vertices) + 4 >= count) return;
    const double s = dotsPerUnit;
    const double t = Parameter(2 * vertices + 4) * kRadiansPerDegree;
    const bool oneMirror = (mirrorX != 0) != (mirrorY != 0);
    auto* points = static_cast<double*>(TrackedAlloc(static_cast<int>(sizeof(double) * 2 * (vertices + 2))));
    if (!points) return;
    double largestX = 0.0;
    double largestY = 0.0;
    for (int i = 0; i <= vertices; ++i) {
        double x = Parameter(2 + 2 * i) * s;
        double y = Parameter(3 + 2 * i) * s;
        double turnedX = x * std::cos(t) - y * std::sin(t);
        double turnedY = -(y * std::cos(t) + x * std::sin(t));
        if (oneMirror) turnedY = -turnedY;
        points[2 * i] = turnedX;
        points[2 * i + 1] = turnedY;
        largestX = std::max(largestX, std::fabs(turnedX));
        largestY = std::max(largestY, std::fabs(turnedY));
    }
    points[2 * (vertices + 1)] = points[0];
    points[2 * (vertices + 1) + 1] = points[1];
    record->width = 2 * largestX;
    record->height = 2 * largestY;
    record->outlinePoints = points;
    record->outlinePointCount = vertices + 1;
}
