#pragma once
// The records kept in the lists of a vector layer (CNCVector) and the element
// stream of a contour.  Coordinates are raster pixels of the layer: x is the
// column (0 at the left), y the row (0 at the top).
//
// Element stream: elements one after another, each a 16-bit length (its
// kind) and that many bytes.  A line element (length 40) is x1, y1, x2, y2
// (doubles) and an int32: the count of chain points it was made from when the
// vectoriser writes it, 0 when the path conversion writes it; then 4 spare
// bytes.  An arc element (length 88) is laid out as ArcRecord below.
// Multi-byte fields are little-endian; spare bytes are 0.

#include <bit>
#include <cstddef>
#include <cstdint>

class Tarray;

static_assert(std::endian::native == std::endian::little, "element streams are written in host order");

struct ChainPoint {
    int32_t x;
    int32_t y;
    bool operator==(const ChainPoint&) const = default;
};

// A traced chain: at least two points, kept in a tracked block with room for
// count + 2.  closed: the last point lies within one pixel of the first in x
// and y; oriented: the points run in the order of the clockwise walk.
struct ChainRecord {
    int32_t count;
    ChainPoint* points;
    uint32_t tag;
    Tarray* subList;  // owned; the tracer leaves it null
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    uint8_t closed;
    uint8_t oriented;
};

// The leading fields of every record that owns a block and a sub-list, as
// FreeArrayOfArrays reads them.
struct OwnedBlockRecord {
    int32_t count;
    void* block;
    uint32_t tag;
    Tarray* subList;
};
static_assert(offsetof(ChainRecord, points) == offsetof(OwnedBlockRecord, block));
static_assert(offsetof(ChainRecord, subList) == offsetof(OwnedBlockRecord, subList));

// What the editing, the view and the tool-path computation keep of a contour.
// All 0 when the vectoriser or the path conversion makes a record, except on;
// carried along unchanged when a record is copied or split.
struct ContourState {
    uint8_t on;            // enabled: drawn, written and cut while set
    int32_t toolCode;      // 0 first tool, 9 second tool of a dual-tool layer
    uint8_t selected;      // picked in the contour editor
    uint32_t value;        // kept for the editor; no reader in this core
    int32_t nestingDepth;  // nesting level of the source path (0 outermost)
    int32_t backupIndex;   // 1-based position of the counterpart in ContourBackup; 0 none
    int32_t pathIndex;     // index of the source path in its path list
    uint8_t reversed;      // made from the source path in reverse order
};

// One contour: its element stream and where it lies.  The key is the key of
// the chain it was made from, or the record's position + 1 for contours made
// from paths.
struct ContourRecord {
    int32_t elementCount;
    uint8_t* elements;  // owned tracked block of byteLength bytes
    int32_t minX;       // bounds x0, y0, x1, y1 (dots, before rotation)
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    uint8_t closed;
    uint8_t oriented;
    int32_t byteLength;
    int32_t lastElementOffset;  // where the last element's length word is
    ContourState state;
};

// A straight line with the count of chain points behind it: the line element
// of a stream, a pending run of the vectoriser and a record of LineList.
struct LineRecord {
    double x1;
    double y1;
    double x2;
    double y2;
    int32_t pointCount;
};

// An arc element and a record of ArcList.  Byte offsets in the element:
// start, end and centre at 0..40, angles at 48 and 56, the direction at 64,
// full circle at 65, straight at 66, large arc at 72, radius at 80.
struct ArcRecord {
    double startX;
    double startY;
    double endX;
    double endY;
    double centreX;
    double centreY;
    double startAngle;  // radians, -atan2(y - centre y, x - centre x) in layer coordinates
    double endAngle;
    uint8_t counterClockwise;  // the direction: atan2 of the layer coordinates grows from start to end
    uint8_t fullCircle;
    uint8_t straight;  // drawn as a segment from start to end
    uint8_t largeArc;  // the arc sweeps more than half a turn
    double radius;
};

constexpr uint16_t kLineElementBytes = 40;
constexpr uint16_t kArcElementBytes = 88;
constexpr int kElementHeaderBytes = 2;

// Writes the length and the line element at `at` (42 bytes).
void WriteLineElement(uint8_t* at, const LineRecord& line);
// Writes the length and the arc element at `at` (90 bytes).
void WriteArcElement(uint8_t* at, const ArcRecord& arc);
LineRecord ReadLineElement(const uint8_t* body);
ArcRecord ReadArcElement(const uint8_t* body);

// One element of a stream: its length and where its bytes start.
struct StreamElement {
    uint16_t length;
    const uint8_t* body;
};
// The element at *offset, advancing the offset; false at the end of the
// stream or when an element would run past it.
bool NextStreamElement(const uint8_t* stream, int streamBytes, int* offset, StreamElement* element);
