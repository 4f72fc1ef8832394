#pragma once
// The aperture geometry of one graphic object, as numbers in dots: sizes,
// centre offset, rotation, holes, polygon vertices, the corners of a line
// primitive or the point list of an outline primitive.  One record per
// object, in object order, built when the object is made; the vector layers
// read pads and tracks from these records.  Fields not used by a shape are 0.
//
// A flash of a macro instance makes one record per primitive, in the
// macro's order: the first with the instance's D code, each following one
// with D code -1.  Together they are one shape: the primitives with exposure
// off erase only what the earlier primitives of the same flash drew, and the
// composed shape lands on the layer with the flash's polarity (clear), never
// cutting copper drawn before the flash.

#include <cstdint>

#include "app/gerber/ApertureShapeType.h"

class Aperture;
class Gerber;
struct GerberObject;

// The fields stand in order of size, so that the record, of which a layer
// keeps one per object, carries no padding between them.
struct GerberShape {
    double a;
    double b;
    double c;
    double d;
    // The object's radius; polygons, thermals and moires: the outer diameter.
    double radius;
    double width;
    double height;
    // The shape's centre relative to the object's point.
    double offsetX;
    double offsetY;
    // Corners of a line primitive.  Thermals and moires keep their first
    // extra value in cornerX[0] and their second in cornerY[0].
    double cornerX[4];
    double cornerY[4];
    // Radians, except thermals and moires, which keep degrees as written.
    double rotation;
    // Standard circles, obrounds, rectangles and polygons: the hole, as
    // innerCount values after the sizes (1: a round hole of diameter inner1;
    // 2 or more: an inner1 x inner2 rectangle).  Thermals and moires: see
    // the accessors below.
    double inner1;
    double inner2;
    // Outline primitives: pairs x, y with the first point repeated at the
    // end; a tracked-heap block owned by the record (freed with the layer).
    double* outlinePoints;
    int32_t outlinePointCount;  // vertices + 1
    int32_t kind;
    int32_t interpolation;
    // Macro primitive code of the aperture, -1 without an aperture.
    int32_t primitiveCode;
    // kNoAperture without an aperture.
    ApertureShapeType shapeType;
    int32_t regionState;
    // Polygons 3..100, thermal 4, moire: number of rings.
    int32_t vertices;
    int32_t innerCount;
    int32_t dark;
    // Negative for clear copies, -1 for following macro primitives.
    int32_t dCode;
    // The object's polarity on the layer: 1 under clear polarity.
    uint8_t clear;
    // A macro primitive drawn with exposure off (erasing within its flash).
    uint8_t exposureOff;
    // Marked by the region delete: skipped by the writers and the V-cut list
    // until the delete removes the record or an undo clears the mark.
    uint8_t deleted;
};

// The thermal (shape 5) and moire (shape 8) fields as the records hold them,
// read through these accessors by every writer and drawing: outer diameters
// in `radius`, ring and gap widths in the hole fields, cross-hair sizes in
// the first corner, rotations in degrees as written.
inline double ThermalOuterDiameter(const GerberShape& s) {
    return s.radius;
}
inline double ThermalRingWidth(const GerberShape& s) {
    return s.inner2;
}
inline double ThermalGapWidth(const GerberShape& s) {
    return s.cornerX[0];
}
inline double ThermalRotationDegrees(const GerberShape& s) {
    return s.rotation;
}
inline double MoireOuterDiameter(const GerberShape& s) {
    return s.radius;
}
inline double MoireRingThickness(const GerberShape& s) {
    return s.inner1;
}
inline double MoireRingGap(const GerberShape& s) {
    return s.inner2;
}
inline int32_t MoireRingCount(const GerberShape& s) {
    return s.vertices;
}
inline double MoireCrossHairThickness(const GerberShape& s) {
    return s.cornerX[0];
}
inline double MoireCrossHairLength(const GerberShape& s) {
    return s.cornerY[0];
}
inline double MoireRotationDegrees(const GerberShape& s) {
    return s.rotation;
}

// Builds the record of an object made on the layer (the layer's last clear
// flag follows the record's clear flag).
void BuildGerberShape(Gerber& layer, const GerberObject& object, GerberShape* record);
