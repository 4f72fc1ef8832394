#pragma once
// A layer's vector-text program: engraved lettering as stroke paths.  Each
// path is a run of elements in inches (a 16-bit kind, then its payload):
// kind 40 a line (42 bytes with the kind: start x, start y, end x, end y,
// the segment length), kind 80 an arc (90 bytes: start x, start y, end x,
// end y, centre x, centre y, radius, start angle, end angle, full-circle
// byte; angles a = -atan2(y - centre y, x - centre x), the arc running from
// the start angle to the end angle).  The program owns
// every path's element bytes; the path list is keyed 1, 2, 3, ... and locked
// by whoever walks it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Tarray;

constexpr int16_t kPncLine = 40;
constexpr int32_t kPncLineBytes = 42;
constexpr int16_t kPncArc = 80;
constexpr int32_t kPncArcBytes = 90;

// One stroke path of the list (records are copied byte for byte, so the
// element pointer is shared with the list's own record).
struct PncPathRecord {
    int32_t toolCode;  // 1 the "TI" text tool, 2 the "TC" one
    int32_t elementCount;
    uint8_t* elements;
    int32_t byteLength;
    int32_t lastElementOffset;  // of the last element's kind word
    uint8_t closed;             // the path ends where it starts; never joined
    int32_t extentsValid;       // the four values below hold the points' extents
    double minX, minY, maxX, maxY;
};
// The stroke record as the vector-program reader speaks of it.
using PncStrokeRecord = PncPathRecord;

// The lettering settings of the vector-text editor.  One program-wide set
// lives while the program runs (never in the settings file); every new
// program copies it, and a file read back may replace parts of its copy.
struct VectorTextSettings {
    int32_t italic = 0;
    int32_t width = 100;
    int32_t spacing = 3;
    int32_t lineSpacing = 8;
    double fontSize = 5.0;
};
VectorTextSettings& ProgramVectorTextSettings();

struct PncLine {
    double x1, y1, x2, y2;
};
struct PncArc {
    double x1, y1, x2, y2;
    double centreX, centreY, radius;
    double startAngle, endAngle;
    bool fullCircle;
};

// One element of a path as a walk reads it.
struct PncElement {
    int16_t kind = 0;  // kPncLine or kPncArc
    PncLine line{};
    PncArc arc{};
};

// The next element at *offset (bytes) within the path's bytes; false at the
// end, after elementCount elements, or at a kind that is neither a line nor
// an arc (such an element ends every walk).  *offset moves past it.
bool NextPncElement(const PncPathRecord& path, int32_t* offset, int32_t* index, PncElement* element);

// Element bytes as the reader builds them.
void AppendPncLine(std::vector<uint8_t>& bytes, double x1, double y1, double x2, double y2);
void AppendPncArc(std::vector<uint8_t>& bytes, const PncArc& arc);

// The first element's start and the last element's end (at
// lastElementOffset), times `scale`; false when there is none of kind line
// or arc.
bool PathRecordStartPoint(const PncPathRecord& path, double* x, double* y, double scale);
bool PathCursorPoint(const PncPathRecord& path, double* x, double* y, double scale);
// The elements in reverse order, each with its ends exchanged, in the
// path's own bytes; false (nothing changed) when the working copy is refused.
bool ReversePathBuffer(PncPathRecord& path);
// The same reversal written to `to` (room for byteLength bytes, apart from
// the path's own): the elements up to the first that is neither a line nor
// an arc, at most elementCount of them.  Returns the offset of the last one
// written, -1 for none; `offsets` is scratch room.
int32_t WriteReversedElements(const PncPathRecord& path, uint8_t* to, std::vector<int32_t>& offsets);

// A vector program: pen strokes read from a ".PNC" text file ("U" pen up,
// "X"/"Y" modal coordinates taking effect at the line end, Y negated, "TI"/
// "TC" the stroke mode, "MI"/"MM" passed over), strokes joined where their
// ends meet, and the editor's text and settings from the "#" lines that end
// the file.
class TPNCClass {
public:
    // Reading stopped by a malformed item (ErrorCode).
    enum : int { kBadX = 2, kBadY = 3, kBadT = 4, kBadM = 5 };
    // Two ends meet within this squared distance.
    static constexpr double kMeetSquared = 1e-8;

    TPNCClass();
    // The file name is kept up to 260 characters.
    explicit TPNCClass(const char* fileName);
    ~TPNCClass();
    TPNCClass(const TPNCClass&) = delete;
    TPNCClass& operator=(const TPNCClass&) = delete;

    // Adds a path with a copy of `bytes` under the next key; false when refused.
    bool AddPath(int32_t toolCode, const std::vector<uint8_t>& bytes, bool closed);
    Tarray* Paths() const { return paths_.get(); }

    // ReadFile, then JoinStrokes when it succeeded; false for an empty
    // name, a missing file, a malformed item or a file without segments.
    bool Load();
    bool ReadFile();
    // The reading on a text in memory (the file's whole text); true when no
    // item was malformed and at least one stroke was stored.
    bool ReadText(const char* text, size_t size);
    // Joins strokes of one mode whose ends meet, in list order, each stroke
    // growing while a later one meets it; true when strokes remain.
    bool JoinStrokes();
    bool Prepare(double) { return true; }
    // The sum of the segments' lengths over all strokes, under the list's lock.
    double PathLength() const;

    const std::string& FileName() const { return fileName_; }
    int ErrorCode() const { return errorCode_; }
    bool OutOfMemory() const { return outOfMemory_; }
    const VectorTextSettings& Settings() const { return settings_; }
    const std::u16string& Text() const { return text_; }
    // Extents of every coordinate read (Y negated); a flag says whether set.
    bool XValid = false, YValid = false;
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;

    int32_t Mirror = 0;  // non-zero: the text is mirrored
    double LowestY = 0;  // inches
    double HighestY = 0;

private:
    struct Reading;
    void FreePaths();
    void ParseMetaLine(const char* line, size_t size);
    bool StoreStroke(int32_t mode, const std::vector<uint8_t>& bytes, int32_t count, int32_t lastOffset,
                     bool extentsValid, const double extents[4]);

    std::unique_ptr<Tarray> paths_;
    std::string fileName_;
    int errorCode_ = 0;
    bool outOfMemory_ = false;
    VectorTextSettings settings_;
    std::u16string text_;
};
