#pragma once
// Excellon drill files written from drill holes: the drill layer's own save
// (decimal inches, the hole list's coordinates with only the export flags'
// sign changes) and the drill member of a layer set (one of the nine
// Excellon formats, coordinates through the export origin and scale) with
// its Gerber drill drawing.  Both number their tools the same way: one tool
// per hole key (floor(d x 10000 + 0.5)), T01, T02, ... ordered by the
// assigned bit's diameter, then by hole diameter, then by first meeting
// from the end of the hole list.  Every other Excellon text of the program
// is written line by line through ExcellonLines.  Numbers are written in
// the C locale's form whatever the process locale.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/writers/DrillData.h"
#include "app/writers/WorkAreaSelection.h"

class Tarray;

// ---- Excellon text, line by line ----

// How a coordinate is written: a decimal of `decimals` places, or, with a
// factor, the integer floor(value x factor + 0.5) zero-padded to `width`
// characters with its sign (printf's "%0*i", "%+0*i" with plusSign).  The
// value is written as given: a caller that wants no "-0" adds 0.0 first.
struct ExcellonNumberForm {
    int decimals = 5;
    double factor = 0;
    int width = 0;
    bool plusSign = false;
};

// The forms of one text, chosen for the reader it feeds: the line end, tool
// numbers padded to two digits ("T01") or not ("T1") where they are defined
// and where they are selected, the diameters' decimal places and the
// coordinates' form.
struct ExcellonTextForm {
    const char* lineEnd = "\r\n";
    bool paddedToolDefinitions = true;
    bool paddedToolSelections = true;
    int diameterDecimals = 5;
    ExcellonNumberForm coordinates;
};

// Appends the lines of an Excellon text to `text`: "M48" and the lines that
// name its units and format, one "T<n>C<diameter>" per tool, "%" closing the
// header, the body's tool selections, holes "X<x>Y<y>" and slots
// "X<x>Y<y>G85X<x>Y<y>", and "M30".  The caller gives the order.
class ExcellonLines {
public:
    ExcellonLines(std::string& text, const ExcellonTextForm& form) : text_(text), form_(form) {}

    // "M48", then each line as it stands ("INCH,LZ", "VER,1", ";FILE_FORMAT=2:5").
    void Header(std::initializer_list<std::string_view> lines = {});
    // A line as it stands: a units, format or comment line.
    void Line(std::string_view line);
    void DefineTool(int number, double diameter);
    void EndHeader();
    void SelectTool(int number);
    // False, the line written all the same, when a coordinate is no finite
    // number or, in the integer form, does not fit 32 bits (a caller that
    // must not write such a file drops it).
    bool Hole(double x, double y);
    bool Slot(double startX, double startY, double endX, double endY);
    void End();

private:
    bool Point(double x, double y);
    bool Coordinate(char axis, double value);
    void EndLine();

    std::string& text_;
    const ExcellonTextForm form_;
};

// ---- export flags and the export frame ----

// Bit 0 mirrors X; bit 1 keeps the Y direction (without it Y changes sign,
// undoing the board view's negated Y).
enum ExcellonExportFlags : int {
    kExcellonMirrorX = 1,
    kExcellonKeepY = 2,
};
double ExcellonX(double x, int flags);
double ExcellonY(double y, int flags);

// The three comment lines of an exported file: "<open>Mivra v<version>
// '<title>'", "<open>Origin: (x,y)", "<open>Scale: (sx:sy)" (percent); '*',
// '%' and line breaks of the title become '_'.
struct ExportCommentForm {
    const char* open;
    const char* titleEnd;
    const char* valueEnd;
};
inline constexpr ExportCommentForm kExcellonComments{"; ", "\r\n", " \r\n"};
inline constexpr ExportCommentForm kGerberComments{"G04 ", " *\r\n", " *\r\n"};
void AppendExportComments(std::string& text, const ExportCommentForm& form, const char* title,
                          const GerberExportPlacement& frame);
// The program's version text ("4.2.1.0.VRKE").
std::string WriterVersionText();

// The M48 header: "M48", "M72", the units line (may be empty), one
// "TnnC<diameter x factor>" per tool in file order, and "%".
void AppendExcellonToolTable(ExcellonLines& lines, const std::vector<DrillToolEntry>& tools,
                             const std::vector<size_t>& order, std::string_view unitsLine, double diameterFactor);

// The body after the header: per tool in file order that writesTool takes,
// "Tnn" and one line per hole of the tool in list order (with map applied
// to its points), then "M30".  False when a point could not be written
// (ExcellonLines::Hole).
bool AppendExcellonBody(ExcellonLines& lines, const std::vector<DrillHole>& holes,
                        const std::vector<DrillToolEntry>& tools, const std::vector<size_t>& order,
                        const std::function<bool(const DrillToolEntry&)>& writesTool,
                        const std::function<void(double& x, double& y)>& map, int32_t& plainCount, int32_t& slotCount);

// ---- tools ----

// The tools of a hole list, met from its last hole to its first: one per
// hole key, a zeroed entry with the hole's diameter and the name
// "drill d=%.3f", or the entry the drill tool list (stored entries keyed by
// hole key; may be null) holds under that key.  Every hole takes its tool's
// diameter.  A tool without an assigned bit (Type or Diameter 0) is assigned
// a drill bit (0x20000) of its hole diameter.
std::vector<DrillToolEntry> DrillToolsOfHoles(std::vector<DrillHole>& holes, const Tarray* drillToolList);

// Positions into the tools in file order (T01 first).
std::vector<size_t> DrillToolFileOrder(const std::vector<DrillToolEntry>& tools);

// Whether a hole is drilled by a tool: its diameter equals the tool's
// exactly, or its hole key does.
bool HoleOfTool(const DrillHole& hole, const DrillToolEntry& tool);

// ---- the drill layer's own save ----

struct ExcellonText {
    std::string text;
    int32_t toolCount = 0;  // tools listed in the header
    int32_t holeCount = 0;  // plain hole lines written
    int32_t slotCount = 0;  // G85 lines written
};

// The whole file of a hole list (DrillHole records, inches, Y negated); the
// header comments only with a title.
ExcellonText ExcellonFileText(const std::vector<DrillHole>& holes, const char* title, int flags,
                              const GerberExportPlacement& frame, const Tarray* drillToolList = nullptr);

// Writes the drill data's holes to path (temporary file, then rename); false
// and no file without holes or when the write fails.
bool ExportExcellonFile(const TDrill& drill, const char* path, const char* title, int flags,
                        const GerberExportPlacement& frame = {}, const Tarray* drillToolList = nullptr);

// The holes of a drill layer as values.
std::vector<DrillHole> DrillHolesOf(const TDrill& drill);

// ---- the drill member of a layer set ----

// The format codes of the set's Excellon members; any other code writes
// decimal inches.
enum ExcellonFormatCode : uint32_t {
    kExcellonInch23 = 0x8000000,
    kExcellonInch24 = 0x4000000,
    kExcellonInch25 = 0x20000000,
    kExcellonInch26 = 0x100000,
    kExcellonInch27 = 0x200000,
    kExcellonMetric32 = 0x2000000,
    kExcellonMetric33 = 0x1000000,
    kExcellonMetric34 = 0x10000000,
    kExcellonMetric25um = 0x40000000,
};
inline constexpr uint32_t kExcellonFormatCodes[] = {
    kExcellonInch23,   kExcellonInch24,   kExcellonInch25,   kExcellonInch26,     kExcellonInch27,
    kExcellonMetric32, kExcellonMetric33, kExcellonMetric34, kExcellonMetric25um,
};

// What a format code writes.
struct ExcellonFormatLine {
    const char* formatLine;  // "; INCH 2.3 TZ"
    bool metric;
    double coordinateFactor;  // 0: decimal inches
    double diameterFactor;
    int digits;  // zero-padded width of each coordinate
};
ExcellonFormatLine ExcellonFormatOf(uint32_t formatCode);

// A set member's drill file and drill drawing, made from drill hits
// (DrillHole records in machine inches, Y up).  The tools come from
// DrillToolsOfHoles with the drill tool list.  A tool assigned a router
// (0x100000) gets no section unless the transformation mode is on.
struct DrillLayerTexts {
    std::string excellon;  // empty when no hole line was written
    std::string drawing;   // the ".GM9" text; empty without hits
    int32_t toolCount = 0;
    int32_t holeCount = 0;
    int32_t slotCount = 0;
};
DrillLayerTexts DrillLayerFiles(std::vector<DrillHole> hits, const Tarray* drillToolList, uint32_t formatCode,
                                const char* layerName, const GerberExportPlacement& frame, bool transformationMode);

// The path of the drill drawing beside a drill file: its extension
// replaced by ".GM9" (added when it has none); a bottom drill file
// (".DRLB") gets ".GM9B", so the two sides' drawings never collide.
std::string DrillDrawingPath(const std::string& drillPath);
