#pragma once
// TODBpp: the converter of the ODB++ import.  One object converts the layer
// files of one step, one file at a time (LoadFile): it reads the file whole,
// keeps the tables the file's records refer to, builds the output text
// (Gerber, Excellon or a pick-and-place list) in `out` and writes it to the
// output path.  The tables reset with every file; the names, the EDA package
// data and the pick-and-place files written carry from file to file.
//
// Converters never stop at a bad record: every problem becomes one English
// line ending in CR LF in `diagnostics`, which the step conversion sends to
// the debug log.
//
// The members of the single conversions (apertures, drill tools, surfaces,
// fonts, packages) come with those conversions; until a mode's conversion is
// built, it converts nothing and LoadFile answers false for it.

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/TextBuffer.h"
#include "app/odbpp/OdbFiles.h"
#include "app/odbpp/OdbPackages.h"
#include "app/odbpp/OdbSymbolNames.h"
#include "app/toolpath/clipping/MvVCalcBIB.h"

class Tarray;

// LoadFile modes.
constexpr int kLoadFeatures = 1;  // features or profile to Gerber
constexpr int kLoadDrillPlated = 2;
constexpr int kLoadDrillNonPlated = 3;
constexpr int kLoadComponents = 4;  // components to the pick-and-place list
constexpr int kLoadEdaData = 5;     // the job's EDA package data

// Feature kinds of the feature index.
constexpr int32_t kFeatureLine = 1;
constexpr int32_t kFeaturePad = 2;
constexpr int32_t kFeatureArc = 3;
constexpr int32_t kFeatureText = 4;
constexpr int32_t kFeatureBarcode = 5;
constexpr int32_t kFeatureSurface = 6;

// One feature record of a features file: lines from firstLine to lastLine
// (counted from 0); the hole and island counts only for surfaces.  Key: its
// sequence number from 1 in file order.
struct FeatureIndexRecord {
    int32_t kind;
    int32_t firstLine;
    int32_t lastLine;
    uint8_t handled;
    int32_t holeCount;
    int32_t islandCount;
};

// One pad placement of a features file: the symbol number as written, the
// orientation code and angle, and the aperture made for it (0: none).
// Key: PadOrientationKey.
struct PadOrientationRecord {
    int32_t symbol;
    int32_t orientation;
    double angle;
    int32_t dCode;
};

// ((symbol + 10) x 1,000,000 + thousandths of a degree in [0, 360)) x 10 +
// code: pads share an aperture only when symbol, code and angle (to 0.001
// degree) agree.
int64_t PadOrientationKey(int symbol, int orientation, double angle);

// The standard font of a job (fonts/standard): cell size and spacing, and
// the strokes of characters 0 to 127 in font units.
struct FontStroke {
    double x1, y1, x2, y2;
    char polarity;  // 'P' or 'N'
    char shape;     // 'R' round or 'S' square
    double width;   // inches; 0 or less: 0.012
};
struct FontBox {
    double minX = 1e100, maxX = -1e100, minY = 1e100, maxY = -1e100;
    bool Empty() const { return minX > maxX || minY > maxY; }
    void Add(double x, double y);
    void Add(const FontBox& box);
};
struct FontGlyph {
    std::vector<FontStroke> strokes;
    bool defined = false;
    FontBox box;
};
struct StandardFont {
    bool loaded = false;
    bool attempted = false;
    double xSize = 0, ySize = 0, offset = 0;
    FontBox box;
    FontGlyph glyphs[128];
};

// A user-defined symbol loaded from the job's symbol folder: its record
// stream (UserSymbols.h), what the load met, and its unit (1 inch files,
// 1/25.4 millimetre files).
constexpr int32_t kUserSymbolHasText = 1;
constexpr int32_t kUserSymbolHasBarcode = 2;
constexpr int32_t kUserSymbolNestedSymbol = 4;
constexpr int32_t kUserSymbolMalformed = 8;
struct UserSymbolRecord {
    std::vector<uint8_t> stream;
    int32_t flags = 0;
    double unitScale = 1.0;
};

// The transform of a user symbol being placed: a symbol point (px, py)
// lands at X = m(s px cos + s py sin) + x, Y = s py cos - s px sin + y.
struct SymbolPlacement {
    double scale = 1, cosine = 1, sine = 0, mirror = 1, x = 0, y = 0;
    void Apply(double px, double py, double& outX, double& outY) const;
};

// A drill tool of a drill layer's features file (key: symbol number + 1);
// sizes in file units.
struct DrillTool {
    int32_t symbol = 0;
    bool oval = false;
    double width = 0, height = 0;
    double angle = 0;     // degrees, ovals only
    uint8_t plating = 0;  // 0 not given, 1 plated, 2 non-plated, 3 via
    double plusTolerance = 0, minusTolerance = 0;
};

// A hole or slot of a drill layer, in file units after the step placement.
struct DrillFeature {
    double startX = 0, startY = 0, endX = 0, endY = 0;
    int32_t symbol = 0;
    int32_t orientation = 0;
    bool slot = false;
    bool plated = false;
    std::string attributes;  // at most 510 characters
};

// What the conversions of one converter wrote and left out, over all its
// files: features of Gerber layers written and skipped, holes and slots
// of drill files written and left out.
struct OdbConversionCounts {
    int64_t features = 0;
    int64_t skipped = 0;
    int64_t holes = 0;
    int64_t slots = 0;
    int64_t skippedHoles = 0;  // of `skipped`: holes and slots left out
};

// Symbol numbers of a features file ("$n", and the symbol field of its
// records) run from 0 to this; a record naming another is not read, so
// that D-codes (n + 10), tool numbers (n + 1) and placement keys stay in
// range.
constexpr int kMaxOdbSymbolNumber = 9999999;
inline bool IsOdbSymbolNumber(int64_t number) {
    return number >= 0 && number <= kMaxOdbSymbolNumber;
}

constexpr int kOdbLineSize = 4096;
constexpr int kOdbLineMaxLength = 4094;
constexpr double kNoCoordinate = -1073741824.0;
constexpr int kMaxOdbJobNameLength = 387;

class TODBpp {
public:
    TODBpp();
    ~TODBpp();
    TODBpp(const TODBpp&) = delete;
    TODBpp& operator=(const TODBpp&) = delete;

    // --- Files ---
    // Converts inputPath in a mode to outputPath (none: nothing is written).
    // False for a file that cannot be read, a failed conversion or a failed
    // write.  A conversion that succeeds with no output writes no file and
    // answers true.
    bool LoadFile(const char* inputPath, const char* outputPath, int mode, const char* layerName);
    // The start of every LoadFile: the per-file tables and state emptied.
    void Reset();
    void SetUnits(bool inch);

    // --- Conversions of the single modes (on the file's lines) ---
    bool ConvertFeatures(const OdbLines& lines, const char* layerName);
    bool ConvertDrill(const OdbLines& lines, const char* layerName, bool plated);
    bool ConvertComponents(const OdbLines& lines, const char* layerName, bool easyEdaPro, const char* outputPath);
    bool ReadEdaData(const OdbLines& lines);

    // --- Components to the pick-and-place list (OdbComponents.cpp) ---
    void WritePickPlaceHeader();
    // `number`: the record's line in the components file, which names a
    // record that is skipped.
    bool WriteComponentRow(const char* partName, const char* value, const char* manufacturerNumber, bool easyEdaPro,
                           const char* device, int number);
    bool ReadToeprint(int number);
    void CloseComponentRow();
    bool ReadComponentAttributeName();

    // --- EDA packages (OdbEdaData.cpp) ---
    bool ReadEdaAttributeName();
    bool ReadPackage();
    bool ReadPin();
    // The outline record of `line` (its first token names it); false when
    // the record fails.
    bool ReadOutlineRecord(const char* keyword);
    bool CloseEdaContour();
    void FlushOutline();
    void FinishPackage();
    void ClearPackages();

    // --- Package lookups and drawing (OdbPackageDrawing.cpp) ---
    // The first package whose name equals `name` ignoring ASCII case; -1.
    int FindPackage(const char* name) const;
    bool PackageSize(int index, PackageSizeRecord& size) const;
    bool DrawPackage(int index, const PackageDrawRequest& request) const;

    // Pre-scan of a features file: its units and the feature index.
    void ScanFeatures(const OdbLines& lines);
    bool AddFeatureIndex(int kind, int firstLine, int holes, int islands, int lastLine);

    // True for the top side: "Top" or "Bot" in the output file's name.
    bool PnpSideFromName(const char* outputPath);

    // --- Reading `line` at `linePos` into `token` ---
    // Copies at most kOdbLineMaxLength characters into `line`; position 0.
    void SetLine(std::string_view text);
    bool NextToken();
    bool NextField();
    bool NextDouble(double& value);
    bool NextInt(int& value);
    bool NextQuoted(char* dst, int size);
    // Record readers name the first field a record lacks: StartRecord goes
    // back to the line's start and forgets the last one, Need passes `read`
    // through and, when it is false, keeps `field` unless one is kept.
    void StartRecord();
    // A units record ("UNITS=MM", "U MM", "UNITS=INCH", "U IN") sets the
    // file's units; any other text is a record that lacks its unit.
    bool ReadUnitsRecord(std::string_view text);
    bool Need(bool read, const char* field);
    // The field the last record read lacks ("end y"); null when the record
    // was read or failed for another reason.
    const char* lackingField = nullptr;
    // A record of `line` that was not read: its text for the notes names
    // its kind ("pad"), its line (from 0) and the field it lacks; its
    // diagnostics line is the conversion's own, `diagnostic` followed by the
    // line's number and text, or without one the notes' text.
    void ReportUnreadRecord(const char* kind, int lineIndex, const char* diagnostic = nullptr);

    // --- Gerber writer (OdbGerberWriter.cpp) ---
    // Appends to `out`: coordinates in millionths of an inch (%FSLAX26Y26),
    // each point through the step placement, then scaled by toInch.  A move
    // or line leaves out a coordinate equal to the last one written (the
    // input values compared), unless the step placement turns.  A point
    // whose millionths are not finite or do not fit 32 bits writes nothing:
    // one diagnostics line, and the primitive answers false.
    void GerberHeader(const char* title);
    void GerberFooter();
    void GerberForgetPosition();
    bool GerberMove(double x, double y);
    bool GerberLine(double x, double y);
    bool GerberArc(bool counterClockwise, double xs, double ys, double xe, double ye, double xc, double yc);
    bool GerberFlash(bool polarity, double x, double y);
    // Writes %LPD or %LPC (the inverse while invertedPolarity is set) unless
    // it is the polarity last written.
    bool GerberSetPolarity(bool polarity, bool force);
    // Writes the selection unless it is the last D number written; an
    // aperture not in definedApertures is reported and selected anyway.
    void GerberSelectAperture(int number);

    // --- Symbols and apertures (SymbolApertures.cpp, ThermalApertures.cpp) ---
    // Parses `token` as a standard or stencil-design symbol name.
    bool ParseStandardSymbol(ODB_APERTURE_STRUCT& symbol);
    // Writes the Gerber aperture of the symbol, turned by an ODB++
    // orientation code (0 to 9) and angle, at the end of `out` under the
    // symbol's D-code, records the number in definedApertures and raises
    // nextDCode past it.  A refusal writes nothing to `out`, usually one
    // diagnostics line, and answers false.
    bool DefineAperture(const ODB_APERTURE_STRUCT* symbol, int orientation, double angle);

    // --- Layer features (OdbFeatures.cpp) ---
    bool ReadSymbolRecord();
    bool ConvertPad(bool emit);
    bool ConvertLine();
    bool ConvertArc();
    bool BeginSurfaceOutline();
    bool TraceContourRecord();

    // --- Surfaces (OdbSurfaces.cpp) ---
    void ClearSurfaces();
    bool BeginSurface();
    bool ReadContourRecord();
    void EndSurface();
    void CloseContour();
    void AddContourPoint(double x, double y);
    void AddContourArc(bool counterClockwise, double xe, double ye, double xc, double yc);
    bool WriteSurfaceUnion();
    // The surfaces of a profile file as one dark area, in the profile's
    // units; false when the file draws no surface.
    bool WriteProfileArea(const std::string& profilePath);
    // Clears what lies outside the profile's surfaces within an inch of
    // every point drawn since drawnBox was emptied.
    void ClearOutsideProfile(const std::string& profilePath);
    // The surfaces collected since the last run, merged into one area and
    // written with one polarity (an area with holes as one region whose
    // contours are joined by cuts there and back); the collection emptied.
    void WriteSurfaceRun(bool dark);
    void WriteRegions(bool dark, const MvVCalcBIB::Paths& polygons);
    void WriteRegion(bool dark, const MvVCalcBIB::Path& polygon);

    // --- TEXT in the standard font (OdbText.cpp) ---
    bool TextFeature();
    bool LoadStandardFont();
    bool RenderText(bool mirror, bool positive, int version, const char* text, double widthFactor, double ySize,
                    double xSize, double rotation, double y, double x);
    // Codes 0 to 7, or 8 and 9 with the angle read as the next number.
    bool DecodeOrientation(int code, double& rotation, bool& mirror);
    // The polarity token ("P" positive), the orientation code and its angle
    // of a TEXT or BARCODE record.
    bool ReadPolarityAndOrientation(bool& positive, double& rotation, bool& mirror);
    void ClearFont();

    // --- BARCODE (OdbBarcode.cpp) ---
    bool BarcodeFeature();
    void FillRectangle(bool mirror, bool dark, double top, double right, double bottom, double left, double rotation,
                       double y, double x);

    // --- User-defined symbols (UserSymbols.cpp) ---
    bool SerializeUserSymbol(const char* folder, const char* name);
    bool PlaceUserSymbol(const PadOrientationRecord& pad, const UserSymbolRecord& symbol, bool positive, double x,
                         double y);
    void ClearUserSymbols();

    // --- Drill layers (OdbDrill.cpp) ---
    bool ReadDrillSymbol();
    bool ReadDrillAttribute();
    bool ReadDrillPad();
    bool ReadDrillLine();
    bool ReadDrillArc();
    void AddDrillFeature(DrillFeature feature);
    bool IsPlatedDrill(int symbol, const std::string& attributes);

    // --- Texts ---
    // Appends a line to `diagnostics` / text to `out`; the bytes written.
    int DiagPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A diagnostics line about a record that could not be read (a file cut
    // short, a record that does not parse): counted in unreadRecords, the
    // first one's place in `diagnostics` kept in firstUnreadAt (-1: none
    // since the caller set it so).
    int UnreadPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int64_t unreadRecords = 0;
    int32_t firstUnreadAt = -1;
    // The notes' text of that first record when ReportUnreadRecord wrote it.
    std::string firstUnreadNote;
    // Lines for the import's notes about the files converted since the step
    // conversion emptied it (no line end; the caller names the layer):
    // what was read but differs from what the file says of itself.
    std::vector<std::string> notes;
    int OutPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FreeOut();

    // The members read and written by every conversion and by the step
    // conversion around them.
    bool inSurface = false;
    int32_t diagLength = 0;
    TextBuffer diagnostics = nullptr;
    std::string standardFontPath;
    std::string jobName;
    std::string stepName;
    std::string layerName;
    std::tm createdTime{};
    int32_t loadMode = 0;
    char line[kOdbLineSize] = {};
    int32_t lineLength = 0;
    int32_t linePos = 0;
    char token[kOdbLineSize] = {};
    TextBuffer out = nullptr;
    int32_t outLength = 0;
    double lastX = kNoCoordinate;
    double lastY = kNoCoordinate;
    bool darkPolarity = true;
    // Every polarity written is the inverse of the one asked for (the
    // features of a negative layer, over the profile's area).
    bool invertedPolarity = false;
    // Not empty: the features file is of a negative layer, whose image is
    // this profile's area less the features.
    std::string negativeProfilePath;
    // Every point the Gerber writer converted, in inches before the step
    // placement (the font box's type serves as a plain extent).
    FontBox drawnBox;
    bool unitsInch = true;
    double toInch = 1.0;
    double toMil = 1000.0;
    int32_t lastDCode = -1;
    int32_t writtenPolarity = -1;
    Tarray* featureIndex = nullptr;
    int32_t drillAttrIndex = -1;
    bool drillPassPlated = true;  // the holes the drill conversion writes: plated or the others
    bool polarity = true;
    bool isOutlineLayer = false;
    int32_t outlineAperture = -1;
    int32_t nextDCode = 10;
    Tarray* definedApertures = nullptr;  // aperture numbers defined in `out`, no payload
    std::string symbolsPath;
    std::string edaDataPath;
    uint8_t pnpSide = 1;
    bool rowOpen = false;
    std::string rowDesignator;
    int32_t rowRefPin = 0;
    int32_t componentRows = 0;  // CMP rows written by the last components file
    std::string pnpOutputPath[2];
    int32_t heightMaxAttr = -1;
    int32_t heightAttr = -1;
    int32_t mountTypeAttr = -1;
    int32_t polarityMarkerAttr = -1;
    int32_t componentCounter = 0;

    // Layer features: standard symbols under their D-codes, pad placements,
    // user-defined symbols; the feature index entry being converted.
    Tarray* symbols = nullptr;          // ODB_APERTURE_STRUCT under its D-code
    Tarray* padOrientations = nullptr;  // PadOrientationRecord
    std::map<int32_t, UserSymbolRecord> userSymbols;
    int32_t featureLine = 0;      // the first line of the feature being converted, from 0
    int32_t userSymbolDepth = 0;  // how deep in user symbols this converter loads

    // Surfaces: the contour being read, the contours of the layer, and
    // where each surface record's contours begin with its polarity.
    MvVCalcBIB::Path surfacePath;
    MvVCalcBIB::Paths surfacePaths;
    std::vector<std::pair<size_t, bool>> surfaceRecords;
    bool surfaceOutOfRange = false;
    bool surfaceUnread = false;  // a record of the surface was not read: it is left out whole
    bool surfaceDark = true;
    double contourLastX = 0, contourLastY = 0;
    double contourStartX = 0, contourStartY = 0;
    bool contourIsland = true;        // the flag of the contour being read
    int64_t contoursAgainstFlag = 0;  // of this file: wound against their I/H flag
    // Of this file: surface holes that another island of their surface
    // overlaps, which the union fills there; the first one's surface line.
    int64_t holesInIslandOverlaps = 0;
    int32_t firstHoleInIslandOverlapLine = 0;
    // Clipping runs the search for such holes may still take in this file.
    int64_t overlapCheckBudget = 0;

    StandardFont font;

    // A user symbol's reading (SerializeUserSymbol) and placing.
    std::vector<uint8_t> userSymbolStream;
    int32_t userSymbolFlags = 0;
    SymbolPlacement symbolPlacement;

    // Drill layers.
    std::map<int32_t, DrillTool> drillTools;
    std::vector<DrillFeature> drillHoles;

    OdbConversionCounts counts;

    // EDA packages: the records under index + 1 (kept over Reset, so that
    // the component files after the EDA data find them) and the package
    // objects in file order (destroyed by Reset).
    Tarray* packageTable = nullptr;
    std::vector<std::unique_ptr<TODBppPKG>> packages;
    int32_t packagesRead = 0;
    bool inContour = false;
    std::vector<uint8_t> edaOutline;
    OdbPackageRecord packageRecord{};
    std::unique_ptr<TODBppPKG> currentPackage;

private:
    bool Convert(const OdbLines& lines, const char* inputPath, const char* outputPath, const char* layerName);
    void DeleteOtherSidePnpFile();
};

// The feature count a features file declares ("F n"; -1 when it declares
// none) and the feature records it holds (a surface from S to SE is one,
// a surface not ended counts too).
struct OdbFeatureCount {
    int64_t declared = -1;
    int64_t found = 0;
};
OdbFeatureCount CountFeatureRecords(const OdbLines& lines);

// A component property record "PRP name value": the value of the property
// `name` (ASCII case ignored) into dst[size].
bool ReadPropertyValue(const char* line, const char* name, char* dst, int size);

// Test hook: replaces the conversion of one mode (1 to 5); null puts the
// mode's own conversion back.  The replacement writes into the converter's
// `out` as a conversion does.
using OdbModeConversionForTesting = bool (*)(TODBpp& converter, const OdbLines& lines, const char* layerName);
void SetOdbModeConversionForTesting(int mode, OdbModeConversionForTesting conversion);
