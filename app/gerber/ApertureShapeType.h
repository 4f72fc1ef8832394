#pragma once
// The shape of an aperture: a standard aperture (circle, obround, rectangle,
// polygon) or a primitive of an aperture macro.  The values are the numbers
// the shape records hold (int32); kNoAperture marks the record of an object
// drawn without an aperture (a region edge).  A switch over the type lists
// every value and has no default, so that the compiler names each place a
// new shape must reach.

#include <cstdint>

enum class ApertureShapeType : int32_t {
    kNoAperture = -1,
    kUnknown = 0,
    kCircle = 1,
    kObround = 2,
    kMacroCircle = 3,
    kRectangle = 4,
    kThermal = 5,
    kPolygon = 6,
    kMacroPolygon = 7,
    kMoire = 8,
    kOutline = 9,
    kLine = 10,
};

// Shapes drawn as their own geometry, never as a stroke or flash of a
// standard aperture (circle, obround, rectangle): the macro circle, the
// thermal, both polygons, the moire, the outline and the line primitive.
constexpr bool IsShapeOfItsOwn(ApertureShapeType shape) {
    switch (shape) {
        case ApertureShapeType::kMacroCircle:
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kPolygon:
        case ApertureShapeType::kMacroPolygon:
        case ApertureShapeType::kMoire:
        case ApertureShapeType::kOutline:
        case ApertureShapeType::kLine:
            return true;
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
        case ApertureShapeType::kRectangle:
            return false;
    }
    return false;
}

// The standard shapes (circle, rectangle, obround, polygon) carry their
// hole after their sizes: the index of the hole's first value (1 for the
// circle, 2 for the rectangle and the obround, 3 for the polygon); -1 for
// every other shape.
constexpr int StandardHoleIndex(ApertureShapeType shape) {
    switch (shape) {
        case ApertureShapeType::kCircle:
            return 1;
        case ApertureShapeType::kRectangle:
        case ApertureShapeType::kObround:
            return 2;
        case ApertureShapeType::kPolygon:
            return 3;
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kMacroCircle:
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kMacroPolygon:
        case ApertureShapeType::kMoire:
        case ApertureShapeType::kOutline:
        case ApertureShapeType::kLine:
            return -1;
    }
    return -1;
}

// Shapes a draw sweeps as a stroke with round ends of the aperture's width,
// and whose flash is a disc or an obround: the standard circle and obround,
// and a record without a usable aperture.  A rectangle's draw sweeps its
// corners; the shapes of their own are never stroked.
constexpr bool StrokesWithRoundEnds(ApertureShapeType shape) {
    switch (shape) {
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
            return true;
        case ApertureShapeType::kRectangle:
        case ApertureShapeType::kMacroCircle:
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kPolygon:
        case ApertureShapeType::kMacroPolygon:
        case ApertureShapeType::kMoire:
        case ApertureShapeType::kOutline:
        case ApertureShapeType::kLine:
            return false;
    }
    return false;
}

// The standard apertures a record may carry a round or rectangular hole
// in: circle, obround and rectangle.
constexpr bool IsHoledStandardShape(ApertureShapeType shape) {
    switch (shape) {
        case ApertureShapeType::kCircle:
        case ApertureShapeType::kObround:
        case ApertureShapeType::kRectangle:
            return true;
        case ApertureShapeType::kNoAperture:
        case ApertureShapeType::kUnknown:
        case ApertureShapeType::kMacroCircle:
        case ApertureShapeType::kThermal:
        case ApertureShapeType::kPolygon:
        case ApertureShapeType::kMacroPolygon:
        case ApertureShapeType::kMoire:
        case ApertureShapeType::kOutline:
        case ApertureShapeType::kLine:
            return false;
    }
    return false;
}
