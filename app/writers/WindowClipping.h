#pragma once
// Clipping of cutting moves to the machining window (machine inches, corners
// in any order, edges inside) and the small services the contour writers
// share.

#include <vector>

#include "app/writers/WorkAreaSelection.h"
#include "app/writers/WriterGlobals.h"

class CNCVector;

// Replaces the segment by its part inside the window; false when none of it
// is inside.  Crossings closer than 1e-9 inch count once, so a segment
// through a corner keeps the part between its crossings.
bool ClipSegmentToWindow(const MachiningWindow& window, double& x1, double& y1, double& x2, double& y2);

// A piece of an arc inside the window, in output angles (radians,
// counter-clockwise in machine coordinates); end >= start, possibly past 2pi.
struct ArcPiece {
    double start;
    double end;
    bool large;  // end - start > pi
};
// The pieces of the arc from a1 to a2 (output angles, a2 >= a1) of the
// circle about (cx, cy) with radius r (inches) that lie inside the window.
// A circle meeting the window's edges only once gives no piece.
int ClipArcToWindow(const MachiningWindow& window, double cx, double cy, double r, double a1, double a2,
                    std::vector<ArcPiece>& pieces);
// Puts the pieces in cutting order (see WriteClippedContour): on an
// unmirrored layer in list order, on a mirrored one in reverse list order.
bool OrderArcPieces(double a1, double a2, double cx, double cy, double r, std::vector<ArcPiece>& pieces, bool mirrored);

// The window with x0 <= x1 and y0 <= y1.
MachiningWindow OrderedWindow(const MachiningWindow& window);
// box = {x0, y0, x1, y1}, ordered.
bool BoxInsideWindow(const MachiningWindow& window, const double box[4]);
bool BoxMeetsWindow(const MachiningWindow& window, const double box[4]);

// A point of the layer (dots, placement included) on the board: turned with
// the layer and through the output transform, in machine inches.
BoardPoint LayerPointOnBoard(const CNCVector& layer, double x, double y);

// True when the board view's work-area selection limits machining.
bool IsWorkAreaSelectionActive();
// Lifts the machining window's switch and the work-area selection for a
// build of the whole job, keeping them aside; true when either was in
// force.  A second call before the resume keeps what the first saved.
bool SuspendWorkRegions();
// Puts back what the suspension kept; true when it kept anything (the
// caller then builds the programs again with the regions), and forgets it.
bool ResumeWorkRegions();
