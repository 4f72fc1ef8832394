#pragma once
// From integer paths to a layer's contours: line elements, and arc elements
// where consecutive points lie on a circle of the layer's arc-source
// registry, each path turned to the milling direction of its board side.
//
// Path points are in 1/25,400 dot; elements hold dots with the layer's path
// origin (PathOffsetX/Y) added.  A ContourElements buffer is the scratch
// area of one contour: cleared per path, copied into the contour's record.
// The paths of a list are converted in blocks on worker threads, each with
// its own buffer, and their records go into the list in the paths' order.

#include <cstdint>
#include <vector>

#include "app/toolpath/ArcSource.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class CNCVector;
class Tarray;
struct ContourRecord;
class ArcSourceCopy;

// The element stream of the contour being made (a tracked block, freed with
// the object).  `refused` is set when the block could not grow.
struct ContourElements {
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t bytesUsed = 0;
    int32_t count = 0;
    int32_t lastOffset = 0;
    bool refused = false;

    ContourElements() = default;
    ContourElements(const ContourElements&) = delete;
    ContourElements& operator=(const ContourElements&) = delete;
    ~ContourElements();
    // Room for `bytes` more, growing the block when needed.
    bool MakeRoom(uint32_t bytes);
    void Clear();
    // Scratch room for `points` points (X, Y) of one path's walk, kept from
    // path to path and grown when a path needs more; null when refused.
    double* RunRoom(size_t points);

private:
    double* run_ = nullptr;
    size_t runPoints_ = 0;
};

// Replaces the layer's ContourList with one contour per path that yields an
// element.
void ContoursToPaths(CNCVector& layer, const MvVCalcBIB::Paths& paths, bool bottomSide);
// The same into the layer's IpdContours; ContourList is untouched.
void ContoursToPathsAlt(CNCVector& layer, const MvVCalcBIB::Paths& paths, bool bottomSide);
// Appends one PolylineContour per non-empty path (last path first; its
// points in dots, closed: the first point repeated at the end) to *list,
// creating the list when the slot is empty; false when a block is refused.
bool PathsToContourArray(CNCVector& layer, const MvVCalcBIB::Paths& paths, Tarray** list, bool closed);

// ---- one contour -----------------------------------------------------------
// Both append a ContourRecord (closed; its elements a tracked block the
// record owns) to `records` when the path gives at least one element.
// Lines from each point to the next and from the last back to the first.
void PathToLines(const CNCVector& layer, ContourElements& elements, std::vector<ContourRecord>& records,
                 const MvVCalcBIB::Path& path, uint8_t on, uint8_t reversed, int32_t pathIndex, int32_t nestingDepth);
// Runs of points on one arc source (read from `arcs`) become arcs, the rest
// lines.
void PathToLinesAndArcs(const CNCVector& layer, const ArcSourceCopy& arcs, ContourElements& elements,
                        std::vector<ContourRecord>& records, const MvVCalcBIB::Path& path, int32_t pathIndex,
                        uint8_t reversed);

// ---- elements (dots, without the path origin) ------------------------------
// Appends a line; a zero-length line is left out.  False when the element
// buffer cannot grow (the line is dropped).
bool EmitLine(const CNCVector& layer, ContourElements& elements, double startX, double startY, double endX,
              double endY);
// Appends the elements of a run of `count` points (x, y pairs) on the circle
// of arc source `key`, from (startX, startY) to (endX, endY): arcs of less
// than half a turn, each through the run's points, or lines where the run is
// too short or its chord under half a dot.  False when nothing could be
// written for the arc (no room, no such source) or a two-point piece had to
// stand in for an arc.  `depth` counts the splits made so far.
bool EmitArc(const CNCVector& layer, const ArcSourceCopy& arcs, ContourElements& elements, int32_t count, int32_t key,
             int32_t depth, const double* points, double startX, double startY, double endX, double endY);

// ---- the arc-source registry ------------------------------------------------
// The records of a registry as they stood when the copy was made, read
// without its lock, so that the threads of a conversion do not queue for it;
// a key registered later is read from the registry under its lock.  The
// records never change once registered, so both reads give the same record.
class ArcSourceCopy {
public:
    explicit ArcSourceCopy(const Tarray* registry);
    // False without a registry or for a key outside 1..Count().
    bool Read(int32_t key, ArcSource* source) const;
    // True when (x, y) lies on the source's circle (squared distance from
    // the centre at least innerLimit and below outerLimit); then *stepLimit
    // is the source's squared step limit.
    bool PointOn(int32_t key, double* stepLimit, double y, double x) const;
    // True for one key, or two valid keys whose circles have exactly the
    // same centre and radius; false when either key is 0 or there is no
    // registry.
    bool Same(int32_t keyA, int32_t keyB) const;

private:
    const Tarray* registry_;
    std::vector<ArcSource> records_;
};

// Reads under the registry's lock.  False without a registry or for a key
// outside 1..Count().
bool GetArcSource(const CNCVector& layer, int32_t key, ArcSource* source);
