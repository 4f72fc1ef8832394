#pragma once
// Polygon geometry of the symbol outlines: closed polygons of the clipping
// engine's points at one millionth of an inch (not the tool paths' scale;
// the two never meet in one clipping run), built from lengths in inches in
// the symbol's frame (origin at its centre, y up), and written as outline
// primitives of an aperture macro.  A polygon never repeats its first
// vertex.  Counter-clockwise means a positive signed area.
//
// A point whose scaled coordinate is not finite or does not fit 32 bits is
// never made: MakeOutlinePoint gives nothing, and an outline that needs such
// a point comes back empty, as for any input it refuses.

#include <cstdint>
#include <optional>

#include "app/core/TextBuffer.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

using MvVCalcBIB::IntPoint;
using MvVCalcBIB::Path;
using MvVCalcBIB::Paths;

constexpr double kOutlineUnitsPerInch = 1000000.0;

// floor(v × 1,000,000 + 0.5) for x and y, tags 0 and -1; nothing when either
// is not finite or leaves the 32-bit range.
std::optional<IntPoint> MakeOutlinePoint(double x, double y);
// False, appending nothing, when the point cannot be made.
bool AppendOutlinePoint(Path& path, double x, double y);

// Circles start at (d/2, 0) and run counter-clockwise; empty unless d > 0
// and at least 8 vertices.
Path CircleOutline(double diameter, int vertices);
// Counter-clockwise from the top right corner.
Path RectangleOutline(double width, double height);
// The corners of the code rounded by quarter circles of 8 steps, visited
// clockwise from the top right; a radius that does not fit gives the plain
// rectangle.
Path RoundedRectangleOutline(double width, double height, double radius, int cornerCode);
// Two straight sides and two half circles of `steps` steps (a circle of
// 2·steps vertices for equal sides), counter-clockwise.
Path OvalOutline(double width, double height, int steps);

// Clockwise by the angle in degrees: x' = x cos + y sin, y' = y cos - x sin.
void RotatePointClockwise(double x, double y, double angle, double& outX, double& outY);

// Appends the arc about (cx, cy) with radii rx, ry from `start` over `sweep`
// (radians, positive counter-clockwise), both ends included, in steps whose
// chord lies at most 0.00001 inch inside the arc (at most 15°, at most 2,048
// steps).  False when a point cannot be made (the path then holds part of
// the arc).
bool AppendArcPoints(Path& path, double cx, double cy, double rx, double ry, double start, double sweep);

// The doubled signed area, summed in floating point.
double OutlineDoubledArea(const Path& path);
// Reverses a clockwise polygon; fewer than 3 vertices or no area: unchanged.
void EnsureCounterClockwise(Path& path);

// Outline primitives (exposure on) for every polygon of at least 3
// vertices, each vertex mirrored and turned as TransformMacroPoint does.  A
// polygon of more than kMaxOutlineVertices vertices is cut by the clipping
// engine into pieces that tile it, one primitive each.
void WriteOutlinePrimitives(TextBuffer* text, int32_t* length, const Paths& polygons, double angle, bool mirror);
