#pragma once
// A vector layer over a Gerber layer's elements, set up for one tool as the
// object's layer set-up does: the Gerber layer must have been read with the
// tool width as its growth, so that element sizes already hold it.  For the
// developer tool, tests and benchmarks.

#include <memory>

#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class Gerber;
class Tarray;

// An arc-source registry: ArcSource records keyed 1, 2, 3, ...
std::unique_ptr<Tarray> NewArcSourceRegistry();

// The layer's elements (shape records) in a vector layer for a tool of
// toolWidthDots (the growth the Gerber layer was read with); positive as the
// Gerber layer's image polarity says, not inverted, job 1.  The Gerber
// layer and the registry must outlive the vector layer.
std::unique_ptr<CNCVector> NewGerberToolLayer(const Gerber& gerber, double toolWidthDots, Tarray* arcSources);

// The same layer, which takes the Gerber layer's element list instead of
// copying it (the Gerber layer is left without elements, and keeps the
// outline blocks the records point to, so it must outlive the vector layer).
// For a reader whose elements nothing else reads afterwards: one list of
// 10^6 elements is about 230 MB, which a copy touches afresh.
std::unique_ptr<CNCVector> TakeIntoGerberToolLayer(Gerber& gerber, double toolWidthDots, Tarray* arcSources);

// The layer's dark area united into polygons by the tool-path computation
// with no tool width: outer rings and their holes in engine units, and the
// offset in dots that the units are counted from (a point (X, Y) of a
// polygon lies at X / 25400 + offsetXDots dots of the layer).  shapes: the
// layer's shape records where a vector layer took them from the Gerber
// layer; the Gerber layer's own otherwise.
struct DarkAreaPolygons {
    MvVCalcBIB::Paths polygons;
    double offsetXDots = 0, offsetYDots = 0;
};
DarkAreaPolygons UniteDarkArea(const Gerber& gerber, const Tarray* shapes = nullptr);
