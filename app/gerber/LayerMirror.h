#pragma once
// The construction mirror of a layer as it acts on an aperture's own
// geometry.  Every shape is first built about its flash point as in an
// unmirrored layer: turned by its rotation in the file's frame (y up), then
// turned over into the raster frame (y down).  The mirror then negates x
// (mirror X) and y (mirror Y) of every point, exactly as the reader does
// with the flash point itself; with both bits the shape turns by 180
// degrees.  Put the other way round: the shape is mirrored first and then
// turned by its rotation, whose sense reverses under exactly one bit.
//
// Applied to an aperture's prepared shape (its exact geometry and its
// footprint) and to the shape records, so that a mirrored layer is the
// unmirrored one flipped, or turned, in every part.

#include <cmath>

#include "app/gerber/Aperture.h"
#include "app/gerber/ExactFill.h"

struct GerberShape;

// A point of a macro primitive in dots, given in the file's frame (y up),
// turned by `radians` counter-clockwise about the flash point and turned
// over into the raster frame (y down): where it lies in an unmirrored layer.
inline DotPoint TurnIntoRaster(double x, double y, double radians) {
    return {x * std::cos(radians) - y * std::sin(radians), -(x * std::sin(radians) + y * std::cos(radians))};
}

struct LayerMirror {
    bool x = false;
    bool y = false;

    static LayerMirror Of(const Aperture& aperture) { return {aperture.mirrorX != 0, aperture.mirrorY != 0}; }

    bool Any() const { return x || y; }
    // Exactly one bit: the shape's sense of turning reverses.
    bool Reverses() const { return x != y; }
    DotPoint Apply(DotPoint p) const { return {x ? -p.x : p.x, y ? -p.y : p.y}; }
    // A rotation in the file's sense (counter-clockwise, y up) that gives
    // the mirrored shape when it turns the unmirrored one's parts: negated
    // under one bit, and half a turn (`halfTurn`: pi or 180 by the unit)
    // less under mirror X.
    double Rotation(double angle, double halfTurn) const {
        return (Reverses() ? -angle : angle) - (x ? halfTurn : 0.0);
    }

    // A flashed shape, its grid shift included, so that it fills the
    // flipped dots of the unmirrored shape.
    void Apply(ExactShape& shape) const;
    // The cells of a footprint about its centre; cells that would land
    // outside the raster are dropped (shapes keep clear of its border).
    void Apply(Aperture::ScratchPad& pad) const;
    // A record's offset, line corners, outline points and rotation (its
    // object's points are mirrored already, as they were read).
    void Apply(GerberShape& record) const;
};
