#pragma once
// The narrowest place of a set of polygons: the least distance across the
// material between two edges that face each other from its two sides (their
// outward normals nearly opposite, each seeing the other through the
// material).  It is the widest round tool that reaches every part of the
// shapes but their corners: a rectangle's short side, a circle's diameter, a
// meander's narrowest leg, a ring's band.  Corners are no narrow place: the
// edges that meet there do not face each other; nor the end of a pad, where
// edges face each other a short way across but no tool of that width fits.

#include "app/toolpath/clipping/MvVCalcBIB.h"

struct NarrowestWidth {
    bool found = false;
    double width = 0;     // engine units
    double x = 0, y = 0;  // the middle of the narrowest place, engine units
};

// polygons: outer rings and holes as the engine gives them (outer rings of
// one orientation, holes of the other).
NarrowestWidth FindNarrowestWidth(const MvVCalcBIB::Paths& polygons);
