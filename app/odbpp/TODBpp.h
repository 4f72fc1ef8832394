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
#include <string>

#include "app/core/TextBuffer.h"
#include "app/odbpp/OdbFiles.h"

class Tarray;
struct ODB_APERTURE_STRUCT;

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

    // --- Texts ---
    // Appends a line to `diagnostics` / text to `out`; the bytes written.
    int DiagPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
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
    bool unitsInch = true;
    double toInch = 1.0;
    double toMil = 1000.0;
    int32_t lastDCode = -1;
    int32_t writtenPolarity = -1;
    Tarray* featureIndex = nullptr;
    int32_t drillAttrIndex = -1;
    bool polarity = true;
    bool isOutlineLayer = false;
    int32_t outlineAperture = -1;
    int32_t nextDCode = 10;
    Tarray* definedApertures = nullptr;  // aperture numbers defined in `out`, no payload
    std::string symbolsPath;
    std::string edaDataPath;
    uint8_t pnpSide = 1;
    bool rowOpen = false;
    bool rowDesignator = false;
    std::string pnpOutputPath[2];
    int32_t heightMaxAttr = -1;
    int32_t heightAttr = -1;
    int32_t mountTypeAttr = -1;
    int32_t polarityMarkerAttr = -1;
    int32_t componentCounter = 0;

private:
    bool Convert(const OdbLines& lines, const char* inputPath, const char* outputPath, const char* layerName);
    void DeleteOtherSidePnpFile();
};

// A component property record "PRP name value": the value of the property
// `name` (ASCII case ignored) into dst[size].
bool ReadPropertyValue(const char* line, const char* name, char* dst, int size);

// Test hook: replaces the conversion of one mode (1 to 5); null puts the
// mode's own conversion back.  The replacement writes into the converter's
// `out` as a conversion does.
using OdbModeConversionForTesting = bool (*)(TODBpp& converter, const OdbLines& lines, const char* layerName);
void SetOdbModeConversionForTesting(int mode, OdbModeConversionForTesting conversion);
