#pragma once
// The flashed shapes that the Gerber writer puts out as regions, as contours
// of layer points (dots, y down, before the layer's rotation): a contour is
// x, y pairs, not closed; a set of contours is filled even-odd, so a hole is
// a second contour inside the first.  Arcs become chords within a tolerance
// in dots (vertices on the true curve).

#include <cstdint>
#include <vector>

struct GerberShape;
class Tarray;

using LayerContour = std::vector<double>;
using LayerContours = std::vector<LayerContour>;

// Rings a moire draws at most, whatever its record says.
constexpr int32_t kMaxMoireRings = 1000;

// Whether a draw or arc of the element's aperture sweeps the aperture's
// outline rather than a disc: rectangles, and obrounds that are not round.
bool SweepsItsOutline(const GerberShape& e);
// The area a rectangle or obround aperture covers from the element's start
// to its end, as one convex contour; a flash is the shape itself, with its
// hole when it has one.  A draw never shows the hole.
LayerContours OutlineSweep(const GerberShape& e, double toleranceDots);
// The area a rectangle or obround aperture covers along an arc element (from
// its first to its second angle, growing), as the union of what its chords
// sweep.
LayerContours ArcSweep(const GerberShape& e, double toleranceDots);
// Whether a flash's hole is open: a round hole narrower than the shape, or a
// rectangular hole inside it.
bool PadHoleApplies(const GerberShape& e);
// A circle, obround, rectangle or standard polygon flash with its hole: the
// outline and the hole turning the other way.
LayerContours PadWithHole(const GerberShape& e, double toleranceDots);
// The n corners (at most 100) of a standard or macro polygon on a circle of
// diameter `radius` (at least 1 dot) about its centre, corner k at angle
// k 2 pi / n less its rotation; empty below 3 corners.
LayerContour PolygonContour(const GerberShape& e);
// The two cross-hair bars of a moire, one contour each.
LayerContours MoireCrossHairs(const GerberShape& e);
// The shapes of their own (macro circle, thermal, polygons, outline, line
// primitive) as sets of contours, each set one region: a thermal gives its
// four ring sectors.
std::vector<LayerContours> ShapePieces(const GerberShape& e, double toleranceDots);
// The primitives of the macro flash whose first record is list entry
// `first` (its following primitives carry D code -1) into `primitives`;
// true when one of them is drawn with exposure off.
bool CollectMacroFlash(const Tarray& list, int first, std::vector<GerberShape>& primitives);
// One macro flash composed: the primitives in order, each adding its shape
// or, with exposure off, erasing it from what the flash drew before.
LayerContours ComposeMacroFlash(const std::vector<GerberShape>& primitives, double toleranceDots);
