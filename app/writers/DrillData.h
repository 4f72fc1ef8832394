#pragma once
// The drill data of a drill layer as the drill writers and the hole editing
// read it: holes, the tool entries of the layer, and the flag of a secondary
// drill file.  The Excellon reader (app/importers, which defines the reading
// members) fills it: everything kept is in inches, hole Y values negated (the
// board view's Y axis points down), the extents in the file's sign.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolRecord.h"

class CNCProjectClass;

// One hole (inches, Y negated); a plain hole has its end equal to its start.
struct DrillHole {
    double Diameter;
    double X, Y;
    double EndX, EndY;  // the other end of a slot
    int32_t ToolIndex;
    uint8_t Slot;  // the hole has a distinct end point
    uint8_t Deleted;
    uint8_t Selected;
    int32_t SelectionMark;
};

// A tool entry of a drill layer, one per hole size, with its tool.  The
// stored entry is a file format (project files keep it raw): hole diameter
// at 0, T number 8, line text 12 (128 bytes), type word 140, use count 144,
// reserved 148, ToolRecord 152.
struct DrillToolEntry {
    double HoleDiameter;  // inches, what the entry drills
    int32_t ToolIndex;    // the Excellon T number
    char Name[128];
    int32_t TypeCopy;
    int32_t Marker;     // the reserved word; 0 in tools read from a file
    int32_t HoleCount;  // the use count; stored as 0 in projects
    ToolRecord Tool;
    // Kept in memory only: the stored entry has no room for them.
    double SecondDiameter;
    double Depth;
    uint8_t Secondary;
};

// The stored entry of the drill tool list (kDrillToolEntrySize bytes,
// little-endian): hole diameter, T number, name, type copy, marker, hole
// count, then the ToolRecord at kDrillEntryToolOffset.
void StoreDrillToolEntry(const DrillToolEntry& entry, unsigned char* bytes);
DrillToolEntry LoadDrillToolEntry(const unsigned char* bytes);

// The coordinate format of a drill file.  ZeroMode: 'L' leading zeros
// omitted (numbers right-aligned in their field), 'T' trailing zeros omitted
// (left-aligned), 0 none omitted (read like 'T').  The digit counts are
// clamped to 0..kMaxIntegerDigits and 0..kMaxDecimalDigits wherever they
// come from outside, so a field always fits the 31-character coordinate text.
struct ExcellonFormat {
    static constexpr int kMaxIntegerDigits = 6;
    static constexpr int kMaxDecimalDigits = 8;

    int32_t ZeroMode = 'L';
    int32_t IntegerDigits = 2;
    int32_t DecimalDigits = 4;
    int32_t Absolute = 1;
    int32_t Inches = 1;

    // The digit counts brought into their ranges.
    void Clamp();
};

// The program-wide format that a new reader starts from.
ExcellonFormat& ExcellonDefaults();

class TDrill {
public:
    static constexpr int kPathBytes = 1040;
    static constexpr int kLineBytes = 16384;
    // A line of this many characters ends the file: not a drill file.
    static constexpr int kLineLimit = 16376;
    // More holes than this fail the read ("R" repeats grow a file fast).
    static constexpr int kMaxHoles = 5000000;
    // Tests lower the limit so that it is reached with a small file.
    static void SetHoleLimitForTesting(int limit);

    TDrill();
    // path: the drill file (UTF-8; a text that is no valid UTF-8 or longer
    // than kPathBytes - 1 throws EConvertError); flags: LayerMirror bits.
    TDrill(const char* path, int flags);
    ~TDrill();
    TDrill(const TDrill&) = delete;
    TDrill& operator=(const TDrill&) = delete;

    // ---- reading (Excellon reader) ----
    // The tool-description file first when one is set, then the drill file,
    // strictly or leniently; false when the file cannot be opened.
    bool Read();
    bool ReadLenient();
    // The holes again (leniently) with new mirror flags; the tools stay.
    bool ReadWithFlags(int flags);
    bool OpenInput();
    void CloseInput();
    // The two-pass read of the open file; true when the body reached an end line.
    bool Parse(bool lenient);
    // A drill report beside the drill file; true when it defined a tool.
    bool ReadToolFile(const char* path);
    bool HasHolesAndTools() const;
    bool HasHoles() const;

    // ---- project ----
    // One 0x40000005 record; false (nothing written) without lists.
    bool SaveToProject(CNCProjectClass& project) const;

    // ---- format and state ----
    void SetFormat(const ExcellonFormat& format);
    ExcellonFormat Format() const;
    const char* Path() const { return path_; }
    const char* ToolFilePath() const { return toolPath_; }
    // Sets the tool-description file without reading it (an invalid text empties it).
    void SetToolFilePath(const char* path);
    // The file the data now stands for (a copy handed over); false when the
    // text is no UTF-8 or too long (the path stays).
    bool SetPath(const char* path);
    int Flags() const { return (MirrorX ? 1 : 0) | (MirrorY ? 2 : 0); }

    Tarray* Holes() { return holes_.get(); }  // DrillHole records, locked by their users
    Tarray* Tools() { return tools_.get(); }  // stored DrillToolEntry records, keyed by tool index + 1
    const Tarray* Holes() const { return holes_.get(); }
    const Tarray* Tools() const { return tools_.get(); }
    bool SecondaryDrill = false;  // a drill file of a layer set other than the main one

    // Format, per axis as files may write it; the program sets X and Y alike.
    int32_t ZeroMode = 'L';
    int32_t DecimalDigitsX = 4, DecimalDigitsY = 4;
    int32_t IntegerDigitsX = 2, IntegerDigitsY = 2;
    int32_t Absolute = 1;
    int32_t Inches = 1;

    // Extents of the holes with their radius, and of the hole centres
    // (inches, file sign).
    double MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
    double CentreMinX = 0, CentreMaxX = 0, CentreMinY = 0, CentreMaxY = 0;
    // The most digits before the point (all digits without one) of any
    // coordinate read; -1 before the first.
    int32_t LongestIntegerPart = -1;
    uint8_t CounterSink = 0;
    uint8_t MirrorX = 0, MirrorY = 0;
    double ReservedX = 0.0, ReservedY = 0.0;  // carried through projects only
    int32_t LineCount = 0;
    // Set when a read failed because of kMaxHoles.
    bool HoleLimitReached = false;
    // The header's zero pattern ("METRIC,LZ,000.000") set the digit counts.
    bool DigitsFromHeader = false;
    // The file's first line that is neither empty nor a comment (";") opens
    // an Excellon header ("M48"): what makes a file a drill file even when
    // it holds no hole.
    bool OpensWithHeader = false;
    // Rout-mode moves of the last read: straight cuts stored as slots, and
    // circular ones (G02/G03), which are not read.
    int32_t RoutedSlots = 0;
    int32_t UnreadRoutes = 0;

private:
    friend struct ExcellonParser;
    std::unique_ptr<Tarray> holes_;
    std::unique_ptr<Tarray> tools_;
    char path_[kPathBytes] = {};
    char toolPath_[kPathBytes] = {};
    std::FILE* file_ = nullptr;
};

// A drill layer from its project record (the nested list of one 0x40000005
// record); the path map holds EmbeddedFileEntry pairs (stored path, present
// path).  Null when the record is unusable or the file does not read.
std::unique_ptr<TDrill> LoadDrillFromProject(CNCProjectClass& project, Tarray* pathMap);

// The defaults in the main settings file, section "ExcellonImport".
void LoadExcellonImportSettings();
void SaveExcellonImportSettings();
// The reader's format becomes the default of the next import.
void RememberExcellonFormat(const TDrill* reader);
