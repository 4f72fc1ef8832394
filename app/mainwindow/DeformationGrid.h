#pragma once
// The drawing of the fiducial transformation window without widgets: a
// square grid around the pairs in blue, the same grid corrected by the pairs
// in red, and each pair as a red dot (where it lies on the board), a blue dot
// (its project place) and a gray line between them.  Screen pixels of a
// W x H paint box, Y down.

#include <vector>

class TSurfaceTrans;

struct GridPoint {
    int x = 0, y = 0;
};

struct DeformationDrawing {
    std::vector<std::vector<GridPoint>> gridLines;       // blue, two points each
    std::vector<std::vector<GridPoint>> correctedLines;  // red polylines
    std::vector<GridPoint> boardDots;                    // red, pen 8 (Xc, Yc)
    std::vector<GridPoint> projectDots;                  // blue, pen 6 (Xp, Yp)
    // The frame: inches of the paint box's lower left corner and pixels per inch.
    double originX = 0, originY = 0, scale = 0;
    int offsetX = 0, offsetY = 0;
};

// Caps of one paint: a wider grid step keeps the lines and the points of a
// corrected line within them, whatever the pairs span.
constexpr int kMaxGridLinesPerAxis = 64;
constexpr int kMaxPointsPerCorrectedLine = 1024;

DeformationDrawing BuildDeformationDrawing(const TSurfaceTrans& pairs, int width, int height);
