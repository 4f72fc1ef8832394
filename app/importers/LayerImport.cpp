/*
 * Turns the files named in one request into board items that lie in register, then groups and
 * places them as a set. The first layer or drill item made becomes the reference to which later
 * ones are aligned, so the order of steps in Import::Run decides what the set hangs on. The Gerber
 * extents gathered in board_ have to be complete before the drills are read, since the holes are
 * checked against them. The host creates and draws the items; its default methods do the aligning
 * and framing.
 */
#include "app/importers/LayerImport.h"

#include <algorithm>
#include <filesystem>

#include "app/core/DebugLog.h"
#include "app/importers/DrillLayerSource.h"
#include "app/importers/ExcellonFormatSearch.h"
#include "app/importers/ImportFrame.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"

namespace {

// Extra slots: the kind of each (kUnset: not read as a Gerber layer; slots
// 9 and 10 are V-cut layers, 11 is not read) and its side.
struct ExtraSlot {
    LayerKind kind;
    int side;
};
constexpr ExtraSlot kExtraSlots[kImportExtraSlots] = {
    {LayerKind::kTopRubOutRegions, kTopSide},
    {LayerKind::kInfo1Top, kTopSide},
    {LayerKind::kInfo2Bottom, kBottomSide},
    {LayerKind::kInfo3Top, kTopSide},
    {LayerKind::kInfo4Bottom, kBottomSide},
    {LayerKind::kSilkTop, kTopSide},
    {LayerKind::kSilkBottom, kBottomSide},
    {LayerKind::kMaskTop, kTopSide},
    {LayerKind::kMaskBottom, kBottomSide},
    {LayerKind::kUnset, kTopSide},
    {LayerKind::kUnset, kBottomSide},
    {LayerKind::kUnset, kTopSide},
    {LayerKind::kBottomRubOutRegions, kBottomSide},
};
constexpr int kVCutTopSlot = 9, kVCutBottomSlot = 10, kUnreadSlot = 11;
constexpr double kRubOutGrowthInch = 0.1;

// An item's rectangle on the board (dots): its lower-left corner and size.
void Bounds(const CNCObj& item, double& x0, double& y0, double& x1, double& y1) {
    x0 = item.x;
    y0 = item.y;
    x1 = item.x + item.GetViewWidthDots();
    y1 = item.y + item.GetViewHeightDots();
}

bool Exists(const std::string& path) {
    // The error_code overload answers false for a path that cannot be examined instead of
    // throwing; a directory is no regular file and counts as missing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

// The extent of a Gerber item's layer (inches, Y negated, as holes are
// kept), not known for other items.
LayerExtents ExtentOf(const CNCObj* item) {
    LayerExtents extents;
    const CNCVector* copper = item && item->Layer() ? item->Layer()->CopperLayer() : nullptr;
    // An extent without width or height gives no board to compare holes with, so it is returned as
    // for an item without copper.
    if (!copper || !(copper->Extents[1] > copper->Extents[0]) || !(copper->Extents[3] > copper->Extents[2]))
        return extents;
    extents.MinX = copper->Extents[0];
    extents.MaxX = copper->Extents[1];
    extents.MinY = copper->Extents[2];
    extents.MaxY = copper->Extents[3];
    extents.Known = true;
    return extents;
}

std::string FileName(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

// The import's working state: the reference item and whether the set has
// been pinned to the placement record yet.
class Import {
public:
    Import(LayerImportRequest& request, LayerImportHost& host) : r_(request), host_(host) {}

    bool Run();

private:
    // The first item given becomes the reference and is not moved here; later ones are moved into
    // register with it.
    void Place(CNCObj* item) {
        if (!item) return;
        if (!reference_)
            reference_ = item;
        else if (item != reference_)
            host_.PlaceNewObjects(*item, *reference_);
    }
    // Moves the reference to the requested place, once. Gerber and Vector call it right after
    // Place, so the items that follow are aligned to the pinned position.
    void Pin() {
        if (!r_.placement || !r_.placeFirstAtPlacement || pinned_ || !reference_) return;
        host_.PlaceImportedObject(*reference_, r_.placement->x, r_.placement->y, r_.placement->centre);
        pinned_ = true;
    }
    CNCObj* Gerber(const std::string& path, LayerKind kind, int side, bool stencil) {
        if (!Exists(path)) return nullptr;
        CNCObj* item =
            host_.AddGerberObject(path, kind, side, kind == LayerKind::kCopper && !stencil ? r_.invertCopper : 0,
                                  r_.mirrorFlags, r_.insertMarker, stencil);
        if (!item) return nullptr;
        Place(item);
        item->SetKind(kind);
        Pin();
        host_.RedrawItem(*item);
        return item;
    }
    CNCObj* Vector(const std::string& path, int side) {
        if (!Exists(path)) return nullptr;
        CNCObj* item = host_.AddVectorProgramObject(path, side);
        if (!item) return nullptr;
        Place(item);
        Pin();
        host_.RedrawItem(*item);
        return item;
    }
    CNCObj* Drill(int slot, int side);

    LayerImportRequest& r_;
    LayerImportHost& host_;
    CNCObj* reference_ = nullptr;
    bool pinned_ = false;
    // The copper and outline layers of the set, on which the holes must lie.
    std::vector<LayerExtents> board_;
};

// Makes an item from one drill slot, out of a reader the caller has filled or by reading the path.
// Null means that no item is left in the object table: the failure exit after AddObjectToTable
// takes it out again.
CNCObj* Import::Drill(int slot, int side) {
    const std::string& path = r_.drills[static_cast<size_t>(slot)];
    if (!Exists(path)) return nullptr;
    // Held as a reference, so the caller's reader changes hands at the std::move further down; the
    // early returns leave it in the request.
    std::unique_ptr<TDrill>& given = r_.readers[static_cast<size_t>(slot)];
    std::unique_ptr<TDrill> own;
    TDrill* reader = nullptr;
    DrillBoardFit fit;
    if (given) {
        if (!given->HasHolesAndTools()) return nullptr;  // stays with the caller
        reader = given.get();
        // The caller chose the format: the holes are only counted.
        fit = FitDrillToBoard(*reader, board_, true, false);
    } else {
        // A drill file that makes the constructor throw is skipped and the import goes on; the
        // catch in ImportLayerFile would end the whole import.
        try {
            own = std::make_unique<TDrill>(path.c_str(), r_.mirrorFlags);
        } catch (const std::exception& e) {
            DebugPrintf("drill import %s: %s\n", path.c_str(), e.what());
            return nullptr;
        }
        if (!own->Read()) {
            host_.ReportImportNote(FileName(path) +
                                   " is not a complete drill file (no end line, or a tool out of range).");
            return nullptr;
        }
        // Holes off the board's layers: the format the search finds.
        fit = FitDrillToBoard(*own, board_, false, true);
        if (!own->HasHolesAndTools()) {
            host_.ReportImportNote(FileName(path) + " holds no holes.");
            return nullptr;
        }
        reader = own.get();
    }
    if (const std::string note = DrillFitNote(fit, *reader); !note.empty()) host_.ReportImportNote(note);
    if (reader->UnreadRoutes > 0)
        host_.ReportImportNote(FileName(path) + ": " + std::to_string(reader->UnreadRoutes) +
                               " circular rout moves (G02/G03) are not read.");
    RememberExcellonFormat(reader);
    // A countersink side overrides the side meant for the drills, and the CounterSink mark keeps
    // SetDrillLayerSide from moving the item later.
    const std::optional<int> countersinkSide = r_.countersinkSides[static_cast<size_t>(slot)];
    reader->CounterSink = countersinkSide ? 1 : 0;
    if (countersinkSide) side = *countersinkSide;
    // The drill data keeps the file's frame; its origin corner (X negated,
    // both times the resolution) or the origin of the layer the reference
    // draws (its copper, or its own holes) places it, so that the holes lie
    // on the reference's points.
    const double resolution = host_.Resolution();
    // At 1000 dots per inch, MinX 0.5 and MaxY 2.0 give offsets -500 and 2000. That corner is
    // stored as (0.5, -2.0), or (500, -2000) in dots, so it lands on (0, 0).
    double offsetX = -reader->MinX * resolution, offsetY = reader->MaxY * resolution;
    if (const CNCVector* drawn = reference_ && reference_->Layer() ? reference_->Layer()->CopperLayer() : nullptr) {
        offsetX = drawn->OriginX;
        offsetY = drawn->OriginY;
    }
    auto* item = new CNCObj;
    item->SetLayer(side);
    // The item enters the table before its drill data is loaded, so from here on a failure has to
    // remove it from the table and delete it.
    if (!AddObjectToTable(item)) {
        delete item;
        return nullptr;
    }
    std::unique_ptr<TDrill> taken = given ? std::move(given) : std::move(own);
    // Takes the Y offset before the X offset, the same order as SetPosition.
    if (!item->ImportDrill(std::make_unique<DrillLayerSource>(std::move(taken)), false, offsetY, offsetX)) {
        RemoveObjectFromTable(item, false);
        delete item;
        return nullptr;
    }
    item->SetLayer(side);
    if (reference_)
        host_.PlaceNewObjects(*item, *reference_);
    else
        host_.FitToDesk(*item);
    if (!reference_) reference_ = item;
    return item;
}

bool Import::Run() {
    std::vector<CNCObj*> created;
    // Passes a null through, so a failed import can be stored in its variable and tested later.
    auto keep = [&created](CNCObj* item) {
        if (item) created.push_back(item);
        return item;
    };
    CNCObj *mechanical1 = nullptr, *mechanical2 = nullptr;
    // Here an outline may become the reference. The copper sides are not known yet, so it goes on
    // the top side and is moved further down if a bottom item turns up.
    if (r_.mechanicalFirst) {
        mechanical1 = keep(Gerber(r_.mechanical1, LayerKind::kMechanical, kTopSide, false));
        mechanical2 = keep(Gerber(r_.mechanical2, LayerKind::kMechanical, kTopSide, false));
    }
    CNCObj* top = keep(Gerber(r_.topCopper, LayerKind::kCopper, kTopSide, false));
    CNCObj* bottom = keep(Gerber(r_.bottomCopper, LayerKind::kCopper, kBottomSide, false));
    bool anyTop = top != nullptr, anyBottom = bottom != nullptr;
    std::vector<CNCObj*> layers, vectors;
    for (const LayerImportLayer& layer : r_.layers) {
        CNCObj* item =
            layer.vector ? Vector(layer.path, layer.side) : Gerber(layer.path, LayerKind::kCopper, layer.side, false);
        if (!item) continue;
        if (r_.layerMade) r_.layerMade(*item);
        layers.push_back(keep(item));
        // Vector items are listed a second time because the board extents and the source marker
        // below leave them out.
        if (layer.vector) vectors.push_back(item);
        (layer.side == kBottomSide ? anyBottom : anyTop) = true;
    }

    int drillSide = kTopSide, mechanicalSide = kTopSide;
    // Bottom layers alone send drills and outlines to the bottom. With both sides, drills take the
    // host's default side and outlines the bottom; otherwise both stay on top.
    if (anyBottom && !anyTop) drillSide = mechanicalSide = kBottomSide;
    if (anyBottom && anyTop) {
        drillSide = host_.DefDrillLayer();
        mechanicalSide = kBottomSide;
    }

    std::vector<CNCObj*> vcuts;
    for (int slot : {kVCutTopSlot, kVCutBottomSlot}) {
        const std::string& path = r_.extras[static_cast<size_t>(slot)];
        if (path.empty()) continue;
        if (CNCObj* item = host_.AddVCutObject(path, slot == kVCutTopSlot ? kTopSide : kBottomSide, r_.mirrorFlags)) {
            Place(item);
            vcuts.push_back(keep(item));
        }
    }

    if (!r_.mechanicalFirst) {
        mechanical1 = keep(Gerber(r_.mechanical1, LayerKind::kMechanical, mechanicalSide, false));
        mechanical2 = keep(Gerber(r_.mechanical2, LayerKind::kMechanical, mechanicalSide, false));
    }
    CNCObj* stencilTop = keep(Gerber(r_.stencilTop, LayerKind::kCopper, kTopSide, true));
    CNCObj* stencilBottom = keep(Gerber(r_.stencilBottom, LayerKind::kCopper, kBottomSide, true));

    // Filled before the first call of Drill, which checks the holes against these extents. A null
    // item adds an entry that is not known.
    for (CNCObj* item : {top, bottom, mechanical1, mechanical2}) board_.push_back(ExtentOf(item));
    for (size_t i = 0; i < layers.size(); ++i)
        if (std::find(vectors.begin(), vectors.end(), layers[i]) == vectors.end())
            board_.push_back(ExtentOf(layers[i]));
    std::array<CNCObj*, kImportDrillSlots> drillSlots{};
    for (int i = 0; i < kImportDrillSlots; ++i) {
        // The direction affects which drill is made first, and so which may become the reference;
        // the result is stored under its slot, so the group order stays the same.
        const int slot = r_.drillSlotsLastFirst ? kImportDrillSlots - 1 - i : i;
        drillSlots[static_cast<size_t>(slot)] = keep(Drill(slot, drillSide));
    }
    std::vector<CNCObj*> drills;
    for (CNCObj* item : drillSlots)
        if (item) drills.push_back(item);
    // Takes effect when no layer has pinned the set yet, for example with drill files alone. The
    // drills are drawn after it, since it can move the reference.
    Pin();
    for (CNCObj* item : drills) host_.RedrawItem(*item);

    std::array<CNCObj*, kImportExtraSlots> extras{};
    for (int slot = 0; slot < kImportExtraSlots; ++slot) {
        const ExtraSlot& extra = kExtraSlots[slot];
        if (extra.kind == LayerKind::kUnset || slot == kUnreadSlot) continue;
        extras[static_cast<size_t>(slot)] =
            keep(Gerber(r_.extras[static_cast<size_t>(slot)], extra.kind, extra.side, false));
    }

    CNCObj* placeList = nullptr;
    if (Exists(r_.pickAndPlace)) {
        placeList = keep(host_.AddPickAndPlaceObject(r_.pickAndPlace, r_.mirrorFlags, reference_));
        if (placeList) placeList->SetLayer(kTopSide);
    }

    if (r_.mechanicalFirst &&
        std::any_of(created.begin(), created.end(), [](const CNCObj* item) { return item->layerGroup == kBottomSide; }))
        for (CNCObj* item : {mechanical1, mechanical2})
            if (item) item->SetLayer(kBottomSide);

    // The group, in the member order of the set.
    if (r_.placement) r_.placement->group = nullptr, r_.placement->item = nullptr;
    // A single item gets no group and is handed back in placement->item instead; both fields were
    // cleared just before, so at most one of them is set.
    if (created.size() >= 2) {
        auto* group = new CNCObjGroup(0);
        std::vector<CNCObj*> order = {mechanical1, mechanical2, top, bottom};
        order.insert(order.end(), layers.begin(), layers.end());
        order.insert(order.end(), drills.begin(), drills.end());
        order.push_back(stencilTop);
        order.push_back(stencilBottom);
        for (int slot = 0; slot < kImportExtraSlots; ++slot) order.push_back(extras[static_cast<size_t>(slot)]);
        order.insert(order.end(), vcuts.begin(), vcuts.end());
        order.push_back(placeList);
        for (CNCObj* item : order)
            if (item) group->AddObject(item);
        if (r_.placement) r_.placement->group = group;
    } else if (r_.placement && !created.empty()) {
        r_.placement->item = created.front();
    }

    // Placement list, V-cuts and vector programs are left with the source kind they came with; the
    // other items take the marker.
    if (r_.insertMarker)
        for (CNCObj* item : created)
            if (item != placeList && std::find(vcuts.begin(), vcuts.end(), item) == vcuts.end() &&
                std::find(vectors.begin(), vectors.end(), item) == vectors.end())
                item->SetSourceKind(r_.insertMarker);

    // By default this gives the items their common frame and so their view sizes, on which Bounds
    // below relies.
    host_.ArrangeImportedObjects(created);
    host_.PlaceImportedSet(created, r_.centreObjects && !host_.PlaceAtOrigin());

    // Rub-out region layers: one region on each copper item of a pair,
    // the union of the pairs' bounds grown by 0.1 inch.
    const std::pair<CNCObj*, CNCObj*> pairs[] = {{top, extras[0]}, {bottom, extras[12]}};
    // Both pairs feed one union, so that top and bottom get regions covering the same board area
    // even when their files differ in size.
    bool any = false;
    double u0x = 0, u0y = 0, u1x = 0, u1y = 0;
    for (const auto& [copper, region] : pairs) {
        if (!copper || !region) continue;
        for (const CNCObj* item : {copper, region}) {
            double x0, y0, x1, y1;
            Bounds(*item, x0, y0, x1, y1);
            u0x = any ? std::min(u0x, x0) : x0;
            u0y = any ? std::min(u0y, y0) : y0;
            u1x = any ? std::max(u1x, x1) : x1;
            u1y = any ? std::max(u1y, y1) : y1;
            any = true;
        }
    }
    if (any) {
        const double grow = kRubOutGrowthInch * host_.Resolution();
        for (const auto& [copper, region] : pairs) {
            if (!copper || !region) continue;
            double x0, y0, x1, y1;
            Bounds(*copper, x0, y0, x1, y1);
            // The region is relative to the copper item's corner. At 1000 dots per inch, with a
            // union from 200 to 1300 and the copper at 300, X runs from 200 - 300 - 100 = -200 to
            // 1300 - 300 + 100 = 1100.
            copper->AddRuboutRegion({u0x - x0 - grow, u0y - y0 - grow, u1x - x0 + grow, u1y - y0 + grow});
        }
    }

    if (host_.PlaceAtOrigin()) host_.FinishImport(created);
    // Works on the whole object table, so drills of earlier imports move to the default side too.
    SetDrillLayerSide(host_.DefDrillLayer(), host_);
    host_.RecomputeAllProcesses();
    host_.RebuildObjectTree();
    return !created.empty();
}

}  // namespace

// A layer is drawn at its item's place plus its origin, the file's origin
// as the layer counts it: the new item is placed so that both put the
// file's origin on the same board point.
void LayerImportHost::PlaceNewObjects(CNCObj& item, const CNCObj& reference) {
    const CNCVector* mine = item.Layer() ? item.Layer()->CopperLayer() : nullptr;
    const CNCVector* theirs = reference.Layer() ? reference.Layer()->CopperLayer() : nullptr;
    double dx = 0, dy = 0;
    if (mine && theirs) {
        dx = theirs->OriginX - mine->OriginX;
        dy = theirs->OriginY - mine->OriginY;
    }
    // SetPosition takes Y first. With the reference at X 100 and origins 50 and 20, the item goes
    // to 130, and 130 + 20 equals 100 + 50. Unless both have a copper layer, it takes the
    // reference's own position.
    item.SetPosition(false, reference.y + dy, reference.x + dx);
}

void LayerImportHost::ReportImportNote(const std::string& text) {
    DebugPrintf("import: %s\n", text.c_str());
}

void LayerImportHost::PlaceImportedObject(CNCObj& item, double x, double y, bool centre) {
    item.SetPosition(centre, y, x);
}

void LayerImportHost::FitToDesk(CNCObj&) {}

void LayerImportHost::ArrangeImportedObjects(const std::vector<CNCObj*>& items) {
    ShareImportFrame(items, Resolution());
}

bool ImportLayerFile(LayerImportRequest& request, LayerImportHost& host) {
    try {
        return Import(request, host).Run();
    } catch (const std::exception& e) {
        DebugPrintf("layer import: %s\n", e.what());
        return false;
    }
}

bool SetDrillLayerSide(int side, LayerImportHost& host) {
    bool changed = false;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (!item || !item->Layer()) continue;
        const TDrill* drill = DrillOfSource(item->Layer()->Drill());
        if (!drill || drill->CounterSink || item->layerGroup == side) continue;
        item->SetLayer(side);
        changed = true;
    }
    // Stored even when no item moved, so that later imports start from this side.
    host.SetDefDrillLayer(side);
    return changed;
}
