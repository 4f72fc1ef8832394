#pragma once
// One pick-and-place component list: the components of a board read from a
// design tool's text export (KiCad position files, '!'-separated reports,
// comma-separated lists with a header row, two-section "950"/"941" files,
// fixed-column text), their designators, footprints, positions, side and
// rotation.  Lengths are held in inches; every Y is stored negated (Y down,
// as the layers count), and the mirror flags negate X and Y before the
// extents are taken.  Record texts are UTF-8.
//
// A list is loaded, read and changed on the user-interface thread, one
// loading at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/pnp/PnpValueText.h"

class CNCProjectClass;
class CanvasDevice;
namespace pnp_xlsx {
struct Sheet;
}

// Field ids of the columns a reader recognises; bit (1 << id) of
// `FoundColumns` records that the column gave a value.
enum PnpFieldId : int {
    kPnpFieldDesignator = 0,
    kPnpFieldFootprint = 1,
    kPnpFieldMidX = 2,
    kPnpFieldMidY = 3,
    kPnpFieldRefX = 4,
    kPnpFieldRefY = 5,
    kPnpFieldPadX = 6,
    kPnpFieldPadY = 7,
    kPnpFieldLayer = 8,
    kPnpFieldRotation = 9,
    kPnpFieldComment = 10,
    kPnpFieldSizeX = 11,
    kPnpFieldSizeY = 12,
    kPnpFieldIndex = 13,
    kPnpFieldDevice = 14,
    kPnpFieldPins = 15,
    kPnpFieldPartNumber = 16,
    kPnpFieldInsertionX = 17,
    kPnpFieldInsertionY = 18,
    kPnpFieldTolerance = 19,
    kPnpFieldDescription = 20,
    kPnpFieldPopulate = 21,
    kPnpFieldFootprintDescription = 22,
    kPnpFieldHeight = 23,
};
constexpr int kPnpFieldCount = 24;
constexpr uint32_t kPnpLayerBit = 1u << kPnpFieldLayer;
constexpr uint32_t kPnpRotationBit = 1u << kPnpFieldRotation;

// A height read below 0 or at 0.315 inch or more.
constexpr double kPnpHeightOutOfRange = -1024.0;

struct PNP_COMPONENT_STRUCT {
    char Designator[32];  // a..z turned into A..Z
    char Footprint[64];
    double MidX, MidY;  // Y stored negated
    double RefX, RefY;
    double PadX, PadY;
    char Layer;       // 'T' top, 'B' bottom
    double Rotation;  // degrees
    char Comment[128];
    char FootprintDescription[64];
    char Description[64];
    double SizeX, SizeY;
    int32_t PackageIndex;
    int32_t Pins;
    int32_t OwnerObjectId;
    int32_t ListObjectId;
    int32_t RowIndex;  // position in its list, from 0, in reading order
    double Height;     // 0 when the file gives none
};

// A component definition of the two-section format, keyed by `Index` + 1
// in the side tables.
struct ComponentDefinition {
    char Designator[32];
    char Footprint[64];
    char FootprintDescription[64];
    char Description[64];
    char Side;
    char Comment[128];
    double SizeX, SizeY;
    int32_t Index;
};

// One entry of an alias table: the header words of one field; the header
// parse's result for the entry lives in `ColumnAliasState`.
struct ColumnAlias {
    int32_t FieldId;
    const char* Aliases[16];
};
constexpr int kPnpAliasCount = 24;

// What the last header parse found for one entry: the column it matched
// (-1 none) and the length unit its word names (ListUnit: none); for the
// fixed-column reader also where its word stands, the word's length (its
// unit mark included) and that length plus the spaces after it.
struct ColumnAliasState {
    int32_t Column = -1;
    int32_t Start = -1;
    int32_t Width = 0;
    int32_t WordLength = 0;
    PnpLengthUnit Unit = PnpLengthUnit::ListUnit;
};

extern const ColumnAlias DelimitedAliasTable[kPnpAliasCount];
extern const ColumnAlias FixedColumnAliasTable[kPnpAliasCount];
extern const ColumnAlias KicadAliasTable[kPnpAliasCount];

// The size of one package: pin pitch and outline extents, inches.
struct PackageSizeRecord {
    double pitch = 0;
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
};

// A request to draw a package outline on a board canvas (pixels).  The
// drawing goes through the board drawing service with `canvas` installed as
// its device for the duration of the call.
struct PackageDrawRequest {
    CanvasDevice* canvas = nullptr;
    double zoom = 1;                                   // the view's zoom; scales multiply it
    double labelScale = 1;                             // label size factor when `scale` is 0 or less
    bool hairline = false;                             // the view's hairline mode: every pen 0
    bool componentOutline = false;                     // drawn by the board view's component pass
    int32_t left = 0, top = 0, right = 0, bottom = 0;  // target rectangle
    int32_t width = 0, height = 0;                     // filled by callers, unused
    bool preview = false;                              // fit, black background, normal orientation and its label
    bool centreCross = false;                          // a small lime cross at the centre
    int32_t centreX = 0, centreY = 0;                  // where the package origin lands
    double scale = 0;                                  // pixels per inch at zoom 1; 0 or less fits
    double rotation = 0;                               // degrees
    bool unrotated = false;                            // without the view's quarter turns
    bool mirrored = false;                             // the component sits on the bottom side
};

// The package data that may lie beside a list ("name.EDA"), as the ODB++
// import reads it.
class PnpPackageData {
public:
    virtual ~PnpPackageData() = default;
    // The index of the package with that name (ASCII case ignored), -1 none.
    virtual int FindPackage(const char* name) const = 0;
    // The size record of a package; false for an invalid index.
    virtual bool PackageSize(int index, PackageSizeRecord& size) const {
        (void)index;
        (void)size;
        return false;
    }
    // Draws the package outline; false (nothing drawn) for an invalid index.
    virtual bool DrawPackage(int index, const PackageDrawRequest& request) const {
        (void)index;
        (void)request;
        return false;
    }
};
using PnpPackageReader = std::function<std::unique_ptr<PnpPackageData>(const std::string& path)>;
// Installed by the ODB++ import; without one no package data is found.
void SetPnpPackageReader(PnpPackageReader reader);

// A message box with the error icon and no owner, as the reader dispatch
// shows a refused workbook (title "Pick & Place XLSX import").  Installed by
// the program; without one the message goes to the debug log.
using PnpMessageBox = std::function<void(const std::string& title, const std::string& text)>;
void SetPnpMessageBox(PnpMessageBox box);
constexpr char kPnpXlsxImportTitle[] = "Pick & Place XLSX import";

// Units of `TPickAndPlaceClass::Units`.
enum : int32_t { kPnpUnitsInch = 0, kPnpUnitsMil = 1, kPnpUnitsMm = 2 };

constexpr int kPnpMaxComponents = 100000;
constexpr int kPnpHeaderColumns = 56;

class TPickAndPlaceClass {
public:
    TPickAndPlaceClass();
    TPickAndPlaceClass(const char* fileName, uint8_t flags, int unitsHint);
    ~TPickAndPlaceClass();
    TPickAndPlaceClass(const TPickAndPlaceClass&) = delete;
    TPickAndPlaceClass& operator=(const TPickAndPlaceClass&) = delete;
    TPickAndPlaceClass(TPickAndPlaceClass&&) = default;
    TPickAndPlaceClass& operator=(TPickAndPlaceClass&&) = default;

    double MinX, MaxX, MinY, MaxY;  // of the values read, after mirroring, before Y is negated
    bool HeaderFound = false;
    int32_t ColumnField[kPnpHeaderColumns] = {};
    std::string ErrorText;
    // What the accepted reader left out or supplied, for the user to hear:
    // the rows that give no position (no X and Y of the middle or reference
    // point) and are no components, the rows left out naming why, the parts
    // placed on top or at 0 degrees because their side or rotation was
    // blank.  Empty when every row was read as it stands.
    std::string Note;
    // The separator of delimited text rows: ',' or, for the lists that
    // spreadsheets write in comma-decimal locales, ';'.
    char Separator = ',';
    bool XlsxNumbers = false;
    std::string FileName;
    // The records read: Items[0 .. Count() - 1].  `Capacity` is how many the
    // reader allocated (one spare).
    std::vector<PNP_COMPONENT_STRUCT> Items;
    int32_t Capacity = 0;
    int32_t FieldColumn[kPnpFieldCount] = {};
    bool MirrorX = false, MirrorY = false;
    std::unique_ptr<Tarray> Selection;  // keys index + (tag << 24), no records
    int32_t Units = kPnpUnitsMm;
    bool UnitsFound = false;
    bool RotationInDegrees = true;
    int32_t TopCount = 0, BottomCount = 0;
    std::unique_ptr<Tarray> TopTable, BottomTable;
    int32_t Total = 0;
    uint32_t FoundColumns = 0;
    std::unique_ptr<PnpPackageData> Packages;
    std::string PackageFileName;
    int32_t ObjectId = 0;
    std::vector<PNP_COMPONENT_STRUCT> RetainedItems;
    // The reader that accepted the file: "xlsx", "kicad", "report",
    // "delimited", "two-section", "fixed"; empty before a successful reading.
    std::string ReaderName;

    int32_t Count() const { return static_cast<int32_t>(Items.size()); }

    bool Allocate(int n);
    void FreeItems();
    bool Load();
    bool ReadFile();
    // The list of a workbook (".xlsx"): the placements of every worksheet
    // with a placement header, each sheet's side from its Layer column or
    // its name; false with `ErrorText` naming the part, row and column of a
    // refused cell.
    bool ReadXlsx();
    bool ReadDelimitedText();
    bool HasComponents() const;
    bool Reload(uint8_t flags);
    bool SaveToProject(CNCProjectClass* project) const;

    void AddToSelection(int index, int tag);
    void ClearSelection();
    bool SelectByDesignator(const char* designator, int indexHint, int tag);
    TPickAndPlaceClass* SetObjectId(int id, bool force);

    void FreeSideTables();
    bool FindSideEntry(const char* number, ComponentDefinition* entry, char side) const;
    void StripFieldQuotes();

    // ---- text formats ----
    bool ParseHeader(const char* line, int& columns, int cellCount, const char* const* cells);
    bool ParseRow(const char* line, int& fields, int cellCount, const char* const* cells, PNP_COMPONENT_STRUCT* record);
    // Lengths without a unit of their own are in the unit their column's
    // word names, else in `Units`.
    bool ParseLength(const char* text, double& inches, PnpLengthUnit columnUnit = PnpLengthUnit::ListUnit) const;
    bool ParseXValue(const char* text, double& x, PnpLengthUnit columnUnit = PnpLengthUnit::ListUnit);
    bool ParseYValue(const char* text, double& y, PnpLengthUnit columnUnit = PnpLengthUnit::ListUnit);
    bool ParseHeightValue(const char* text, double& height, PnpLengthUnit columnUnit = PnpLengthUnit::ListUnit) const;
    bool ReadKicadPositionFile();
    bool IsKicadPositionFile(const std::vector<std::string>& lines);
    bool ParseKicadHeader(std::string& line, int& columns);
    bool ParseKicadRow(std::string& line, int& fields, PNP_COMPONENT_STRUCT* record);

    // ---- fixed-column and two-section formats ----
    bool ReadUunitsFile();
    bool ParseColumnHeader(std::string& line, int& entries);
    bool ParseColumnRow(const std::string& line, int& entries, PNP_COMPONENT_STRUCT* record);
    bool ReadComponentDefinitions();
    bool ReadDefinitionUnits(const std::string& text);
    bool ReadDefinitionSection(const std::string& text, char side);
    bool ParseDefinitionRecord(const std::string& line, ComponentDefinition* entry, char side);
    bool CreateSideTable(char side);
    bool ReadPlacementSection(const std::string& text, char side);
    bool ParsePlacementRecord(const std::string& line, PNP_COMPONENT_STRUCT* record, char side);

private:
    // The alias state of the header parsed last, per table position.
    ColumnAliasState aliasState_[kPnpAliasCount];
    // Why a reader that found its header took no row, for the refusal.
    std::string PositionProblem;
    // Why the line that came nearest to a header was refused as one (the
    // line of most known column words over the readers tried), for the
    // refusal of a list no reader takes.
    std::string headerProblem_;
    int headerProblemColumns_ = 0;
    // The fixed-column header's words that no entry took: their columns
    // take the values under them, which no field reads.
    std::vector<ColumnAliasState> unknownColumns_;
    // What the last header parse met besides its known words: the words it
    // did not know, and the two words that named one field (the header is
    // then refused); its known words counted.
    struct HeaderWords {
        std::vector<std::string> words;  // per column, as written
        std::vector<std::string> unknown;
        std::string sameField;
        int known = 0;
    } headerWords_;

    // The components of one worksheet whose listed row headerRow is its
    // header, appended to records; throws naming the cell (context) that
    // refuses the workbook.
    void ReadXlsxSheet(const pnp_xlsx::Sheet& sheet, size_t headerRow, bool severalSheets,
                       std::vector<PNP_COMPONENT_STRUCT>& records, std::string& context);
    void ResetExtents();
    void BeginReading();
    void ShowXlsxMessage(const std::string& text) const;
    void ResetHeaderState();
    bool MatchHeaderField(const ColumnAlias* table, const std::string& field, int column);
    // A header word's length unit becomes the list's unit.
    void TakeColumnUnit(PnpLengthUnit unit);
    // Keeps why a line with known column words was refused as a header.
    void NoteRefusedHeader(size_t lineIndex);
    void ActOnField(int fieldId, const std::string& text, PNP_COMPONENT_STRUCT* record, PnpLengthUnit unit);
    // The line loop shared by the delimited, KiCad and fixed-column readers:
    // unit lines and headers until a header of at least 5 columns whose
    // designator, position, layer and rotation columns reach the threshold,
    // then rows.
    bool ReadLines(const std::vector<std::string>& lines, int threshold,
                   const std::function<bool(std::string&, int&)>& header,
                   const std::function<bool(std::string&, PNP_COMPONENT_STRUCT*)>& row);
    // The rotation a field gives, in degrees; none when it is not an angle.
    std::optional<double> Rotation(const std::string& text) const;
    // Records why the row being read cannot be placed as it stands (the
    // first reason only); the line loop leaves such a row out and names it.
    void NoteFieldProblem(int fieldId, const std::string& text, const char* what);
    std::string rowProblem_;
};

// The list stored under record 0x40000010 of a project, restored from the
// file the project carries (the path map: EmbeddedFileEntry records); null
// when the record is not a list, names no path, the path is not in the map
// or its file is missing, or the file does not load.
std::unique_ptr<TPickAndPlaceClass> LoadPickAndPlaceFromProject(CNCProjectClass* project, Tarray* pathMap);
constexpr uint32_t kPickAndPlaceProjectRecord = 0x40000010;

// A list of the file loaded with the mirror flags (bit 0 X, bit 1 Y), as
// the layer import and the import browser take it: null unless it loads
// with components (then `error`, when given, says why).
std::unique_ptr<TPickAndPlaceClass> LoadPickAndPlaceList(const std::string& path, int mirrorFlags,
                                                         std::string* error = nullptr);

// When text begins and ends with a double quote, removes both; else false.
bool StripQuotes(char* text);

// '!'-separated reports with "VERSION = ", "UUNITS = " and "#---".
bool IsVersionUunitsReport(const char* path);
bool ConvertVersionUunitsReport(const char* path, const char* outputPath);

// A list file's bytes as UTF-8: a byte-order mark decides (UTF-8, UTF-16 LE
// or BE, the mark dropped); other text is kept when it is valid UTF-8, else
// read as Windows-1252.
std::string DecodePnpText(const std::string& bytes);
// The file decoded; false when it cannot be read.
bool ReadPnpTextFile(const std::string& path, std::string& text);

// The name ends in ".xlsx", letter case ignored.
bool IsXlsxFileName(const std::string& name);

// Copies text into a fixed field, cut between characters.
void CopyPnpField(char* target, size_t size, const std::string& text);
template <size_t N>
void CopyPnpField(char (&target)[N], const std::string& text) {
    CopyPnpField(target, N, text);
}
