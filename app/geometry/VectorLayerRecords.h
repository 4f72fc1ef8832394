#pragma once
// The records kept in the lists of a vector layer (CNCVector) and the element
// stream of a contour.  Coordinates are raster pixels of the layer: x is the
// column (0 at the left), y the row (0 at the top).
//
// Element stream: elements one after another, each a 16-bit length and that
// many bytes; the length tells the kind.  A line element (length 40) is
// x1, y1, x2, y2 (doubles) and the count of chain points it was made from
// (int32), then 4 unused bytes.  An arc element (length 88) is laid out as
// ArcRecord below.  Multi-byte fields are little-endian.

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

struct ContourState {
    uint8_t enabled;
    uint32_t toolChoice;
    uint8_t selected;
    uint32_t value;
};

// The element stream of one chain; the key is the chain's key.
struct ContourRecord {
    int32_t elementCount;
    uint8_t* stream;  // owned tracked block of streamBytes bytes
    int32_t minX;
    int32_t minY;
    int32_t maxX;
    int32_t maxY;
    uint8_t closed;
    uint8_t oriented;
    int32_t streamBytes;
    int32_t lastElementOffset;
    ContourState state;
    uint8_t pathState[48];  // for the path computations and the view; zero when built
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

struct ArcRecord {
    double startX;
    double startY;
    double endX;
    double endY;
    double centreX;
    double centreY;
    double startAngle;  // radians
    double endAngle;
    uint8_t counterClockwise;
    uint8_t fullCircle;
    uint8_t straight;  // drawn as a segment from start to end
    int32_t segmentCount;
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
