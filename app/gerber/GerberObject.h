#pragma once
// One graphic object of a Gerber layer: a flash, a straight draw or an arc,
// in dots with y growing downwards.  A macro flash makes one object per
// primitive of the macro instance.

#include <cstdint>

class Aperture;

enum GerberObjectKind : int32_t {
    kObjectArc = 0,
    kObjectDraw = 1,
    kObjectFlash = 2,
};

// Region state of an object: outside regions, the first object after a G36,
// and the following objects of the region.
enum GerberRegionState : int32_t {
    kOutsideRegion = 0,
    kRegionFollowing = 1,
    kRegionFirst = 128,
};

struct GerberObject {
    // Flash and draw: start point (a, b) and end point (c, d), equal for a
    // flash.  Arc: centre (a, b), start angle c and end angle d in radians,
    // d > c, running with growing angle in the y-down frame.
    double a;
    double b;
    double c;
    double d;
    double radius;  // arcs only
    Aperture* aperture;
    GerberObject* next;
    uint8_t clear;
    int32_t regionState;
    // 0 linear, 1 and 2 circular.
    int32_t interpolation;
    int32_t dark;
    int32_t kind;
};
