#pragma once
// The one road by which a set of manufacturing files becomes items of the
// object table: each present file is loaded as one item, every layer of the
// set is stacked on the first, the drill items go to the side "DefDrillLayer"
// names, and two or more items become one group in a fixed member order.
//
// The main window's services (loading a Gerber item, placing, fitting on the
// desk, redrawing, V-cut and pick-and-place items, recomputing) come through
// LayerImportHost, so the order of work and its results do not depend on the
// window; the main window implements the host.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/core/LayerKind.h"
#include "app/writers/DrillData.h"

class CNCObj;
class CNCObjGroup;

// Sides of the board as items keep them (CNCObj::layerGroup).
constexpr int kTopSide = 0;
constexpr int kBottomSide = 1;

constexpr int kImportDrillSlots = 8;
constexpr int kImportExtraSlots = 13;

// Where the first layer of an inserted set goes, and what the import made.
struct ImportPlacement {
    double x = 0, y = 0;           // board dots
    bool centre = false;           // the position names the item's centre
    double rotation = 0;           // degrees
    CNCObjGroup* group = nullptr;  // written: the group of two or more items
    CNCObj* item = nullptr;        // written: the single item, else null
};

// A layer beyond the set's two copper files: a Gerber file as copper of its
// side, or a vector program (engraving) as a vector-program item.
struct LayerImportLayer {
    std::string path;
    int side = kTopSide;
    bool vector = false;
};

struct LayerImportRequest {
    bool showProgress = false;
    bool centreObjects = false;
    int invertCopper = 0;
    std::string topCopper, bottomCopper, mechanical1, mechanical2;
    std::vector<LayerImportLayer> layers;  // after the copper files, in this order
    std::array<std::string, kImportDrillSlots> drills;
    // Readers the caller gives for a drill slot; the import takes each one
    // it uses (the entry becomes null) and leaves the others.
    std::array<std::unique_ptr<TDrill>, kImportDrillSlots> readers;
    // Slots of countersink holes: marked as countersinks and kept on the side
    // given (kTopSide or kBottomSide); the other slots go to the drill side.
    std::array<std::optional<int>, kImportDrillSlots> countersinkSides;
    std::string stencilTop, stencilBottom;
    int insertMarker = 0;
    ImportPlacement* placement = nullptr;
    int mirrorFlags = 0;  // LayerMirror bits
    std::array<std::string, kImportExtraSlots> extras;
    std::string pickAndPlace;
    bool placeFirstAtPlacement = false;
    // The order of a drawing's set: the mechanical files are made first (so
    // the first of them is the set's reference), go to the bottom side when
    // any other item of the set lies there, and the drill slots are read
    // from the last to the first.  The group keeps the member order.
    bool mechanicalFirst = false;
    bool drillSlotsLastFirst = false;
    // Called with every item of `layers` as soon as it is made.
    std::function<void(CNCObj&)> layerMade;
};

class LayerImportHost {
public:
    virtual ~LayerImportHost() = default;

    // A Gerber file as a new item of the table (null when it does not load).
    virtual CNCObj* AddGerberObject(const std::string& path, LayerKind kind, int side, int invert, int mirror,
                                    int insertMarker, bool stencil) = 0;
    // The V-cut lines of a layer as a vector-program item, and a
    // pick-and-place list as an item; null when nothing was made.
    virtual CNCObj* AddVCutObject(const std::string& path, int side, int mirror) = 0;
    virtual CNCObj* AddPickAndPlaceObject(const std::string& path, int mirror, const CNCObj* reference) = 0;
    // A vector program as a new item of the table; null when it does not load.
    virtual CNCObj* AddVectorProgramObject(const std::string&, int) { return nullptr; }

    // Gives the new item the reference's file-origin offset and position.
    virtual void PlaceNewObjects(CNCObj& item, const CNCObj& reference);
    virtual void PlaceImportedObject(CNCObj& item, double x, double y, bool centre);
    // An item without a reference: the position that fits its size on the desk.
    virtual void FitToDesk(CNCObj& item);
    virtual void RedrawItem(CNCObj&) {}
    // Gives every item of one import the same frame (ShareImportFrame).
    virtual void ArrangeImportedObjects(const std::vector<CNCObj*>& items);
    // The set as a whole once made: centred on the usable desk when
    // `centre` (the import's "Center"); a set the desk cannot hold is named.
    virtual void PlaceImportedSet(const std::vector<CNCObj*>&, bool /*centre*/) {}
    virtual void FinishImport(const std::vector<CNCObj*>&) {}
    virtual void RecomputeAllProcesses() {}
    virtual void RebuildObjectTree() {}

    // Settings of "SettingsVRKE".
    virtual int DefDrillLayer() = 0;
    virtual void SetDefDrillLayer(int side) = 0;
    virtual bool PlaceAtOrigin() { return false; }  // "UseOrigin" or "RAZIREZO"
    virtual double Resolution() { return 1000.0; }  // dots per inch

    // What the user should hear of a file of the set (a drill file whose
    // holes lie off the board, one that does not read); logged unless the
    // host shows it.
    virtual void ReportImportNote(const std::string& text);
};

// The import; true when at least one item was made.
bool ImportLayerFile(LayerImportRequest& request, LayerImportHost& host);

// Moves every drill item without the countersink marker to the side, and
// makes it the default; true when an item changed side.
bool SetDrillLayerSide(int side, LayerImportHost& host);
