/*
 * Turns the few numbers of a circle or stroke into outline points in dots, and point lists into
 * closed integer paths. The chord count is fixed when the recipe is made, so drawing it later
 * depends on the recipe alone. The path builders stack up: BuildShapePath rounds and closes,
 * BuildCleanShapePath adds cleaning, and BuildPlainShapePath adds the winding a plain job needs.
 */
#include "app/toolpath/LpdShapeRecipe.h"

#include <cmath>
#include <numbers>

#include "app/core/DebugLog.h"
#include "app/geometry/VectorLayerHelpers.h"
#include "app/toolpath/LpdStep.h"
#include "app/toolpath/PathDirection.h"

using namespace MvVCalcBIB;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kUnitsPerDot = 25400.0;
// Cleaning distance of positive-layer shapes, units.
constexpr double kCleanDistance = 990.6;

int32_t Segments(double radius, double precision) {
    return ArcSegmentCount(499, ArcRadius(radius), ChordTolerance(precision));
}

void CirclePoints(const LpdShapeRecipe& circle, std::vector<ShapePoint>& points) {
    const int32_t n = circle.segments;
    points.resize(n > 0 ? static_cast<size_t>(n) : 0);
    for (int32_t k = 0; k < n; ++k) {
        // Sine on X and cosine on Y start the circle at its +Y point and run clockwise with Y up:
        // for n = 4 and radius 1 about the origin, (0, 1), (1, 0), (0, -1), (-1, 0).
        const double t = k * 2 * kPi / n;
        points[static_cast<size_t>(k)] = {circle.startX + circle.radius * std::sin(t),
                                          circle.startY + circle.radius * std::cos(t), circle.startKey};
    }
}

void StrokePoints(const LpdShapeRecipe& stroke, std::vector<ShapePoint>& points) {
    points.clear();
    const int32_t n = stroke.segments;
    if (n <= 0) {
        // Without chords the outline goes out along the centre line and back, with no arc keys.
        points = {{stroke.startX, stroke.startY, 0}, {stroke.endX, stroke.endY, 0}, {stroke.startX, stroke.startY, 0}};
        return;
    }
    const double a = std::atan2(stroke.endY - stroke.startY, stroke.endX - stroke.startX);
    const double step = kPi / n;
    const double r = stroke.radius;
    // Each cap has n + 1 points, and one more closes the outline: 19 for n = 8.
    points.reserve(2 * static_cast<size_t>(n) + 3);
    auto cap = [&](double px, double py, double from, int32_t key) {
        double t = from;
        for (int32_t k = 0; k <= n; ++k, t += step) points.push_back({px + r * std::sin(t), py + r * std::cos(t), key});
    };
    // For a stroke pointing along +X, a is 0: this cap runs from the bottom round the left to the
    // top, and the end cap from the top round the right to the bottom. The straight sides are the
    // gaps between the caps.
    cap(stroke.startX, stroke.startY, kPi - a, stroke.startKey);
    cap(stroke.endX, stroke.endY, -a, stroke.endKey);
    points.push_back(points.front());
}

}  // namespace

LpdShapeRecipe CircleRecipe(double centreX, double centreY, double radius, double precision) {
    LpdShapeRecipe circle;
    circle.segments = Segments(radius, precision);
    circle.startX = centreX;
    circle.startY = centreY;
    circle.radius = radius;
    return circle;
}

LpdShapeRecipe StrokeRecipe(const GerberShape& e, double radius, double precision) {
    LpdShapeRecipe stroke;
    stroke.kind = LpdShapeRecipe::Kind::kStroke;
    // Half the chords of a full circle, rounded down: 33 gives 16 per cap, while 1 gives 0 and so
    // a bare centre line.
    stroke.segments = Segments(radius, precision) / 2;
    stroke.startX = e.a;
    stroke.startY = e.b;
    stroke.endX = e.c;
    stroke.endY = e.d;
    stroke.radius = radius;
    return stroke;
}

int RecipeArcCount(const LpdShapeRecipe& recipe) {
    if (recipe.kind == LpdShapeRecipe::Kind::kCircle) return 1;
    return recipe.segments > 0 ? 2 : 0;
}

// A circle has just arc 0; its end fields are not set, so another index would give a wrong centre.
void RecipeArc(const LpdShapeRecipe& recipe, int which, double& radius, double& centreX, double& centreY) {
    radius = recipe.radius;
    centreX = which == 0 ? recipe.startX : recipe.endX;
    centreY = which == 0 ? recipe.startY : recipe.endY;
}

void LpdShapePoints(const LpdShapeRecipe& recipe, std::vector<ShapePoint>& points) {
    if (recipe.kind == LpdShapeRecipe::Kind::kCircle)
        CirclePoints(recipe, points);
    else
        StrokePoints(recipe, points);
}

bool BuildShapePath(bool reverse, int32_t count, const ShapePoint* points, Path& path) {
    path.clear();
    path.reserve(static_cast<size_t>(count) + 1);
    for (int32_t k = 0; k < count; ++k) {
        const ShapePoint& p = points[reverse ? count - 1 - k : k];
        // Coordinates the integer units cannot hold end the shape here,
        // before any conversion overflows.
        if (!(std::fabs(p.x) < LpdStep::kMaxCoordinateDots && std::fabs(p.y) < LpdStep::kMaxCoordinateDots)) {
            // NaN coordinates end up here too, because their comparisons are false and the test is
            // negated.
            DebugPrintf("LPD: shape point (%g, %g) outside the coordinate range, shape dropped\n", p.x, p.y);
            path.clear();
            return false;
        }
        // Rounds to the nearest unit, halves upwards: 0.0001 dot is 2.54 units and becomes 3,
        // while -2.5 units becomes -2.
        IntPoint q(static_cast<int32_t>(std::floor(p.x * kUnitsPerDot + 0.5)),
                   static_cast<int32_t>(std::floor(p.y * kUnitsPerDot + 0.5)), 0, p.key);
        if (path.empty() || path.back() != q) path.push_back(q);
    }
    // A shape that shrinks to one point is already closed and still returns true; the size test in
    // BuildCleanShapePath drops it.
    if (!path.empty() && path.back() != path.front()) path.push_back(path.front());
    return !path.empty();
}

bool BuildCleanShapePath(bool reverse, int32_t count, const ShapePoint* points, Path& path) {
    if (!BuildShapePath(reverse, count, points, path)) return false;
    // The distance is 0.039 dot. Cleaning can remove points, so the size is tested afterwards.
    CleanPolygonInPlace(path, kCleanDistance);
    return path.size() >= 3;
}

bool BuildPlainShapePath(int32_t count, const ShapePoint* points, Path& path) {
    if (!BuildCleanShapePath(false, count, points, path)) return false;
    // A plain job is used as it stands, so its outer ring must have positive area. The circle and
    // stroke outlines above are drawn clockwise and get turned round here, after cleaning has
    // settled the points.
    if (!PathOrientation(path)) ReversePath(path);
    return true;
}
