#pragma once
// The packages of an ODB++ job's EDA data: each package's record (name,
// pitch, extents, reference pin), its pins, and the outlines of its body and
// of each pin, kept as record streams in inches.  The converter reads them
// (TODBpp::ReadEdaData) before the component layers so that the
// pick-and-place list gets footprint names and reference pins; the package
// reader of the pick-and-place lists draws them (OdbPackageDrawing.cpp).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct PackageDrawRequest;
struct PackageSizeRecord;

// One package as the package table keeps it (key: package index + 1).
struct OdbPackageRecord {
    char name[80];
    double pitch;  // inches, as the extents
    double xmin, ymin, xmax, ymax;
    int32_t referencePin;       // occurrence from 0; 0 is the first pin
    uint8_t referencePinGiven;  // a valid ".polarity_marker" was read
    int32_t index;              // from 0 in file order
};

struct OdbPinRecord {
    char name[32];  // lower case
    double x, y;    // the pin's centre, inches
};

// Outline record types of a stream: an 8-byte header (payload size, type;
// signed 32-bit each) and the payload, coordinates in inches.
enum OdbOutlineRecord : int32_t {
    kOutlineRectangle = 1,     // lower-left x, y, width, height
    kOutlineContourBegin = 2,  // none
    kOutlineContourEnd = 3,    // none
    kOutlinePolygonBegin = 4,  // x, y, island byte + 7 padding
    kOutlineSquare = 5,        // centre x, y, half side
    kOutlineArc = 6,           // end x, y, centre x, y, counter-clockwise byte + 7 padding
    kOutlineSegment = 7,       // x, y
    kOutlinePolygonEnd = 8,    // none
    kOutlineCircle = 9,        // centre x, y, radius
};

// Appends one record to a stream.
void AppendOutlineRecord(std::vector<uint8_t>& stream, int32_t type, const double* values, int count, int flag = -1);

// One decoded record of a stream.
struct OutlineRecordView {
    int32_t type = 0;
    double v[4] = {};
    bool flag = false;
};
// Reads the record at `offset` and moves past it; false at the end or at a
// record that does not fit the stream.
bool NextOutlineRecord(const std::vector<uint8_t>& stream, size_t& offset, OutlineRecordView& record);

// The body (entry 0) or one pin: its outline stream and its pin record
// (all zero for the body).
struct OdbPackageEntry {
    std::vector<uint8_t> outline;
    OdbPinRecord pin{};
};

// One package of the EDA data with its body and pins, and what its drawing
// needs while it runs.
class TODBppPKG {
public:
    explicit TODBppPKG(const OdbPackageRecord& record);

    // Appends a pin (its name lower-cased first) and resolves the reference
    // pin again.
    void AddEntry(const OdbPinRecord& pin);
    // Hands a stream to the last entry, after what that entry holds; false
    // when the package has no entries.
    bool AttachOutline(std::vector<uint8_t>&& stream);
    // The reference pin's entry: occurrence + 1 when that is a pin entry,
    // else -1 and no name.
    void ResolveReferencePin();

    // The drawing placement: mirror sign +1 or -1; the angle t = angle for
    // +1, 180 - angle for -1 (degrees).
    void SetPlacement(double mirrorSign, double angle);
    // Every entry but the reference pin's in entry order, then the
    // reference pin's.
    void DrawEntries(const PackageDrawRequest& request, double scaleX, double scaleY, double labelScale);
    // One entry's outline and its name; true when the stream held a record.
    bool DrawEntry(int index, const PackageDrawRequest& request, double scaleX, double scaleY, double labelScale);
    // 0, 90, 180 or 270: the turn that brings the reference pin to the top
    // left.
    int EstimateOrientation() const;

    std::vector<OdbPackageEntry> entries;
    OdbPackageRecord record{};
    char referencePinName[128] = {};
    int32_t referencePinEntry = -1;

    // The drawing: contour start and current point (pixels), the placement.
    int32_t contourStartX = 0, contourStartY = 0, currentX = 0, currentY = 0;
    double placementCos = 1, placementSin = 0, placementAngle = 0, mirrorSign = 1;
    bool mirrored = false;
    int32_t centreX = 0, centreY = 0;

private:
    // A package point (inches) on the canvas, before the view's turn.
    void PlacePoint(double x, double y, double scaleX, double scaleY, double zoom, int32_t& px, int32_t& py) const;
};

// The value of the item with that index in an attribute list ("0=1.5,
// 2=abc;3"), cut to size - 1 bytes; false and empty when there is none.
bool AttributeValueByIndex(std::string_view text, int index, char* buffer, int size);
