#pragma once
// Benchmark input only: the copper of a Gerber layer widened by a tool radius,
// as closed integer paths (1 unit = 1/25,400 dot at 1,000 dots per inch).
// A deliberately small reader: circle, rectangle and obround apertures,
// linear and circular draws, flashes and regions; everything counts as dark.
// Each element becomes its own shapes (strokes as capsules, flashes grown
// with rounded corners, regions plus capsules along their edges), so that
// the union of all of them is the widened copper.

#include <string>

#include "app/toolpath/clipping/MvVCalcBIB.h"

namespace bench {

constexpr double kUnitsPerInch = 1000.0 * 25400.0;

// Shapes of the layer in `path` widened by `toolRadiusInch`; chords stay within
// `chordUnits` of the true arcs.  Empty when the file cannot be read.
MvVCalcBIB::Paths WidenedGerberCopper(const std::string& path, double toolRadiusInch, double chordUnits);

// A dense board-like layer made up when no Gerber file is at hand: a grid of
// pads with traces between them, already widened.
MvVCalcBIB::Paths SyntheticWidenedCopper(int padsPerSide, double toolRadiusInch, double chordUnits);

// Circle and capsule polygons, counter-clockwise (positive area).
MvVCalcBIB::Path CirclePath(double cx, double cy, double radius, double chordUnits);
MvVCalcBIB::Path CapsulePath(double x0, double y0, double x1, double y1, double radius, double chordUnits);

}  // namespace bench
