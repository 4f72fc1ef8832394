#pragma once
// Corner filleting of the stencil-design symbol polygons: a polygon given
// by its corners and a radius per corner becomes a closed outline in which
// each rounded corner is a circular arc tangent to both of its edges;
// geometry where the arcs do not fit is refused.  Lengths in inches; the
// outlines are the symbol outlines' integer polygons.

#include <vector>

#include "app/odbpp/SymbolOutlines.h"

// One corner of a stencil-symbol polygon, in the symbol's frame.
struct ODB_StencilPoint {
    double x = 0;
    double y = 0;
};

// `radii` holds one radius per corner (0 keeps it sharp).  False for fewer
// than 3 corners, a radius list of another length, an edge shorter than
// 1e-12, a negative radius, a corner folding back on itself, or arcs that
// overlap on an edge, or, unless touching is allowed, arcs that leave no
// straight piece between them.  After false the path may hold part of an
// outline.
bool FilletPolygon(const std::vector<ODB_StencilPoint>& corners, const std::vector<double>& radii, Path& path,
                   bool allowTouching);

// Appends the rectangle centred on (cx, cy) with every corner rounded by r
// (a stadium or a circle when r is half a side); false when r is negative
// or exceeds half a side.
bool RoundedRectangleContour(Paths& list, double cx, double cy, double width, double height, double radius);

// The union of the polygons (non-zero fill); false when the run fails or
// gives nothing.
bool UnionOutlines(const Paths& list, Paths& result);
