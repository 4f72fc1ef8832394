#pragma once
// The layer drawing for printing: a vector layer drawn shape by shape into a
// metafile (a vector picture that a print preview or a printer replays),
// with the same walk over its Gerber elements as the Gerber writer.  The
// metafile itself is a MetafileSurface made by the factory the program
// installs (a QPicture on the toolkit); tests install a recording one.
//
// Units: metafile units are 1/10,000 inch on both axes, origin 0,0; board
// points are inches with y up; layer points are dots (the layer's
// Resolution to the inch) with y down.  One metafile is open at a time, on
// the GUI thread.
//
// What always holds: a pen or brush is made only when its colour state or
// width really changes; region contours and outlines keep all their points;
// every element keeps its polarity (arcs too).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/writers/WorkAreaSelection.h"

class CNCVector;
struct GerberShape;

struct MetafilePoint {
    int32_t x;
    int32_t y;
    bool operator==(const MetafilePoint&) const = default;
};

// An open (then closed) metafile.  Colours are Windows colour words
// (0x00BBGGRR); pens are solid with round ends and joins, widths in metafile
// units; polygons fill even-odd with the brush and are outlined with the pen.
class MetafileSurface {
public:
    virtual ~MetafileSurface() = default;
    virtual void SelectPen(uint32_t color, int32_t widthUnits) = 0;
    virtual void SelectBrush(uint32_t color) = 0;
    virtual void MoveTo(MetafilePoint point) = 0;
    virtual void LineTo(MetafilePoint point) = 0;
    virtual void Polygon(const MetafilePoint* points, int count) = 0;
    // Ends the recording; nothing is drawn after it.
    virtual void Close() = 0;
};

// Makes an open metafile: in memory for a null file name; null when it
// cannot be made.
using MetafileFactory = std::function<std::unique_ptr<MetafileSurface>(const char* fileName)>;
void SetMetafileFactory(MetafileFactory factory);

constexpr double kMetafileUnitsPerInch = 10000;

// The one drawing state of the process.
struct MetafileDrawingState {
    // Set by the caller between BeginMetafile and the drawing: a negative
    // picture (dark white, clear black) and a mirrored one (y units negated).
    bool Inverted = false;
    bool Mirrored = false;
    // Added to every board y (inches): the board view's vertical origin and
    // the "CLOY[inch]" offset.
    double BoardOffsetYInch = 0;
    // Dots per inch of the pen widths: the layer being drawn's.
    double PenResolution = 1000;

    // -1 unknown, 0 clear, 1 dark.
    int PenState = -1;
    int BrushState = -1;
    double PenWidthDots = -1;  // unknown
    int32_t PenWidthUnits = 1;
    uint32_t PenColor = 0;
    uint32_t BrushColor = 0;

    std::unique_ptr<MetafileSurface> Open;
    std::unique_ptr<MetafileSurface> Closed;  // until the caller takes it
};
MetafileDrawingState& MetafileState();

// Marks pen, brush and width unknown and opens a metafile (in memory for
// null); false when none can be made.
bool BeginMetafile(const char* fileName);
// Marks the states unknown, zeroes the colours and closes the metafile,
// keeping it until TakeMetafile.
void EndMetafile();
std::unique_ptr<MetafileSurface> TakeMetafile();

// ---- primitives on the open metafile (board inches) ----
void MetafileSetPenState(bool dark);
void MetafileSetBrushState(bool dark);
void MetafileSetPenWidth(double widthDots);
MetafilePoint MetafileUnits(BoardPoint point);
void MetafileMoveTo(BoardPoint point);
void MetafileLineTo(BoardPoint point);
// Pen and brush in the clear or dark state, pen width 0 (one unit), one
// filled polygon (closed automatically).
void MetafilePolygon(bool clear, const std::vector<BoardPoint>& points);
// A stroke along the arc about `centre` from `end` counter-clockwise to
// `start` (or the other way round); a full circle when the two are equal.
void MetafileArc(BoardPoint centre, BoardPoint start, BoardPoint end, bool counterClockwise);

// The element in world position, as the drawing and the picture take it: a
// rectangle aperture (not an arc) as a line primitive with the four corners
// of the area it covers, the offset of a macro circle or polygon flash folded
// into its position, and, on a rotated layer, everything turned with the
// layer (arc angles less the layer angle).  A turned outline's points go to
// `outlineScratch`, which the result points into.
void ElementToWorld(const CNCVector& layer, const GerberShape& element, GerberShape& world,
                    std::vector<double>& outlineScratch);
