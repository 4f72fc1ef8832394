#pragma once
// Gerber RS-274X output of a vector layer: the body writer turns the layer's
// Gerber elements (the shape records of ArrayVectorInfo: draws, arcs, flashes
// of every aperture shape, region contours) into aperture selections,
// polarity changes, D01/D02/D03 coordinates and G36/G37 regions, and the
// whole-file export wraps the body with the format statements, the aperture
// definitions and M02.  The polygon-region export writes a layer's integer
// polygon paths as regions through the same state.
//
// Output is format 2.5 in inches, absolute, leading zeros omitted; every
// line ends with CR LF and every number is written independent of the
// locale.  Layer coordinates are dots with y down; board points are inches
// with y up.  A writer is used by one thread for one run; the layer is only
// read.
//
// What always holds for the written file: each element keeps its polarity
// (arcs included); a shape that clears part of itself (a pad's hole, a
// thermal's gaps, a macro primitive with exposure off) clears only within
// its own flash, never copper drawn before it; contours and outlines are
// written with all their points.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/toolpath/clipping/MvVCalcBIB.h"
#include "app/writers/GerberShapePolygons.h"
#include "app/writers/WorkAreaSelection.h"

class CNCVector;
struct ContourRecord;
struct GerberShape;
struct PncPathRecord;

// Export flags of the whole-file exports.
enum GerberExportFlag : uint32_t {
    kGerberExportMirrorX = 1,  // x negated
    kGerberExportKeepY = 2,    // layer y kept as board y (the layer turned over)
};

// The round apertures of one export run, by key floor(size x 100 + 0.5)
// (size in layer units) in ascending order; D numbers 10, 11, ... in the
// order sizes were first asked for.  Sizes with one key share a D number.
class GerberApertureTable {
public:
    struct Entry {
        double size;  // layer units, as first asked for
        int32_t dNumber;
    };

    // The D number for a size (0 or less counts as 0), added when new.
    int32_t Select(double size);
    int Count() const { return static_cast<int>(entries_.size()); }
    const std::map<int64_t, Entry>& Entries() const { return entries_; }
    // "%ADD<nn>C,<diameter>*%" CR LF per aperture in key order, the diameter
    // in inches = size / resolution x apertureScale.
    void AppendDefinitions(std::string& out, double resolution, double apertureScale) const;

private:
    std::map<int64_t, Entry> entries_;
};

// What a body run wrote, for tools and tests.
struct GerberWriteCounts {
    int32_t elements = 0;   // elements not deleted
    int32_t regions = 0;    // G36 blocks
    int32_t arcs = 0;       // G03 strokes and chorded arcs (of contours and text too)
    int32_t apertures = 0;  // apertures defined (whole-file export)
};

class GerberWriter {
public:
    // The export origin and scale come from `placement`; `correction` (may
    // be null) bends every written point while it is active.
    GerberWriter(const CNCVector& layer, GerberApertureTable& table, const GerberExportPlacement& placement,
                 const TSurfaceTrans* correction = nullptr);

    // ---- whole runs --------------------------------------------------------
    // Export mode: layer dots become board inches without the layer's
    // placement, mirrored as the flags say (GerberExportFlag).
    void SetExportMode(bool on, uint32_t flags);
    // The body of the layer into Text(); the number of elements that were not
    // deleted (or, while the correction is active, the points of the polygon
    // regions when the layer has any).  0 without an element list.
    int WriteGerber();
    const std::string& Text() const { return text_; }
    std::string TakeText();
    const GerberWriteCounts& Counts() const { return counts_; }

    // ---- output state ------------------------------------------------------
    // Polarity, region state and flash flag unknown, aperture size 0, last
    // position unknown, text emptied.
    void GerberResetState();
    // "%LPD*%" or "%LPC*%" when the polarity changes (the last position is
    // then forgotten).
    void GerberSetPolarity(bool dark);
    void GerberSetFlashAndPolarity(bool clear, bool flash);
    // "G54D<nn>*" when the size changes.
    void GerberSelectAperture(double size);
    // A move (D02) or, with the flash flag standing, a flash (D03) to a board
    // point; only the coordinates that changed, both when both or neither did.
    void GerberWriteCoordinate(BoardPoint point);
    // A draw (D01) to a board point.
    void GerberDrawTo(BoardPoint point);
    // A straight draw; subdivided while the correction is active.
    void GerberWriteDraw(BoardPoint point);
    // A stroke along the counter-clockwise arc about `centre` from `second`
    // to `first` (startAtSecond) or from `first` to `second`; a full circle
    // when the two are equal.  One G03 when the scales are equal, else chords.
    void GerberWriteArcStroke(bool startAtSecond, BoardPoint centre, BoardPoint first, BoardPoint second);
    // One region of the points (closed by the caller), clear or dark.
    void GerberRegionFromPoints(bool clear, const std::vector<BoardPoint>& points);

    // ---- polygon regions ---------------------------------------------------
    // "%IPPOS*%" or "%IPNEG*%" by the layer's image polarity, then every path
    // of the level from the last to the first; the points written (0 when
    // the level is above the largest).
    int WriteGerberImagePolarity(const MvVCalcBIB::Paths& paths, int level);
    // Every level from 0 to the largest, ascending; the points written.
    int WriteGerberRegionLevels(const MvVCalcBIB::Paths& paths);
    // The layer's polygon path list through WriteGerberRegionLevels.
    int WriteCorrectedGerberRegions();
    // One path (dots x 25,400) as one region, clear on odd levels.
    int WriteGerberRegionPath(const MvVCalcBIB::Path& path, int level);
    // The region writer: sides split into steps of about 0.04 inch; the
    // count of points, or 0 below 3 points (nothing written).
    int WriteGerberRegion(bool clear, const BoardPoint* points, int count);

    // ---- contours and vector text (GerberContourExport.cpp) ----------------
    // What a layer without Gerber elements writes: the strokes of its
    // vector-text program, else its enabled contours.  Every line element is
    // a draw of a round aperture as wide as the tool; an arc element is
    // written as chords within the writer's chord tolerance.  A closed
    // sequence ends with a draw back to its start (a contour only when it
    // has more than one element).  The number of elements written.
    int WritePncAsGerber();
    int WritePncPathAsGerber(const PncPathRecord& path);
    int WriteContoursAsGerber();
    int WriteContourAsGerber(const ContourRecord& contour, double widthDots);
    // In CNC mode a mirrored text on layer side 1 is reflected about its
    // middle line.
    void SetCncMode(bool on) { cncMode_ = on; }

    // ---- conversions ---------------------------------------------------------
    int32_t GerberUnitsX(double x) const;
    int32_t GerberUnitsY(double y) const;
    double ToBoardX(double x) const;
    double ToBoardY(double y) const;
    BoardPoint ToBoard(double x, double y) const { return {ToBoardX(x), ToBoardY(y)}; }
    // A layer point turned with the layer's rotation, then on the board.
    BoardPoint LayerToBoard(double x, double y) const;
    double ScaleX() const { return scaleX_; }
    double ScaleY() const { return scaleY_; }

private:
    struct PendingRegion;

    bool CorrectionActive() const;
    BoardPoint Corrected(BoardPoint point) const;
    void TurnWithLayer(double* x, double* y) const;
    // The sense of arcs on the board: true when the layer-to-board map keeps
    // the turning sense (an even number of reflections).
    bool KeepsSense() const;
    void WriteMove(BoardPoint point, int dCode);
    void EmitPoint(int32_t ux, int32_t uy, int dCode, bool bothAlways);
    void WriteArcChords(bool startAtSecond, BoardPoint centre, BoardPoint first, BoardPoint second);
    void ReserveTextFor(int elements);
    void WriteElement(const GerberShape& element);
    void WriteRegionPiece(const GerberShape& element, PendingRegion& pending);
    void FlushRegion(PendingRegion& pending);
    void WriteStrokeOrFlash(const GerberShape& element);
    void WriteArcElement(const GerberShape& element);
    void WriteShape(const GerberShape& element);
    // A set of contours of layer points as one region.
    void WriteLayerContours(bool clear, const LayerContours& contours);
    double ChordToleranceDots() const;
    void WriteFullCircle(double cx, double cy, double radius, double aperture);
    void WriteMacroFlash(const std::vector<GerberShape>& primitives);

    const CNCVector& layer_;
    GerberApertureTable& table_;
    const TSurfaceTrans* correction_;
    double originX_ = 0, originY_ = 0;
    double scaleX_ = 1, scaleY_ = 1;
    bool exportMode_ = false;
    uint32_t flags_ = 0;

    std::string text_;
    int polarity_ = -1;
    int regionState_ = -1;
    int flash_ = -1;
    double apertureSize_ = 0;
    double lastX_ = -1e20, lastY_ = -1e20;  // Gerber units
    BoardPoint lastRaw_{0, 0};              // uncorrected, while the correction is active
    GerberWriteCounts counts_;
    bool cncMode_ = false;
    bool textFlip_ = false;
    double textFlipLine_ = 0;  // dots
};

// The whole file: format statements (with a title: version, origin and scale
// comments first), aperture definitions, the body and M02, replaced
// atomically.  False, writing nothing, when no element was counted or a text
// is empty, or when the file cannot be written.  `counts` and `bytes` (may be
// null) receive what was written.
bool ExportGerberFile(const CNCVector& layer, const std::string& path, const std::string* title, uint32_t flags,
                      const GerberExportPlacement& placement, GerberWriteCounts* counts = nullptr,
                      int64_t* bytes = nullptr, const TSurfaceTrans* correction = nullptr);
