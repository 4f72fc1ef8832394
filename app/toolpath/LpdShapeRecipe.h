#pragma once
// The two shapes that make the bulk of a copper layer, a round flash's
// circle and a round-capped stroke, by the few numbers that draw them, and
// the path any shape's points give as a job (integer units, cleaned).  The
// element pass draws these shapes through here one at a time, and runs of
// them on worker threads, so that both give the same points.

#include <cstdint>
#include <vector>

#include "app/gerber/GerberShape.h"
#include "app/toolpath/ShapePoint.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

struct LpdShapeRecipe {
    enum class Kind : uint8_t { kCircle, kStroke };
    Kind kind = Kind::kCircle;
    // Circle: the chords of the whole circle; stroke: the chords of each
    // half-circle cap (0 or less: the stroke is its centre line).
    int32_t segments = 0;
    // Arc-source keys: the circle's, or the stroke's start and end caps'
    // (0: on none).
    int32_t startKey = 0;
    int32_t endKey = 0;
    // Circle: the centre (startX, startY); stroke: its two ends.  Dots.
    double startX = 0, startY = 0, endX = 0, endY = 0;
    double radius = 0;
};

// A circle of `radius` dots about (centreX, centreY), its chords within the
// arc tolerance `precision`; no chords (nothing to draw) when the radius is
// too small or too large for them.
LpdShapeRecipe CircleRecipe(double centreX, double centreY, double radius, double precision);
// The stroke of element `e` with caps of `radius` dots.
LpdShapeRecipe StrokeRecipe(const GerberShape& e, double radius, double precision);

// The circles a recipe registers as arc sources, in order: a circle's own;
// a stroke's start and end caps when it has cap chords.
int RecipeArcCount(const LpdShapeRecipe& recipe);
void RecipeArc(const LpdShapeRecipe& recipe, int which, double& radius, double& centreX, double& centreY);

// The recipe's outline in dots, keyed to its arc sources: a circle's
// `segments` points (not closed); a stroke's two caps, closed.
void LpdShapePoints(const LpdShapeRecipe& recipe, std::vector<ShapePoint>& points);

// A point list in integer units (1/25,400 dot), taken last to first when
// `reverse`, repeated points dropped and closed; false (and empty) when a
// point lies beyond the range the units hold.
bool BuildShapePath(bool reverse, int32_t count, const ShapePoint* points, MvVCalcBIB::Path& path);
// BuildShapePath, cleaned as shape insertion cleans; false when the shape is
// dropped (out of range, or fewer than 3 points left).
bool BuildCleanShapePath(bool reverse, int32_t count, const ShapePoint* points, MvVCalcBIB::Path& path);
// The path of a plain job of the points: BuildCleanShapePath, made
// counter-clockwise.
bool BuildPlainShapePath(int32_t count, const ShapePoint* points, MvVCalcBIB::Path& path);
