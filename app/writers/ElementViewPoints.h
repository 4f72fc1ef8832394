#pragma once
// Points of a layer's Gerber elements in the layer's view form, as the V-cut
// list and the region delete take them: a record point (x, y) in dots,
// turned with the layer rotation about its relative centre, becomes
// (x / R, -y / R) inches with the layer's Resolution R.

#include <vector>

#include "app/writers/WorkAreaSelection.h"

class CNCVector;
struct GerberShape;

class ElementViewPoints {
public:
    explicit ElementViewPoints(const CNCVector& layer);

    // A record point in view form.
    BoardPoint At(double x, double y) const;
    // The point at `angle` on an arc record's circle.
    BoardPoint OnArc(const GerberShape& arc, double angle) const;

    // The centre line of a flash's aperture: horizontal of length
    // width - height when wider, vertical of height - width when higher, the
    // centre twice when square.
    void FlashLine(const GerberShape& flash, BoardPoint* first, BoardPoint* second) const;
    // The closed rectangle (5 points from the lower-left corner, counter-
    // clockwise in layer coordinates) of a rectangular hole of w x h.
    std::vector<BoardPoint> HoleRectangle(const GerberShape& flash) const;

    // A region outline's points of one arc record, in the direction it runs:
    // ArcSegmentCount(499, ArcTolerance, radius) steps, each step adding the
    // point before it and its own end point when the two differ.  A count
    // below 1 adds nothing, or with `countZeroAsOneStep` the start and end
    // as one step; a step of zero angle adds nothing.
    void AppendRegionArc(const GerberShape& arc, bool countZeroAsOneStep, std::vector<BoardPoint>& outline) const;

private:
    const CNCVector& layer_;
};

// The hole a standard aperture's record carries.
enum class HoleKind { kNone, kRound, kRectangular };
HoleKind HoleKindOf(const GerberShape& record);
