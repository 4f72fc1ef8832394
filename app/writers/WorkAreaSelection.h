#pragma once
// What the writers ask of the board-view selections and corrections: the
// work-area selection, the rubber-band rectangles, the fiducial surface
// correction and the Gerber export origin and scale.  Board points in
// inches.  The editing dialogs own and fill them.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "app/writers/SurfaceTransform.h"

struct BoardPoint {
    double x, y;
};
using BoardOutline = std::vector<BoardPoint>;

// The work-area selection: rectangles drawn in the board view (board inches,
// Y up) and, on request, the contours of the mechanical layers, united into
// outlines in the clipping engine's integer units (inches x 25,400 x the
// resolution factor).  A point is inside when it lies strictly inside an
// included outline and, with the mechanical cut-outs on, strictly inside no
// excluded one.  Rectangles are only appended: undo lowers the active count,
// redo raises it again up to the redo limit.
class TCNCSelect {
public:
    struct Rect {
        double x0, y0, x1, y1;  // x0 <= x1, y0 <= y1
    };
    // A contour of a mechanical layer in board engine units, and half its
    // item's tool diameter in the same units.
    struct MechanicalContour {
        MvVCalcBIB::Path path;
        double radius = 0;
    };
    using MechanicalSource = std::function<std::vector<MechanicalContour>()>;
    static constexpr int kMaxRectangles = 128;

    // False when 128 rectangles are active; else the corners in any order
    // are stored as the next rectangle, the redo limit becomes the new count
    // and the outlines are rebuilt.
    bool AddRect(double x1, double y1, double x2, double y2);
    bool AddRect(BoardPoint a, BoardPoint b) { return AddRect(a.x, a.y, b.x, b.y); }
    // One active rectangle less (false with none); outlines rebuilt.
    bool Undo();
    // One rectangle more, up to the redo limit (false there); outlines rebuilt.
    bool Redo();
    // Both outline lists anew; false (and both empty) when there is nothing
    // to compute.
    bool RebuildOutline();
    bool Contains(double x, double y) const;
    bool Contains(BoardPoint point) const { return Contains(point.x, point.y); }
    // Active rectangles, or a mechanical option with outlines.
    bool IsActive() const;

    int Count() const { return count_; }
    int RedoLimit() const { return redoLimit_; }
    const Rect& RectAt(int index) const { return rects_[static_cast<size_t>(index)]; }
    const MvVCalcBIB::Paths& Included() const { return included_; }
    const MvVCalcBIB::Paths& Excluded() const { return excluded_; }
    // Engine units per inch.
    double Scale() const { return 25400.0 * ResolutionFactor; }
    // Board inches of an engine point.
    BoardPoint ToBoard(const MvVCalcBIB::IntPoint& point) const;

    double ResolutionFactor = 1.0;
    bool UseMechanicalLayersAsRegions = false;
    bool UseMechanicalLayerCutouts = false;
    // The selected contours of the shown mechanical layers on the processed
    // side; the main window installs it.
    MechanicalSource Mechanical;

private:
    struct Box {
        int32_t x0, y0, x1, y1;
    };
    bool InsideAny(const MvVCalcBIB::Paths& paths, const std::vector<Box>& boxes, const MvVCalcBIB::IntPoint& p) const;

    std::vector<Rect> rects_;  // in drawing order; the first count_ are active
    int count_ = 0;
    int redoLimit_ = 0;
    MvVCalcBIB::Paths included_, excluded_;
    std::vector<Box> includedBoxes_, excludedBoxes_;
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

// The "Gerbers Export" dialog's origin ("GEOX[in]", "GEOY[in]") and scale
// ("GESFX[pct]", "GESFY[pct]").
struct GerberExportPlacement {
    double OriginXInch = 0;
    double OriginYInch = 0;
    double ScaleXPercent = 100;
    double ScaleYPercent = 100;
};
