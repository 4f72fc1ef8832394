#pragma once
// The job written out as a layer set: one manufacturing file per layer role
// (RS-274X Gerber for copper, paste, mechanical, silk, mask and info layers;
// Excellon for the top and bottom drills, each with a Gerber drill
// drawing), and the target marks that can be inserted as Gerber layers.
// Free of widgets: the main window gathers its items into LayerSetItem
// records and hands the Gerber body of each vector layer in through a
// GerberBodyWriter, so the set can be written and checked on plain records.
//
// What always holds: every member is written whole or not at all (temporary
// file, then rename); a member that finds nothing to write writes no file;
// the export origin and scale act on the Gerber and Excellon members alike.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/core/LayerKind.h"
#include "app/writers/ExcellonWriter.h"
#include "app/writers/GerberWriter.h"

class CNCVector;
class TDrill;
class Tarray;
struct ViewRecord;

// ---- settings and the output record ----

// The export settings of a layer set (process-wide: the export dialog and
// the fiducial transformation set them).
struct LayerSetExportSettings {
    GerberExportPlacement frame;
    bool transformationMode = false;  // only while the 2D fiducial transformation runs
};
LayerSetExportSettings& LayerSetSettings();

// What a set export reports: the path each member wrote (whole, any length),
// per slot the items written in transformation mode, and the files written.
struct LayerSetOutput {
    static constexpr int kSlots = 16;
    std::array<std::string, kSlots> paths;
    std::array<int32_t, kSlots> itemCounts{};
    int32_t filesWritten = 0;
};

// ---- items ----

// What the set reads of one item of the object table.
struct LayerSetItem {
    LayerKind kind = LayerKind::kNone;
    int32_t side = 0;  // 0 top, 1 bottom
    bool visible = true;
    bool stencil = false;
    CNCVector* firstVector = nullptr;   // the copper vector layer
    CNCVector* secondVector = nullptr;  // the first tool's vector layer
    TDrill* drill = nullptr;            // the drill data of a drill item
    // Puts the item's vector layers where the item lies, right before they
    // are written: items may share one job layer, each at its own place.
    // Null: the layers are placed already.
    std::function<void()> place;
};

// Puts a vector layer where its drawing shows it for the writers: layer
// dots plus the view place its item's update gave it, in board inches from
// the desk's usable corner with Y up (deskHeightIn above the corner is
// layer Y 0), as the target marks and the registration holes are placed.
void PlaceLayerOnBoard(CNCVector& layer, double deskHeightIn);

// The items of the object table, each brought up to date with the view
// record first (null: its own).  With a desk height (inches, not negative)
// every item places its layers on the board before it is written;
// otherwise the layers keep the output placement they have.
std::vector<LayerSetItem> LayerSetItemsOfTable(const ViewRecord* view, double deskHeightIn = -1);

// Whether a Gerber member takes the item: a vector layer (the first, else
// the second), visible unless hidden items are included, on the side, and
// of the filter's kinds (paste: only stencil layers; copper: copper, raster
// images and vector text; any other: that kind; stencil layers only for
// paste).
bool GerberMemberTakes(const LayerSetItem& item, LayerKind filter, int32_t side, bool includeHidden);

// ---- the Gerber body of a vector layer ----

// Writes the RS-274X body of one vector layer (format code; pass -1: the
// whole body, 0, 1, ...: the image-polarity passes of the transformation
// mode) onto text, selecting its round apertures in the set member's shared
// table; returns how much it wrote (0: nothing).
using GerberBodyWriter = std::function<long(CNCVector& layer, GerberApertureTable& apertures, uint32_t formatCode,
                                            int pass, std::string& text)>;

// The bodies as the Gerber writer writes them: the layer's elements at their
// place on the board, through the export origin and scale (the polarity
// passes from the layer's polygon paths).
GerberBodyWriter LayerGerberBodies(const GerberExportPlacement& placement);

// ---- the set ----

class LayerSetExporter {
public:
    // drillToolList: the project's drill tool list (stored entries keyed by
    // hole key), may be null.
    LayerSetExporter(std::vector<LayerSetItem> items, GerberBodyWriter bodyWriter, const Tarray* drillToolList,
                     const LayerSetExportSettings& settings);

    // Every member in the set's order; true when any member wrote its file.
    // folder and base name make "<folder>/<base>.GTL" and so on.
    bool ExportLayerSet(const std::string& folder, const std::string& baseName, LayerSetOutput* output,
                        uint32_t formatCode);

    // One Gerber member; false (no file) when the items wrote nothing or the
    // write failed.  layerName may be null (no header comments).
    bool WriteGerberLayer(const std::string& path, LayerKind filter, bool includeHidden, LayerSetOutput* output,
                          int slot, uint32_t formatCode, const char* layerName, int32_t side);
    // One drill member and its drawing beside it (".GM9").
    bool WriteExcellonLayer(const std::string& path, int32_t side, LayerSetOutput* output, int slot,
                            uint32_t formatCode, const char* layerName);

    // The text of a Gerber member (empty when the items wrote nothing).
    std::string GerberLayerText(LayerKind filter, bool includeHidden, LayerSetOutput* output, int slot,
                                uint32_t formatCode, const char* layerName, int32_t side);
    // The drill hits of the visible items on the side (DrillHole records in
    // machine inches, Y up).
    std::vector<DrillHole> DrillHits(int32_t side);

private:
    std::vector<LayerSetItem> items_;
    GerberBodyWriter bodyWriter_;
    const Tarray* drillToolList_;
    LayerSetExportSettings settings_;
};

// One row of the set: file extension, Gerber (else Excellon), kind filter,
// side, output slot and layer name.
struct LayerSetMember {
    const char* extension;
    bool gerber;
    LayerKind filter;  // of a Gerber member
    int32_t side;
    int slot;
    const char* layerName;
};
extern const LayerSetMember kLayerSetMembers[16];

// ---- target marks ----

// A target mark is refused when the object table holds this many items.
constexpr int kTargetMarkItemLimit = 8176;
// "Target %.3f" with the size (inches).
std::string TargetMarkFileName(double sizeInch);
// The Gerber layer of a mark: a ring of outer diameter size/2 and inner
// size/2 - size/6 with two crossing bars of length size and width size/12,
// turned by the angle (degrees), flashed at the origin.
std::string TargetMarkText(double sizeInch, double angleDegrees);
// The item position (dots) at which the mark's centre lies at a board
// coordinate (inches from the desk's usable corner): the mark's layer
// starts half its size and the Gerber layer border before its centre.
double TargetMarkItemPosition(double coordinateInch, double sizeInch, double dotsPerInch, double borderInch);
