/*
 * Turns a macro outline's parameter list into a polygon, either as a stamp with its exact contour
 * or as a point list for a shape record. Render and FillShape both take their corners from Vertex,
 * so they work on the same scaled and turned points. Each checks the parameter count before
 * reading the rotation, whose index depends on the vertex count.
 */
#include "app/gerber/ApertureOutline.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/core/TrackedHeap.h"
#include "app/gerber/GerberShape.h"
#include "app/gerber/LayerMirror.h"
#include "app/gerber/ScanlineFill.h"

namespace {

constexpr double kRadiansPerDegree = (1.0 / 180.0) * 3.141592653589793;

}  // namespace

// Corner i lies at parameters 2 + 2i and 3 + 2i, behind the exposure and the vertex count: corner
// 3 is read from 8 and 9.
DotPoint apOutline::Vertex(int i, double radians) const {
    return TurnIntoRaster(Parameter(2 + 2 * i) * dotsPerUnit, Parameter(3 + 2 * i) * dotsPerUnit, radians);
}

apOutline::apOutline(Gerber* owner) : Aperture(owner) {
    shapeType = ApertureShapeType::kOutline;
    kindName = "special Outline";
}

double apOutline::Render(bool radiusOnly) {
    const int count = ParameterCount();
    // Too few values for the corners and the rotation: nothing to stamp.
    auto nothing = [&]() {
        // A radius query must leave renderState as it was.
        if (!radiusOnly) renderState = 2;
        return 0.0;
    };
    if (count < 6) return nothing();
    ApplyExposure(Parameter(0));
    const int32_t vertices = std::clamp(TruncToInt(Parameter(1)), 0, kMaxParameters);
    // The rotation at index 2n + 4 must exist: n = 4 needs 13 values, the corners in 2 to 11 and
    // the rotation in 12.
    if (vertices < 3 || 2 * static_cast<int64_t>(vertices) + 4 >= count) return nothing();
    const double theta = Parameter(2 * vertices + 4) * kRadiansPerDegree;
    // The contour runs through the start point and all n points after it,
    // then back to the start: a last point that does not repeat the start
    // still counts.
    const int corners = vertices + 1;
    std::vector<double> turned(2 * static_cast<size_t>(corners));
    double extent = 0.0;
    for (int i = 0; i < corners; ++i) {
        const DotPoint point = Vertex(i, theta);
        turned[2 * i] = point.x;
        turned[2 * i + 1] = point.y;
        extent = std::max({extent, std::fabs(point.x), std::fabs(point.y)});
    }
    if (radiusOnly) return extent;
    std::vector<DotPoint> outline(static_cast<size_t>(corners));
    for (int i = 0; i < corners; ++i) outline[i] = {turned[2 * i], turned[2 * i + 1]};
    exactShape.SetPolygon(std::move(outline));
    if (!FootprintNeeded()) return 0.0;
    // The stamp is centred on the origin, so its side is twice the farthest coordinate: an extent
    // of 10.2 gives 21 dots.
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
    const double t = Parameter(2 * vertices + 4) * kRadiansPerDegree;
    // Room for n + 1 points and a closing copy of the first, so n = 4 takes 12 doubles. The block
    // is handed to the record and not freed here.
    auto* points = static_cast<double*>(TrackedAlloc(static_cast<int>(sizeof(double) * 2 * (vertices + 2))));
    if (!points) return;
    double largestX = 0.0;
    double largestY = 0.0;
    for (int i = 0; i <= vertices; ++i) {
        const DotPoint point = Vertex(i, t);
        points[2 * i] = point.x;
        points[2 * i + 1] = point.y;
        largestX = std::max(largestX, std::fabs(point.x));
        largestY = std::max(largestY, std::fabs(point.y));
    }
    points[2 * (vertices + 1)] = points[0];
    points[2 * (vertices + 1) + 1] = points[1];
    // The sizes are symmetric about the origin: corners with x from 2 to 10 give a width of 20,
    // not 8.
    record->width = 2 * largestX;
    record->height = 2 * largestY;
    record->outlinePoints = points;
    // The closing copy is stored but not counted.
    record->outlinePointCount = vertices + 1;
}
