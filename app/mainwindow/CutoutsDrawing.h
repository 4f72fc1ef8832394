#pragma once
// The cut-outs history on the board view: each used area drawn with the
// material area's colour as its pen, filled with the board background (so it
// is cut out of the material area drawn before it), or as a dashed outline
// while no material area is placed.  Drawn through the canvas service on
// BoardCanvas, after the background and the material area and before the
// layers.

#include <vector>

#include "app/core/ColorMap.h"
#include "app/geometry/CanvasService.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class TCutoutsHistory;
struct BoardViewState;

// What the drawing takes of the board view: the transform from history
// units (inches x 25,400, Y up) to view pixels, and the colours.
struct CutoutsView {
    double pixelsPerUnitX = 0;  // resolution x zoom / 25,400
    double pixelsPerUnitY = 0;
    double flippedHeight = 0;  // desk height in view pixels
    double originX = 0, originY = 0;
    int offsetX = 0, offsetY = 0;
    ColorWord materialColor = 0;
    ColorWord backgroundColor = 0;
    bool materialAreaPlaced = false;  // the material area has points
};

CutoutsView MakeCutoutsView(const BoardViewState& view, ColorWord materialColor, ColorWord backgroundColor,
                            bool materialAreaPlaced);

constexpr int kMaxCutoutPathPoints = 65535;

// The view points of a path: at most its first 65,535 points, each at
// floor(origin + x * scale + offset + 0.5) and, for Y, at the flipped height
// less y * scale.
std::vector<CanvasPoint> CutoutViewPoints(const MvVCalcBIB::Path& path, const CutoutsView& view);

// A closed outline of view points drawn in dashes (18 pixels drawn, 6 left
// out) in the pen's colour; the pattern runs on over corners.
void DrawDashedOutline(const std::vector<CanvasPoint>& points);

// Draws the history's paths; false without a history or paths.
bool DrawCutoutPaths(const TCutoutsHistory* history, const CutoutsView& view);
