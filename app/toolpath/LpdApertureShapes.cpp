// The aperture shapes of the LPD step: each element's aperture as an
// outline in dots (circular parts as chords within the arc tolerance), its
// points keyed to the arc sources they lie on, handed to shape insertion.
// Every outline but the ring's is handed over with a negative signed area,
// as generated or by reversed insertion.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/gerber/Aperture.h"
#include "app/toolpath/ArcSource.h"
#include "app/toolpath/LpdStep.h"
#include "app/toolpath/PathDirection.h"

using namespace MvVCalcBIB;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kUnitsPerDot = 25400.0;

int32_t Segments(int32_t maximum, double radius, double tolerance) {
    return ArcSegmentCount(maximum, ArcRadius(radius), ChordTolerance(tolerance));
}

}  // namespace

double LpdStep::ArcPrecision() const {
    return ArcTolerance.load(std::memory_order_relaxed);
}

// Returns the key that points carry to name their arc, or 0 for none: without a registry, when the
// store fails, or for a radius below 1.1 times the precision (0.011 at 0.01). Mind the argument
// order, centreY before centreX.
int32_t LpdStep::RegisterArcSource(double radius, double centreY, double centreX) {
    Tarray* registry = layer_.SourceList;
    const double precision = ArcPrecision();
    if (!registry || radius < 1.1 * precision) return 0;
    const ArcSourceRecord record{centreX, centreY, radius, precision};
    // The lock covers counting and storing together; two threads that counted at the same time
    // would otherwise take the same key.
    registry->Lock();
    const int32_t key = registry->Count() + 1;
    const bool stored = registry->Put(&record, static_cast<uint64_t>(key)) != 0;
    registry->Unlock();
    return stored ? key : 0;
}

void LpdStep::AddCircleShape(uint8_t clear, double radius, double centreY, double centreX) {
    LpdShapeRecipe circle = CircleRecipe(centreX, centreY, radius, ArcPrecision());
    if (circle.segments <= 0) return;
    RegisterRecipeArcs(circle);
    AddRecipeShape(clear, circle);
}

void LpdStep::RegisterRecipeArcs(LpdShapeRecipe& recipe) {
    for (int which = 0; which < RecipeArcCount(recipe); ++which) {
        double radius = 0, centreX = 0, centreY = 0;
        RecipeArc(recipe, which, radius, centreX, centreY);
        (which == 0 ? recipe.startKey : recipe.endKey) = RegisterArcSource(radius, centreY, centreX);
    }
}

void LpdStep::AddRoundFlash(const GerberShape& element) {
    double radius = element.width / 2;
    double x = element.a;
    double y = element.b;
    const bool macroCircle = element.shapeType == ApertureShapeType::kMacroCircle;
    if (macroCircle) {
        x += element.offsetX;
        y += element.offsetY;
        // With width grown by the tool beforehand, a 20-dot circle and a tool of 4 give radius 12;
        // less 4 is 8, the circle's own 10 less half the tool. Dark copper grows by that half and
        // a clear hole shrinks by it.
        if (element.clear) radius -= layer_.ToolWidth;
        if (radius <= 1e-6) return;
    }
    AddCircleShape(element.clear, radius, y, x);
    if (macroCircle && element.clear && !flashParts_) MergeLpdGroup(element.dark == 0);
}

// Builds one job of two closed paths, the outer circle and the hole, instead of going through
// shape insertion. The job is appended only at the end, so a circle refused for its coordinates
// drops the whole ring.
void LpdStep::AddRingFlash(const GerberShape& element) {
    const double x = element.a;
    const double y = element.b;
    double outer = element.width / 2;
    if (element.clear) outer -= layer_.ToolWidth;
    const double inner = element.inner1 / 2 - layer_.ToolWidth / 2;
    if (!(outer > 1e-6)) return;
    LpdJob job;
    auto circle = [&](double r, bool hole) {
        int32_t n = Segments(499, r, ArcPrecision());
        if (n < 3) n = 3;
        const int32_t key = RegisterArcSource(r, y, x);
        Path path;
        path.reserve(static_cast<size_t>(n) + 1);
        for (int32_t k = 0; k < n; ++k) {
            const double t = k * 2 * kPi / n;
            const double px = x + r * std::sin(t);
            const double py = y + r * std::cos(t);
            // Checked before the casts, as a double beyond the range of int32_t has no defined
            // conversion; at 25,400 units a dot that range ends near 84,546 dots.
            if (!(std::fabs(px) < kMaxCoordinateDots && std::fabs(py) < kMaxCoordinateDots)) return false;
            path.emplace_back(static_cast<int32_t>(std::floor(px * kUnitsPerDot + 0.5)),
                              static_cast<int32_t>(std::floor(py * kUnitsPerDot + 0.5)), 0, key);
        }
        if (path.back() != path.front()) path.push_back(path.front());
        // The outer circle is left with PathOrientation true and the hole with false, so the two
        // run in opposite directions.
        if (PathOrientation(path) == hole) ReversePath(path);
        job.paths.push_back(std::move(path));
        return true;
    };
    if (!circle(outer, false)) return;
    // A hole closed by the tool is left out, which makes a solid disc.
    if (inner > 1e-6 && inner < outer && !circle(inner, true)) return;
    AppendJob(std::move(job));
}

void LpdStep::AddObroundFlashHorizontal(const GerberShape& element) {
    AddObroundFlash(element, true);
}

void LpdStep::AddObroundFlashVertical(const GerberShape& element) {
    AddObroundFlash(element, false);
}

// The stadium of an obround flash: two half circles of the short side's
// radius joined by straight sides, the caps at the ends of the long side.
void LpdStep::AddObroundFlash(const GerberShape& element, bool horizontal) {
    double r = (horizontal ? element.height : element.width) / 2;
    if (element.clear) r -= layer_.ToolWidth;
    if (!(r > 0)) return;
    // How far each cap centre lies from the flash position, negative for a vertical flash: width
    // 10 and height 30 give c = -10, so the caps are centred at b + 10 and d - 10 with r = 5.
    const double c = (element.width - element.height) / 2;
    const int32_t n = Segments(499, r, ArcPrecision()) / 2;
    const double step = n > 0 ? kPi / n : 0;
    std::vector<ShapePoint> points;
    points.reserve(2 * static_cast<size_t>(n) + 3);
    auto cap = [&](double px, double py, double from) {
        const int32_t key = RegisterArcSource(r, py, px);
        double t = from;
        // Angles run from +y towards +x, so each cap is half a turn clockwise. The horizontal left
        // cap goes from bottom to top and the right one from top to bottom; the straight sides
        // arise between the last point of one cap and the first of the next.
        for (int32_t k = 0; k <= n; ++k, t += step) points.push_back({px + r * std::sin(t), py + r * std::cos(t), key});
    };
    if (horizontal) {
        cap(element.a - c, element.b, kPi);
        cap(element.c + c, element.d, 0);
    } else {
        cap(element.a, element.b - c, 3 * kPi / 2);
        cap(element.c, element.d + c, kPi / 2);
    }
    points.push_back(points.front());
    AddShapePolygon(element.clear, false, 0, false, static_cast<int32_t>(points.size()), points.data());
}

void LpdStep::AddLineStroke(const GerberShape& element) {
    double r = std::min(element.width, element.height) / 2;
    if (element.clear) r -= layer_.ToolWidth;
    if (!(r > 0)) return;
    LpdShapeRecipe stroke = StrokeRecipe(element, r, ArcPrecision());
    RegisterRecipeArcs(stroke);
    AddRecipeShape(element.clear, stroke);
}

void LpdStep::AddArcStroke(uint8_t clear, double cx, double cy, double ex, double ey, double sx, double sy,
                           double width) {
    const double radius = std::hypot(sx - cx, sy - cy);
    double a0 = 0;
    double a1 = 2 * kPi;
    // Equal start and end mean a full circle. Otherwise the arc runs counter-clockwise, with a
    // turn added when needed: from 350 to 10 degrees, a1 becomes 370 and the sweep 20.
    if (sx != ex || sy != ey) {
        a0 = std::atan2(sy - cy, sx - cx);
        a1 = std::atan2(ey - cy, ex - cx);
        if (a0 < 0) a0 += 2 * kPi;
        if (a1 < 0) a1 += 2 * kPi;
        if (a1 <= a0) a1 += 2 * kPi;
    }
    const double h = width / 2;
    const double outer = radius + h;
    const double inner = radius - h;
    const double precision = ArcPrecision();
    const int32_t arcSteps = Segments(1000, radius + h, precision);
    const double dt = arcSteps > 0 ? (a1 - a0) / arcSteps : 0;
    const int32_t capSteps = Segments(499, h, precision) / 2;
    const double capStep = capSteps > 0 ? kPi / capSteps : 0;
    const double startX = cx + radius * std::cos(a0), startY = cy + radius * std::sin(a0);
    const double endX = cx + radius * std::cos(a1), endY = cy + radius * std::sin(a1);
    std::vector<ShapePoint> points;
    points.reserve(2 * static_cast<size_t>(arcSteps + capSteps) + 4);
    auto walk = [&](double px, double py, double r, double from, double step, int32_t steps, int32_t key) {
        for (int32_t k = 0; k <= steps; ++k) {
            const double t = from + k * step;
            points.push_back({px + r * std::cos(t), py + r * std::sin(t), key});
        }
    };
    // One clockwise loop: the outer edge from the end back to the start, round the start cap, the
    // inner edge forward to the end, round the end cap to the first point. The order and the signs
    // of the steps belong together; turning one part round would make the outline cross itself.
    walk(cx, cy, outer, a1, -dt, arcSteps, RegisterArcSource(outer, cy, cx));
    walk(startX, startY, h, a0, -capStep, capSteps, RegisterArcSource(h, startY, startX));
    walk(cx, cy, inner, a0, dt, arcSteps, RegisterArcSource(inner, cy, cx));
    walk(endX, endY, h, a1 - kPi, -capStep, capSteps, RegisterArcSource(h, endY, endX));
    if (points.size() < 2) return;
    // A clear stroke goes through the negative-layer insertion, which narrows
    // it by about the tool diameter on either kind of layer.
    if (clear) {
        AddShapePolygonNegative(0, false, 0, false, static_cast<int32_t>(points.size()), points.data());
    } else {
        AddShapePolygon(0, false, 0, false, static_cast<int32_t>(points.size()), points.data());
    }
}

void LpdStep::AddRegularPolygonFlash(const GerberShape& element) {
    const int32_t n = std::min(element.vertices, 100);
    if (n < 3) return;
    // The radius field serves as a diameter here, raised to at least 1 dot and halved below.
    const double d = element.radius < 1 ? 1.0 : element.radius;
    const double x = element.a + (element.shapeType == ApertureShapeType::kMacroPolygon ? element.offsetX : 0);
    const double y = element.b + (element.shapeType == ApertureShapeType::kMacroPolygon ? element.offsetY : 0);
    std::vector<ShapePoint> points(static_cast<size_t>(n) + 1);
    for (int32_t k = 0; k < n; ++k) {
        // rotation is taken as radians here, while AddThermalFlash and AddMoireFlash convert
        // theirs from degrees.
        const double t = k * 2 * kPi / n - element.rotation;
        points[static_cast<size_t>(k)] = {x + d / 2 * std::cos(t), y + d / 2 * std::sin(t), 0};
    }
    points[static_cast<size_t>(n)] = points[0];
    AddShapePolygon(element.clear, false, 1, PointListHasPositiveArea(points.data(), n), n + 1, points.data());
}

// Adds no offset itself: AddRegularPolygonFlash does when shapeType is kMacroPolygon.
void LpdStep::AddOffsetPolygonFlash(const GerberShape& element) {
    AddRegularPolygonFlash(element);
}

void LpdStep::AddOutlineFlash(const GerberShape& element) {
    if (!element.outlinePoints || element.outlinePointCount <= 0) return;
    // Every point of the outline is used: a shortened outline would close
    // with a chord across the copper.
    const int32_t count = element.outlinePointCount;
    std::vector<ShapePoint> points(static_cast<size_t>(count) + 1);
    for (int32_t k = 0; k < count; ++k) {
        // outlinePoints holds x, y pairs relative to the flash position, so point k sits at 2k and
        // 2k + 1; the extra slot at the end repeats the first point to close the ring.
        points[static_cast<size_t>(k)] = {element.a + element.outlinePoints[2 * k],
                                          element.b + element.outlinePoints[2 * k + 1], 0};
    }
    points[static_cast<size_t>(count)] = points[0];
    AddShapePolygon(element.clear, false, 1, PointListHasPositiveArea(points.data(), count + 1), count + 1,
                    points.data());
    if (element.clear && !flashParts_) MergeLpdGroup(element.dark == 0);
}

void LpdStep::AddThermalFlash(const GerberShape& element) {
    const double cx = element.a + element.offsetX;
    const double cy = element.b + element.offsetY;
    const double size = element.radius;
    const double ringWidth = element.inner2;
    const double tool = layer_.ToolWidth;
    // size is the ring's outer diameter. Size 100, ring width 20 and a tool of 4 give middle 40
    // and band 24, so copper from 28 to 52: the bare ring from 30 to 50 with half the tool on each
    // side.
    const double middle = (size - ringWidth) / 2;
    const double band = ringWidth + tool;
    if (band < 0.00001) return;
    // The added 45 degrees put the sector centres between the gaps, which lie on the axes when
    // rotation is 0.
    const double rotation = -element.rotation * kPi / 180 + kPi / 4;
    const double outer = middle + band / 2;
    const double inner = middle - band / 2;
    // The gap of the widened copper is the thermal's own gap narrowed by
    // the tool; a gap the tool closes leaves a whole ring.
    const double gap = std::max(element.cornerX[0] - tool, 0.0);
    if (inner < 1e-6 || outer < 1e-6 || 2 * outer <= gap || 2 * inner <= gap) return;
    // Straight gap edges take a larger angle off the smaller radius: for a gap of 6, radius 52
    // leaves 41.7 degrees to each side of the centre and radius 28 leaves 38.8.
    const double outerHalf = (kPi / 2 - 2 * std::asin(gap / (2 * outer))) / 2;
    const double innerHalf = (kPi / 2 - 2 * std::asin(gap / (2 * inner))) / 2;
    for (int k = 0; k < 4; ++k) {
        const double c = k * kPi / 2 + rotation;
        AddRingSector(0, cx, cy, c - outerHalf, c + outerHalf, c - innerHalf, c + innerHalf, outer, inner);
    }
}

// Goes along the outer arc and back along the inner one, each with its own step count, so the list
// is a counter-clockwise loop. That is why insertion gets a fixed true where AddOutlineFlash
// passes PointListHasPositiveArea.
void LpdStep::AddRingSector(uint8_t clear, double cx, double cy, double outerFrom, double outerTo, double innerFrom,
                            double innerTo, double outerRadius, double innerRadius) {
    const double precision = ArcPrecision();
    const int32_t outerSteps = Segments(1000, outerRadius, precision);
    const int32_t innerSteps = Segments(1000, innerRadius, precision);
    const double outerStep = outerSteps > 0 ? (outerTo - outerFrom) / outerSteps : 0;
    const double innerStep = innerSteps > 0 ? (innerTo - innerFrom) / innerSteps : 0;
    std::vector<ShapePoint> points;
    points.reserve(static_cast<size_t>(outerSteps + innerSteps) + 2);
    int32_t key = RegisterArcSource(outerRadius, cy, cx);
    for (int32_t k = 0; k <= outerSteps; ++k) {
        const double t = outerFrom + k * outerStep;
        points.push_back({cx + outerRadius * std::cos(t), cy + outerRadius * std::sin(t), key});
    }
    key = RegisterArcSource(innerRadius, cy, cx);
    for (int32_t k = 0; k <= innerSteps; ++k) {
        const double t = innerTo - k * innerStep;
        points.push_back({cx + innerRadius * std::cos(t), cy + innerRadius * std::sin(t), key});
    }
    if (points.size() < 2) return;
    AddShapePolygon(clear, false, 0, true, static_cast<int32_t>(points.size()), points.data());
}

void LpdStep::AddMoireFlash(const GerberShape& element) {
    const double cx = element.a + element.offsetX;
    const double cy = element.b + element.offsetY;
    const double thickness = element.inner1;
    const double gap = element.inner2;
    const double tool = layer_.ToolWidth;
    // Radius of the outer ring's centre line, the radius field being a diameter: radius 100,
    // thickness 10 and gap 5 give 45, then 30, 15 and 0; the next would be negative and ends the
    // loop.
    double rho = (element.radius - thickness) / 2;
    // Rings that would not shrink stop after the first; the count is bounded
    // whatever the file says.
    const int32_t rings = std::min(element.vertices, kMaxMoireRings);
    for (int32_t i = 0; i < rings; ++i) {
        AddArcStroke(0, cx, cy, cx + rho, cy, cx + rho, cy, thickness + tool);
        if (!(thickness + gap > 0)) break;
        rho -= thickness + gap;
        if (rho < 0) break;
    }
    // The cross hair: two bars of length cornerY[0] and thickness cornerX[0], each side moved out
    // by half the tool, the second a quarter turn from the first.
    const double halfLength = (element.cornerY[0] + tool) / 2;
    const double halfThickness = (element.cornerX[0] + tool) / 2;
    for (int j = 0; j < 2; ++j) {
        const double a = element.rotation * kPi / 180 + j * kPi / 2;
        const double corners[4][2] = {{-halfLength, -halfThickness},
                                      {halfLength, -halfThickness},
                                      {halfLength, halfThickness},
                                      {-halfLength, halfThickness}};
        ShapePoint points[5];
        for (int k = 0; k < 4; ++k) {
            double u = corners[k][0], v = corners[k][1];
            if (a != 0) {
                // Turns clockwise by a: at 90 degrees (1, 0) becomes (0, -1). The new u waits in
                // turnedU because v still needs the old one.
                const double turnedU = u * std::cos(a) + v * std::sin(a);
                v = v * std::cos(a) - u * std::sin(a);
                u = turnedU;
            }
            points[k] = {cx + u, cy + v, 0};
        }
        points[4] = points[0];
        AddShapePolygon(0, false, 0, true, 5, points);
    }
}
