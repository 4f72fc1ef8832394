#pragma once
// The reader of CAM350 text exports.  One export file carries the layer
// list, pad flashes, an aperture-macro library, the aperture table, the NC
// drill data and the graphics of every layer; `Cam350Export::ParseExport`
// reads it in one pass and writes one RS-274X file per CAM layer and one
// Excellon file ("Drill.drl") into a work folder.  The import dialog and
// `mvtool cam350` own one parse each; nothing here is shared between
// threads.
//
// Lengths of the export are integers of which kCam350UnitsPerInch make one
// inch.  Layer coordinates are written as integers of 1/10000 inch
// (format 3.4), macro primitives with four decimals, drill data with five.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The export's fixed unit: 12,700,000 per inch.
constexpr double kCam350UnitsPerInch = 12700000.0;
// Inches of one export unit.
constexpr double kCam350InchPerUnit = 1.0 / kCam350UnitsPerInch;

// Counts of "LINE n" and "POLYGON n" above this are refused.
constexpr int64_t kCam350MaxPoints = 1000000;
// Rings of a moiré aperture beyond this are not written.
constexpr int kCam350MaxMoireRings = 1000;

// The name of the converted drill file in the work folder.
inline constexpr const char* kCam350DrillName = "Drill.drl";

// The D code the graphic records select for an aperture id: ids below 0
// stay, ids 0..63 go through the fixed table, larger ids get 10 added.
int ApertureIdToDCode(int id);

// One line of the "*APERTURES2" section as a Gerber aperture definition
// (with its generated macro in front where the shape needs one); empty when
// the line yields nothing.
std::string Cam350ApertureDefinition(std::string_view line);

// The 21 shape names of the aperture table by index; -1 for a word that
// names none.
int Cam350ShapeIndex(std::string_view word);

class Cam350Export {
public:
    Cam350Export();

    // Reads and converts the export; on success the layer and drill files
    // stand in the work folder.  An empty folder makes a fresh "~%X" folder
    // in the work folder for temporary files.  On failure the parse data is
    // freed, the layer count is 0 and nothing is written.
    bool ParseExport(const std::string& path, const std::string& workFolder = {});
    // The same over a text already in memory (the fuzz target, tests).
    bool ParseText(std::string_view text, const std::string& workFolder);
    void FreeParseData();

    // ---- results ------------------------------------------------------------
    const std::string& WorkFolder() const { return workFolder_; }
    // The layer names as the export lists them (shown, never used as paths).
    const std::vector<std::string>& LayerNames() const { return layerNames_; }
    int LayerCount() const { return layerCount_; }
    // The file name of each layer in the work folder: made of the name's
    // safe characters, unique per layer, never "Drill.drl", "." or "..".
    const std::vector<std::string>& LayerFileNames() const { return layerFiles_; }
    // True when the layer's file was written (it had graphics or pads).
    bool LayerFileWritten(int layer) const;
    std::string LayerFilePath(int layer) const;
    int LayerFlashCount(int layer) const;
    const std::string& LayerStream(int layer) const;
    size_t ApertureCount() const { return apertures_.size(); }
    int MacroCount() const { return macroCount_; }
    int DrillToolCount() const { return static_cast<int>(drillTools_.size()); }
    int DrillHitCount() const { return drillHits_; }
    // "Drill.drl" and its full path when the drill file was written.
    const std::string& DrillName() const { return drillName_; }
    const std::string& DrillPath() const { return drillPath_; }

    // ---- the steps of the graphic records ----------------------------------
    void SwitchLayer(int index);
    void SelectAperture(int id);
    void SetFill(int n);
    // Writes the layer files and the drill file; frees the drill text.
    void WriteLayerFiles();

private:
    enum class Keyword { None, Line, Arc, Aperid, Layer, Width, Fill, GrId, Polygon, Polytype, Circ };
    struct Record {
        Keyword keyword = Keyword::None;
        size_t needed = 0;
        std::vector<double> numbers;
    };

    bool BeginParse(const std::string& workFolder);
    void ResetParseState();
    bool ReadLayers(std::string_view section);
    bool ReadMacroBlock(std::string_view block);
    void ReadDrillTools(std::string_view section);
    void ReadDrillPaths(std::string_view section);
    void ReadGraphicBlock(std::string_view block);
    bool StartRecord(Record& record, Keyword keyword, int64_t count, bool macro);
    void FlushMacroRecord(Record& record, std::string& text);
    void FlushGraphicRecord(Record& record);
    void AssignLayerFileNames();
    std::string& Out();

    std::string workFolder_;
    std::vector<std::string> layerNames_;
    std::vector<std::string> layerFiles_;
    std::vector<std::string> streams_;
    std::vector<int> flashes_;
    std::vector<bool> written_;
    std::vector<std::string> padLines_;
    std::vector<std::string> apertures_;
    std::vector<int> drillTools_;
    std::string macroText_;
    std::string drillText_;
    std::string discard_;
    std::string drillName_;
    std::string drillPath_;
    int layerCount_ = 0;
    int macroCount_ = 0;
    int drillHits_ = 0;
    int currentLayer_ = -1;
    int currentAperture_ = -1;
    int currentDCode_ = -1;
    bool clearPolarity_ = false;
    int fill_ = 0;
    int exposure_ = 0;
    double macroWidth_ = 0;
};

// What the CAM350 import dialog hands to the main window after "Import".
// While the dialog runs the role slots hold layer indexes' names; after
// "Import" they hold the full paths of the layer files ("" = no layer).
struct CamImportResult {
    bool accepted = false;
    std::string top, bottom, mech, stencilTop, stencilBottom;
    std::string secondMech;  // never set: the dialog offers no such role
    std::string drillPath;
    bool drillPresent = false;
    std::string drillName;
    int drillSide = 0;    // 0 top, 1 bottom
    int mirrorFlags = 0;  // 2 "Mirror X", 1 "Mirror Y"
    std::string profile;  // the machine profile chosen, "Default.mpf" when none
};
