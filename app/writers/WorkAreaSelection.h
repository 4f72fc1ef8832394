#pragma once
// What the writers ask of the board-view selections and corrections: the
// work-area selection, the rubber-band rectangles, the fiducial surface
// correction and the Gerber export origin and scale.  Board points in
// inches.  The editing dialogs own and fill them.

#include <cstddef>
#include <vector>

struct BoardPoint {
    double x, y;
};
using BoardOutline = std::vector<BoardPoint>;

// The work-area selection: a point is inside when an included outline holds
// it and no excluded one does.
struct TCNCSelect {
    int RectangleCount = 0;
    std::vector<BoardOutline> Included;
    std::vector<BoardOutline> Excluded;
    bool MechanicalOutlines = false;  // the main window's two switches for mechanical-layer outlines
    bool MechanicalCutouts = false;

    bool Contains(BoardPoint point) const;
    // A rectangle region (corners in any order) joins the included outlines.
    void AddRect(BoardPoint a, BoardPoint b);
};

// The rubber-band rectangles of the board view (corners in any order; edges
// count as inside).
struct TRectSelect {
    struct Rectangle {
        BoardPoint a, b;
    };
    std::vector<Rectangle> Rectangles;
    static constexpr size_t kMaxRectangles = 128;

    bool Contains(BoardPoint point) const;
    // Stores the rectangle with its corners ordered; false when full.
    bool AddRect(BoardPoint a, BoardPoint b);
};

// Fiducial deltas measured on the machine; a point is corrected by their
// inverse-square-distance weighted mean.
struct TSurfaceTrans {
    struct Fiducial {
        BoardPoint at;
        double dx, dy;
    };
    std::vector<Fiducial> Fiducials;
    bool Active = false;  // the writers correct only while this is on

    void Correct(double& x, double& y) const;
};

// The "Gerbers Export" dialog's origin ("GEOX[in]", "GEOY[in]") and scale
// ("GESFX[pct]", "GESFY[pct]").
struct GerberExportPlacement {
    double OriginXInch = 0;
    double OriginYInch = 0;
    double ScaleXPercent = 100;
    double ScaleYPercent = 100;
};
