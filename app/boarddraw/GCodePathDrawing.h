#pragma once
// The machine path of an interpreted program on the board view: canonical
// records (inches) through the user coordinate system, mapped to view
// pixels as the board is, drawn with the canvas service (which turns them
// with the screen rotation).

#include <cstdint>

class CanonRecordList;

// The user coordinate system: a turn by `angle` (radians) about the origin,
// then a shift by the translation; inches.
struct UserCoordinateSystem {
    bool active = false;
    double angle = 0;
    double originX = 0, originY = 0;
    double translateX = 0, translateY = 0;
    double sinA = 0, cosA = 1;

    void Set(double angleRad, double ox, double oy, double tx, double ty);
    // The point through the system (unchanged while inactive).
    void Apply(double& x, double& y) const;
};

// How a board point in inches becomes a view pixel.
struct GCodePathView {
    double dotsPerInch = 1000;
    double pixelsPerDot = 1;
    double offsetX = 0, offsetY = 0;  // scroll offsets
    double originX = 0, originY = 0;  // screen origin
    double deskHeightIn = 0;
    UserCoordinateSystem ucs;
    // Fiducial registration with an empty board: arc centres get a cross.
    bool fiducialCrosses = false;

    int PixelX(double x) const;
    int PixelY(double y) const;
};

// Draws records first .. min(end, count) - 1 on the board canvas; colour set
// 1 in the grey colours of a loaded program, others in the run colours.
// Returns the index of the last record processed (first - 1 when none).
int DrawGCodePath(CanonRecordList* records, int first, int colourSet, int end, const GCodePathView& view);

// The axes of the active user coordinate system in green: origin, the X
// axis over the usable width, the Y axis over the usable height, arrow
// heads at both ends.
void DrawUserCoordinateAxes(const GCodePathView& view, double usableWidthIn, double usableHeightIn);
