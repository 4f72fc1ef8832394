/*
 * Builds zero-initialised GerberShape records for a flash or a straight draw; a draw starts out as
 * a flash, then gets its own end point and kind.
 */
#pragma once
// Shape records of single Gerber elements, for drawing tests.

#include <cstdint>

#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"

namespace mivra::test {

inline GerberShape Flash(double x, double y, ApertureShapeType shape, double w, double h) {
    GerberShape s{};
    // Start and end are the same point, as a flash has no length.
    s.a = s.c = x;
    s.b = s.d = y;
    s.kind = kObjectFlash;
    s.shapeType = shape;
    s.width = w;
    s.height = h;
    return s;
}

inline GerberShape Draw(double x1, double y1, double x2, double y2, ApertureShapeType shape, double w, double h) {
    GerberShape s = Flash(x1, y1, shape, w, h);
    s.c = x2;
    s.d = y2;
    s.kind = kObjectDraw;
    return s;
}

}  // namespace mivra::test
