// Item and group records of the project file, their writers and readers.

#include "app/objects/ObjectRecords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/CNCProjectClass.h"
#include "app/core/DebugLog.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/FileSystem.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/gerber/CNCGerber.h"
#include "app/joblayer/JobLayerGlobals.h"
#include "app/joblayer/LoadedGCodeSource.h"
#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

namespace {

// Item record fields.
constexpr uint32_t kRecordType = 0x10000001;
// Counts the records directly inside the group, not the items of the whole tree: a group of two
// items and a nested group of three items stores 3.
constexpr uint32_t kMemberCount = 0x10000002;
constexpr uint32_t kLayerReference = 0x10000003;
constexpr uint32_t kEnabled = 0x10000004;
constexpr uint32_t kLayerGroup = 0x10000005;
constexpr uint32_t kKind = 0x10000006;
constexpr uint32_t kSelected = 0x10000007;
constexpr uint32_t kDepth = 0x10000008;
constexpr uint32_t kRegionCount = 0x10000009;
// Bytes per stored region. ReadRegions accepts no other value than kRegionBytes, so changing the
// region layout makes existing region blocks unreadable to it.
constexpr uint32_t kRegionSize = 0x10000016;
constexpr uint32_t kFirstGerberOption = 0x10000022;
constexpr uint32_t kStencil = 0x10000025;
constexpr uint32_t kImportTag = 0x10000026;
constexpr uint32_t kLayerNumber = 0x10000028;
constexpr uint32_t kItemId = 0x10000029;
constexpr uint32_t kGerberOption = 0x1000002D;
constexpr uint32_t kSecondGerberOption = 0x10000039;
constexpr uint32_t kPlaceListNumber = 0x1000003A;
constexpr uint32_t kListOwnNumber = 0x1000003B;
constexpr uint32_t kTablePlace = 0x1000003C;  // absent in older projects: the table follows the records
constexpr uint32_t kName = 0x20000001;
constexpr uint32_t kUserFileName = 0x20000002;  // absent in older projects: the name is the user's file
constexpr uint32_t kDrillRecord = 0x40000005;
constexpr uint32_t kRegions = 0x40000006;
constexpr uint32_t kPickAndPlaceRecord = 0x40000010;
constexpr uint32_t kX = 0x70000001;
constexpr uint32_t kY = 0x70000002;
constexpr uint32_t kAngle = 0x70000003;
constexpr uint32_t kPivotX = 0x70000004;
constexpr uint32_t kPivotY = 0x70000005;
constexpr uint32_t kOffsetX = 0x7000000A;
constexpr uint32_t kOffsetY = 0x7000000B;
constexpr uint32_t kResetValue = 0x70000013;
constexpr uint32_t kGerberBorder = 0x70000018;
constexpr uint32_t kTextMinX = 0x7000001B;  // then max X, min Y, max Y
constexpr uint32_t kTextOffsetX = 0x70000021;
constexpr uint32_t kTextOffsetY = 0x70000022;
constexpr uint32_t kLayerValue = 0x70000026;

constexpr int32_t kItemType = 1;
constexpr int32_t kGroupType = 2;
// Four doubles of 8 bytes each: left, top, right, bottom, in that order.
constexpr int kRegionBytes = 32;

// The static is built on the first call, so the install functions can run before this file's other
// globals would have been set up.
SourceRecordHandlers& Handlers() {
    static SourceRecordHandlers handlers;
    return handlers;
}

// Dots per inch for turning places into stored inches and back. The fallback of 1000 keeps the
// divisions in WriteItemRecord from dividing by zero; at 1000, an x of 2500 dots is stored as 2.5.
double Resolution(const CNCObj& item) {
    return item.view.ViewResolution > 0 ? item.view.ViewResolution : 1000.0;
}

bool IsGerberKind(LayerKind kind) {
    return kind == LayerKind::kCopper || kind == LayerKind::kMechanical || IsImportedLayerKind(kind);
}

// A nested record at the cursor's search start, adopted by `nested`.
bool ReadNested(CNCProjectClass& container, uint32_t id, CNCProjectClass& nested) {
    // `nested` is left untouched on failure. On success the block belongs to it, so the caller
    // must not free the block separately.
    char* block = nullptr;
    int count = 0;
    if (!container.GetBlob(id, &block, &count)) return false;
    nested.buffer = block;
    nested.used = count;
    return true;
}

// Appends the records of `from` behind those of `to`.
bool AppendRecords(CNCProjectClass& to, const CNCProjectClass& from) {
    if (from.used <= 0) return true;
    const int64_t total = int64_t(to.used) + from.used;
    // The sum is taken in 64 bits because two int lengths can overflow an int; the extra 4 leaves
    // room for the closing zero bytes.
    if (total + 4 > INT32_MAX) return false;
    char* merged = static_cast<char*>(TrackedAlloc(static_cast<int>(total + 4)));
    if (!merged) return false;
    if (to.used > 0) std::memcpy(merged, to.buffer, static_cast<size_t>(to.used));
    std::memcpy(merged + to.used, from.buffer, static_cast<size_t>(from.used));
    // Four zero bytes close the buffer but are not counted in `used`, so a later append overwrites
    // them and adds its own.
    std::memset(merged + total, 0, 4);
    // The old buffer may go only now, after its bytes were copied. Each failure above returns with
    // `to` unchanged.
    to.Clear();
    to.buffer = merged;
    to.used = static_cast<int>(total);
    return true;
}

bool AppendNested(CNCProjectClass& container, uint32_t id, const CNCProjectClass& nested) {
    return container.AddBlob(id, nested.buffer, nested.used) == 1;
}

// The extracted copy of a stored source path: exact text comparison.
bool RemapPath(Tarray* pathMap, const std::string& stored, std::string& local) {
    // Without a map no path can be translated, and CNCObj::LoadFromProject then rejects every item
    // that is not a raster image.
    if (!pathMap) return false;
    EmbeddedFileEntry entry;
    for (int i = 0; i < pathMap->Count(); ++i) {
        if (!pathMap->GetAt(i, &entry)) continue;
        // Both arrays are read as C strings below, so the last byte is forced to zero in case an
        // entry fills its array completely.
        entry.sourcePath[kEmbeddedPathSize - 1] = entry.localPath[kEmbeddedPathSize - 1] = 0;
        if (stored == entry.sourcePath) {
            local = entry.localPath;
            return true;
        }
    }
    return false;
}

// The count is written even when it is zero; size and block follow only when there are regions.
// With a border of 0.1 inch, a left edge at 0.35 is stored as 0.25, and ReadRegions adds the
// recorded 0.1 to reach 0.35 again.
void WriteRegions(CNCObj& item, CNCProjectClass& record) {
    const int n = item.GetRuboutRegionCount();
    record.AddInt(kRegionCount, n);
    if (n <= 0) return;
    record.AddInt(kRegionSize, kRegionBytes);
    const double border = GerberBorderInches();
    std::vector<char> block(static_cast<size_t>(n) * kRegionBytes);
    for (int i = 0; i < n; ++i) {
        CNCObject::RubOutRegion region{0, 0, 0, 0};
        item.GetRuboutRegion(i, region);
        const double values[4] = {region.left - border, region.top - border, region.right - border,
                                  region.bottom - border};
        std::memcpy(block.data() + static_cast<size_t>(i) * kRegionBytes, values, sizeof values);
    }
    record.AddBlob(kRegions, block.data(), static_cast<int>(block.size()));
}

// The Gerber border the record was saved under, held as the setting is
// (0 .. 0.5 inch); the border in force when the record has none or holds
// no number.
double SavedGerberBorder(CNCProjectClass& record) {
    const double border = record.GetDouble(kGerberBorder, GerberBorderInches());
    // The finite test comes first because clamping a NaN would return the NaN. A stored 0.7
    // becomes 0.5, a stored -0.1 becomes 0.
    return std::isfinite(border) ? std::clamp(border, 0.0, 0.5) : GerberBorderInches();
}

// Adds the stored regions when their count matches the blob; the number
// added.  A region lies in its layer's own frame, which no border moves:
// each is stored less the border of the program that saved it, and gets
// that border back.
int ReadRegions(CNCObj& item, CNCProjectClass& record) {
    const int32_t n = record.GetInt(kRegionCount, 0);
    // Zero, negative and excessive counts end here, before the count is multiplied by the region
    // size or used to index the block.
    if (n <= 0 || n > CNCObject::kMaxRubOutRegions || record.GetInt(kRegionSize, 0) != kRegionBytes) return 0;
    char* block = nullptr;
    int count = 0;
    if (!record.GetBlob(kRegions, &block, &count)) return 0;
    int added = 0;
    // A block of another length adds nothing, but control still reaches the TrackedFree below,
    // since GetBlob left the block to this function.
    if (count == n * kRegionBytes) {
        const double border = SavedGerberBorder(record);
        for (int i = 0; i < n; ++i) {
            double values[4];
            std::memcpy(values, block + static_cast<size_t>(i) * kRegionBytes, sizeof values);
            const CNCObject::RubOutRegion region{values[0] + border, values[1] + border, values[2] + border,
                                                 values[3] + border};
            // AddRuboutRegion can refuse a region. Only accepted ones are counted, because the
            // caller adds the result to the region totals.
            if (item.AddRuboutRegion(region)) ++added;
        }
    }
    TrackedFree(&block);
    return added;
}

// A Gerber layer's raster holds the drawing with a border round it, and an
// item's place is the raster's: an item saved under another border than
// the one its layer was drawn with now moves by the raster's shift (turned
// as the item is), so that its copper lies where it was saved.  True when
// the item moved.
bool KeepCopperWhereSaved(CNCObj& item, double savedBorderInches) {
    // An item without a layer or without copper does not move. The caller reads the resulting
    // false as "the saved places still fit the raster".
    const CNCGerber* copper = item.Layer() ? item.Layer()->CopperGerber() : nullptr;
    double savedX = 0, savedY = 0;
    if (!copper || !copper->OffsetsWithBorder(savedBorderInches, savedX, savedY)) return false;
    // The shift is the raster's offset now less its offset under the saved border. For an unturned
    // item, a shift of 50 dots in x lowers item.x by 50, which cancels the raster's move.
    const double dx = copper->offsetX - savedX, dy = copper->offsetY - savedY;
    if (dx == 0 && dy == 0) return false;
    // The layer turns with the item: so does the raster's shift.
    double turnedX = dx, turnedY = dy;
    // RotatePoint takes the vertical coordinate before the horizontal one, hence dy before dx,
    // while the results come back as x, then y.
    RotatePoint(turnedX, turnedY, 0, 0, dy, dx, item.angle);
    item.x -= turnedX;
    item.y -= turnedY;
    return true;
}

std::unique_ptr<LayerSource> LoadSourceRecord(CNCProjectClass& record, uint32_t id, Tarray* pathMap,
                                              const decltype(SourceRecordHandlers::loadDrill)& load) {
    CNCProjectClass nested;
    // No installed loader and no such nested record both give null, which the callers treat as a
    // failed import. `nested` ends with this function, so a loader must take what it needs during
    // the call.
    if (!load || !ReadNested(record, id, nested)) return nullptr;
    return load(nested, pathMap);
}

void Forget(ObjectLoad& load, const CNCObj* item) {
    // The map is keyed by layer reference, so finding an item means walking all of it. Erase
    // returns the next iterator, which keeps the walk valid.
    for (auto it = load.sharing.begin(); it != load.sharing.end();) {
        if (it->second == item)
            it = load.sharing.erase(it);
        else
            ++it;
    }
}

// Removes every item of the group's tree from the sharing map.
void ForgetGroup(ObjectLoad& load, const CNCObjGroup& group) {
    for (const CNCObjGroup::Member& member : group.Members()) {
        if (CNCObjGroup* nested = member.Group(); nested && nested != &group)
            ForgetGroup(load, *nested);
        else if (CNCObj* item = member.Item())
            Forget(load, item);
    }
}

}  // namespace

// Until this has run, a drill item is saved without its drill record, and loading a drill item
// fails. Installing again replaces both functions.
void InstallDrillRecordHandlers(decltype(SourceRecordHandlers::saveDrill) save,
                                decltype(SourceRecordHandlers::loadDrill) load) {
    Handlers().saveDrill = std::move(save);
    Handlers().loadDrill = std::move(load);
}

// The pick-and-place counterpart: with no save function the list record is left out, with no load
// function the item is refused.
void InstallPickAndPlaceRecordHandlers(decltype(SourceRecordHandlers::savePickAndPlace) save,
                                       decltype(SourceRecordHandlers::loadPickAndPlace) load) {
    Handlers().savePickAndPlace = std::move(save);
    Handlers().loadPickAndPlace = std::move(load);
}

// ---- writing ----------------------------------------------------------------------

namespace {

// Each item's place in the table.
using TablePlaces = std::unordered_map<const CNCObj*, int32_t>;

// A snapshot of the table's indexes: it is valid only until the table is changed or reordered.
// Should a pointer occur twice, emplace keeps its first index.
TablePlaces PlacesInTable() {
    TablePlaces places;
    places.reserve(static_cast<size_t>(ObjectCount));
    for (int i = 0; i < ObjectCount; ++i) places.emplace(ObjectTable[i], i);
    return places;
}

// The item record, with the item's table place unless it is kNoTablePlace.
int WriteItemRecord(CNCObj& item, CNCProjectClass& container, int32_t tablePlace) {
    CNCObject* layer = item.Layer();
    // An item without a layer has nothing to describe: it yields no record and is not counted, so
    // a group does not announce it either.
    if (!layer) return 0;
    // Places and pivots are divided by this and stored in inches, so that a load under another
    // view resolution still puts them at the same physical spot. The angle and the text fields are
    // stored as they are.
    const double res = Resolution(item);
    CNCProjectClass record;
    record.AddInt(kRecordType, kItemType);
    // Items that share a layer write the same reference. On load the first of them is entered in
    // ObjectLoad::sharing under it, and the later ones join that item's layer.
    record.AddInt(kLayerReference, layer->LayerNumber);
    record.AddInt(kItemId, static_cast<int32_t>(item.id));
    record.AddInt(kLayerNumber, layer->LayerNumber);
    record.AddDouble(kX, item.x / res);
    record.AddDouble(kY, item.y / res);
    record.AddString(kName, layer->SourceName.c_str());
    // An empty user file name falls back to the layer's source name, as the reader does for
    // records without this field.
    record.AddString(kUserFileName, (item.userFileName.empty() ? layer->SourceName : item.userFileName).c_str());
    record.AddInt(kEnabled, item.enabled);
    record.AddInt(kLayerGroup, item.layerGroup);
    record.AddInt(kKind, LayerKindNumber(item.kind));
    // The selection is stored, yet a load clears it: CNCObj::LoadFromProject sets `selected` to 0.
    record.AddInt(kSelected, item.selected);
    record.AddInt(kDepth, item.depth);
    // The records go items first, then groups, but the table may hold a
    // group's members anywhere among the other items: the place lets a load
    // give the table, and every program that follows it, its order again.
    if (tablePlace != kNoTablePlace) record.AddInt(kTablePlace, tablePlace);
    record.AddDouble(kAngle, item.angle);
    record.AddDouble(kPivotX, item.pivotX / res);
    record.AddDouble(kPivotY, item.pivotY / res);
    record.AddDouble(kTextOffsetX, item.textOffsetX);
    record.AddDouble(kTextOffsetY, item.textOffsetY);
    record.AddInt(kFirstGerberOption, layer->FirstGerberOption);
    record.AddInt(kStencil, layer->StencilFlag);
    record.AddInt(kImportTag, layer->ImportTag);
    record.AddInt(kGerberOption, layer->GerberOption);
    const double text[4] = {item.textMinX, item.textMaxX, item.textMinY, item.textMaxY};
    for (uint32_t i = 0; i < 4; ++i) record.AddDouble(kTextMinX + i, text[i]);
    if (layer->PickAndPlace()) {
        record.AddInt(kPlaceListNumber, item.placeListNumber);
        record.AddInt(kListOwnNumber, 0);
    }
    record.AddInt(kSecondGerberOption, layer->SecondGerberOption);
    if (layer->SavedStencilValue > 0.0001) record.AddDouble(kLayerValue, layer->SavedStencilValue);
    // The origin the layer was placed with: a tool layer's, else (drill,
    // pick-and-place and text items have none) the copper layer's, which
    // their import was given.
    const CNCVector* first = layer->GetToolLayer(0);
    if (!first) first = layer->CopperLayer();
    record.AddDouble(kOffsetX, first ? first->OriginX / res : 0.0);
    record.AddDouble(kOffsetY, first ? first->OriginY / res : 0.0);
    record.AddDouble(kResetValue, layer->SavedValue);
    // The border that the region coordinates and the item's place are based on at this moment. A
    // load under another border needs it to correct both.
    record.AddDouble(kGerberBorder, GerberBorderInches());
    WriteRegions(item, record);
    if (item.kind == LayerKind::kDrill && layer->Drill() && Handlers().saveDrill)
        Handlers().saveDrill(*layer->Drill(), record);
    if (item.kind == LayerKind::kPickAndPlace && layer->PickAndPlace() && Handlers().savePickAndPlace)
        Handlers().savePickAndPlace(*layer->PickAndPlace(), record);
    // A layer that several items share writes its own records once per save.
    if (layer->LoadGenerationSeen != LoadGeneration.load() && IsOutlineKind(item.kind)) layer->SaveToProject(record);
    // Stamped for every kind, also those that write no layer records, so the next item on this
    // layer in the same pass finds the current number.
    layer->LoadGenerationSeen = LoadGeneration.load();
    return AppendNested(container, kItemRecord, record) ? 1 : 0;
}

// The result counts the item records written in the whole tree; 0 means that the container
// received no group record. `selectedOnly` filters only this group's own items: nested groups are
// written whole.
int WriteGroupRecord(CNCObjGroup& group, CNCProjectClass& container, bool selectedOnly, const TablePlaces& places) {
    // The members are written first, so that the group announces exactly
    // the member records it holds.
    CNCProjectClass members;
    // The two counts differ as soon as groups nest. Two items plus a nested group with three items
    // give 5 written and 3 announced.
    int written = 0, announced = 0;
    for (const CNCObjGroup::Member& member : group.Members()) {
        if (CNCObjGroup* nested = member.Group()) {
            // A group that lists itself would recurse without end, so it is given up as a whole
            // and writes nothing.
            if (nested == &group) return 0;
            const int n = WriteGroupRecord(*nested, members, false, places);
            written += n;
            announced += n > 0 ? 1 : 0;
        } else if (CNCObj* item = member.Item()) {
            if (selectedOnly && !item->selected) continue;
            const auto place = places.find(item);
            // An item that is not in the table is still written, only without a place;
            // OrderLoadedAsSaved later puts it behind the placed ones.
            const int n = WriteItemRecord(*item, members, place == places.end() ? kNoTablePlace : place->second);
            written += n;
            announced += n;
        }
    }
    if (written <= 0) return 0;
    CNCProjectClass record;
    record.AddInt(kRecordType, kGroupType);
    record.AddInt(kMemberCount, announced);
    // The member records must come directly behind the count, because LoadGroupFromProject reads
    // the count and then steps on with Next from there.
    if (!AppendRecords(record, members)) return 0;
    return AppendNested(container, kGroupRecord, record) ? written : 0;
}

}  // namespace

// Takes its own snapshot of the table but leaves LoadGeneration alone: the call belongs to the
// pass that is current, and layers already stamped in that pass do not repeat their own records.
int SaveGroupToProject(CNCObjGroup& group, CNCProjectClass& container, bool selectedOnly) {
    return WriteGroupRecord(group, container, selectedOnly, PlacesInTable());
}

int SaveProjectObjects(CNCProjectClass& container, bool selectedOnly) {
    // A new number makes the stamps of all layers out of date, so each outline layer met in this
    // save writes its own records once.
    LoadGeneration.fetch_add(1);
    int written = 0;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        // Items inside groups have a depth other than 0 and are left to their group's record;
        // writing them here too would store them twice.
        if (!item || item->depth != 0 || (selectedOnly && !item->selected)) continue;
        written += WriteItemRecord(*item, container, i);
    }
    const TablePlaces places = PlacesInTable();
    const std::vector<CNCObjGroup*> groups = RegisteredGroups();
    for (CNCObjGroup* group : groups)
        if (group->depth == 0) written += WriteGroupRecord(*group, container, selectedOnly, places);
    // The total counts items, not groups, and leaves out whatever could not be written.
    return written;
}

// ---- reading ----------------------------------------------------------------------

bool CNCObj::LoadFromProject(CNCProjectClass& record, Tarray* pathMap, int& loadedCount) {
    // False means the item is unusable and the caller deletes it. Many fields may already be set
    // by then, so a failed item must not be kept.
    if (record.GetInt(kRecordType, 0) != kItemType) return false;
    // The view must be current before Resolution is asked below, since every stored inch value is
    // multiplied by what it returns.
    UpdateView(&CurrentViewRecord);
    SetKind(LayerKindOf(record.GetInt(kKind, LayerKindNumber(LayerKind::kUnset))));
    char stored[kNameBytes] = {};
    record.GetString(kName, stored, kNameBytes);
    name = stored;
    char chosen[kNameBytes] = {};
    userFileName = record.GetString(kUserFileName, chosen, kNameBytes) && chosen[0] ? chosen : stored;
    // A raster image comes out of the project record itself and keeps its stored name. Every other
    // kind is read from a file, so its path must be in the map and the extracted copy must exist.
    if (kind != LayerKind::kRasterImage) {
        std::string local;
        if (!RemapPath(pathMap, name, local) || !PathExists(local.c_str())) return false;
        name = local.substr(0, kNameBytes - 1);
    }
    const double res = Resolution(*this);
    textMinX = record.GetDouble(kTextMinX, 0);
    textMaxX = record.GetDouble(kTextMinX + 1, 0);
    textMinY = record.GetDouble(kTextMinX + 2, 0);
    textMaxY = record.GetDouble(kTextMinX + 3, 0);
    // Inches back to dots of the present view: a stored 2.5 becomes 2500 at a resolution of 1000.
    x = record.GetDouble(kX, 0) * res;
    y = record.GetDouble(kY, 0) * res;
    enabled = record.GetInt(kEnabled, 1) != 0;
    SetLayer(record.GetInt(kLayerGroup, -1));
    // The depth follows the item's place in the tree (a group that takes it
    // sets it), whatever the record says.
    depth = 0;
    angle = record.GetDouble(kAngle, 0);
    pivotX = record.GetDouble(kPivotX, 0) * res;
    pivotY = record.GetDouble(kPivotY, 0) * res;
    placeListNumber = record.GetInt(kPlaceListNumber, 0);
    selected = 0;
    if (!layer_) return false;

    const double offsetX = record.GetDouble(kOffsetX, 0) * res;
    const double offsetY = record.GetDouble(kOffsetY, 0) * res;
    bool success = false;
    bool settled = false;
    // An equal stamp means that this load has already filled the layer. Raster images, programs
    // and texts are then complete; the remaining kinds stay unsettled and still go through their
    // import below.
    if (layer_->LoadGenerationSeen == LoadGeneration.load()) {
        // Shared with an item loaded before in this load.
        if (kind == LayerKind::kRasterImage) {
            success = true;
            SetSourceKind(layer_->SourceKind);
            settled = true;
        } else if (kind == LayerKind::kGCode || kind == LayerKind::kVectorText) {
            success = settled = true;
        }
    } else {
        // Counts layers met for the first time, not items, and does so before it is known whether
        // the import succeeds.
        ++loadedCount;
        // Regions belong to the layer, so only the first item that brings the layer reads them; a
        // sharing item would add them a second time.
        const int added = ReadRegions(*this, record);
        RubOutRegionTotals[0] += added;
        RubOutRegionTotals[1] += added;
        layer_->SavedValue = record.GetDouble(kResetValue, 0);
        layer_->SavedValue = 0;
        std::string problem;
        const double placeX = x, placeY = y;
        if (kind == LayerKind::kRasterImage) {
            layer_->SourceName = name;
            success = layer_->LoadFromProject(record, CurrentPreviewSize);
            if (success) SetSourceKind(layer_->SourceKind);
            settled = true;
        } else if (kind == LayerKind::kGCode) {
            auto program = ReadGCodeProgram(name, &problem);
            // A file that could not be read gives null and skips the import; the reason is in
            // `problem`, which is logged further down.
            success = program && ImportGCode(std::move(program), true, 0, 0);
            settled = true;
        } else if (kind == LayerKind::kVectorText) {
            auto text = OpenLayerSource(LayerSourceKind::VectorText, name, &problem);
            success = text && ImportVectorText(std::move(text), true, offsetY, offsetX);
            // The text box is read again after the import so that the saved values win over any
            // the import sets. A missing field keeps the value at hand.
            textMinX = record.GetDouble(kTextMinX, textMinX);
            textMaxX = record.GetDouble(kTextMinX + 1, textMaxX);
            textMinY = record.GetDouble(kTextMinX + 2, textMinY);
            textMaxY = record.GetDouble(kTextMinX + 3, textMaxY);
            textOffsetX = record.GetDouble(kTextOffsetX, textOffsetX);
            textOffsetY = record.GetDouble(kTextOffsetY, textOffsetY);
            settled = true;
        }
        if (!problem.empty()) DebugPrintf("%s\r\n", problem.c_str());
        // A program or text import takes the new layer's place; the item
        // keeps the one it was saved at.
        if (kind == LayerKind::kGCode || kind == LayerKind::kVectorText) {
            x = placeX;
            y = placeY;
        }
    }
    if (!settled && kind == LayerKind::kDrill) {
        auto drill = LoadSourceRecord(record, kDrillRecord, pathMap, Handlers().loadDrill);
        success = drill && ImportDrill(std::move(drill), true, offsetY, offsetX);
    } else if (!settled && kind == LayerKind::kPickAndPlace) {
        auto list = LoadSourceRecord(record, kPickAndPlaceRecord, pathMap, Handlers().loadPickAndPlace);
        success = list && ImportPickAndPlace(std::move(list), true, offsetY, offsetX);
        // Pick-and-place items leave here and therefore repeat the two closing steps of the
        // function.
        SetGeneration(LoadGeneration.load());
        UpdateView(&CurrentViewRecord);
        return success;
    } else if (!settled) {
        // Stored numbers other than zero are reduced to 1, because a plain cast to a byte would
        // turn 256 into 0.
        const uint8_t first = record.GetInt(kFirstGerberOption, 0) != 0;
        const uint8_t stencil = record.GetInt(kStencil, 0) != 0;
        layer_->SavedStencilValue = record.GetDouble(kLayerValue, 0);
        const int32_t importTag = record.GetInt(kImportTag, 0);
        const uint8_t option = static_cast<uint8_t>(record.GetInt(kGerberOption, 0));
        const uint8_t second = record.GetInt(kSecondGerberOption, 0) != 0;
        // A kind that is neither handled above nor a Gerber kind, such as an unset one, leaves
        // `success` false and the item is refused.
        if (IsGerberKind(kind)) {
            success = LoadGerber(name, first, stencil, importTag, option, second, true, kind);
            if (success) {
                // The layer is drawn with this program's border; the record's
                // places are those of the border it was saved with.
                const bool sameBorder = !KeepCopperWhereSaved(*this, SavedGerberBorder(record));
                // The T1 layer made now lies in the raster drawn now.
                CNCVector* t1 = layer_->GetToolLayer(0);
                // The saved origin is right only if the raster did not shift. After a shift the
                // layer keeps the origin it got when it was drawn, which matches the new raster.
                if (t1 && sameBorder) {
                    t1->OriginX = offsetX;
                    t1->OriginY = offsetY;
                }
                if (kind == LayerKind::kMechanical) layer_->LoadVectorRecords(record);
            }
        }
    }
    SetGeneration(LoadGeneration.load());
    UpdateView(&CurrentViewRecord);
    return success;
}

// The returned item belongs to the table. Null alone means this record failed; load.failure is set
// in addition only when the whole load must stop, as with a full table.
CNCObj* LoadObjectFromProject(CNCProjectClass& record, ObjectLoad& load) {
    if (record.GetInt(kRecordType, 0) != kItemType) return nullptr;
    const int32_t reference = record.GetInt(kLayerReference, 0);
    const uint32_t storedId = static_cast<uint32_t>(record.GetInt(kItemId, 0));
    const int32_t storedLayerNumber = record.GetInt(kLayerNumber, 0);
    const int32_t place = record.GetInt(kTablePlace, kNoTablePlace);

    CNCObj* live = nullptr;
    // While an undo is restored, the record may describe an item that still exists. The searches
    // go from strict to loose: layer with number and id, then id and number, then the number
    // alone; the first hit wins.
    if (UndoRestoreActive && reference != 0 && storedId != 0 && storedLayerNumber != 0) {
        const CNCObj* named = FindObjectByLayerNumber(reference);
        live = FindObjectByLayer(named ? named->Layer() : nullptr, storedLayerNumber, storedId);
        if (!live) live = FindObjectByKey(storedId, storedLayerNumber);
        if (!live) live = FindObjectByLayerNumber(storedLayerNumber);
    }
    CNCObj* shared = live;
    if (!shared && reference != 0) {
        // Reached only without a live item: an item loaded earlier under the same reference then
        // lends its layer.
        auto hit = load.sharing.find(reference);
        if (hit != load.sharing.end()) shared = hit->second;
    }
    auto* item = new CNCObj(shared);
    item->UpdateView(&CurrentViewRecord);
    if (UndoRestoreActive) {
        if (live) {
            item->id = storedId;
            item->SetGeneration(LoadGeneration.load());
        } else if (storedId != 0 && storedLayerNumber != 0) {
            // The stored id and layer number are put back so that later lookups by these numbers
            // find the recreated item as they found the old one.
            item->id = storedId;
            item->Layer()->LayerNumber = storedLayerNumber;
        }
    }
    // The item is not yet in the table or in the load's maps, so deleting it leaves no pointer
    // behind.
    if (!item->LoadFromProject(record, load.pathMap, load.loadedCount)) {
        delete item;
        return nullptr;
    }
    if (!AddObjectToTable(item)) {
        DebugPrintf("the object table is full: an item of the project was dropped\r\n");
        delete item;
        load.failure = kItemRecordFailed;
        return nullptr;
    }
    // Only an item that brought its own layer is entered, and only once it is in the table, so
    // that later records do not share with one that was dropped.
    if (!shared && reference != 0) load.sharing[reference] = item;
    // Keyed by address: an item deleted earlier in this load may have left
    // its address to this one.
    if (place != kNoTablePlace)
        load.tablePlaces[item] = place;
    else
        load.tablePlaces.erase(item);
    return item;
}

// Only entries from `first` on are sorted; items that were in the table before the load keep their
// positions. Records A (place 0), C (place 2) and then a group's B (place 1) end up as A, B, C.
void OrderLoadedAsSaved(const ObjectLoad& load, int first) {
    if (first < 0 || first >= ObjectCount || load.tablePlaces.empty()) return;
    // Items without a place (none in a file that has places) after the others.
    const auto key = [&load](const CNCObj* item) {
        const auto found = load.tablePlaces.find(item);
        // Pairs compare by their first part, so every placed item comes before every unplaced one.
        // Unplaced items all compare equal, and the stable sort keeps them in loading order.
        return found == load.tablePlaces.end() ? std::pair(1, int32_t{0}) : std::pair(0, found->second);
    };
    std::stable_sort(ObjectTable + first, ObjectTable + ObjectCount,
                     [&key](const CNCObj* a, const CNCObj* b) { return key(a) < key(b); });
}

// Adds the growth of the height to each y and leaves x alone. From 12 to 14 inches at a resolution
// of 1000, an item moves by 2000 dots; entries before `first` stay put.
void KeepPlacesOnTravel(int first, double savedHeightInch, double heightInch) {
    const double grownInch = heightInch - savedHeightInch;
    // NaN or infinite heights would spoil every position, so they change nothing.
    if (!std::isfinite(grownInch) || grownInch == 0) return;
    for (int i = std::max(first, 0); i < ObjectCount; ++i)
        if (CNCObj* item = ObjectTable[i]) item->SetPosition(false, item->y + grownInch * Resolution(*item), item->x);
}

bool LoadGroupFromProject(CNCObjGroup& group, CNCProjectClass& record, ObjectLoad& load, int nesting) {
    // Without a count the default of -1 keeps the loop from running, and the group stays empty.
    const int32_t announced = record.GetInt(kMemberCount, -1);
    for (int32_t i = 0; i < announced && load.failure == kObjectsLoaded; ++i) {
        // The cursor still rests on the record read last, the count or the previous member, so it
        // must advance before the next id is looked at.
        record.Next();
        const uint32_t id = record.PeekId();
        CNCProjectClass nested;
        if (id == kItemRecord) {
            if (!ReadNested(record, kItemRecord, nested)) break;
            // A member that cannot be loaded is skipped and the loop goes on, unless load.failure
            // was set. At the top level the same failure ends the load.
            if (CNCObj* item = LoadObjectFromProject(nested, load)) group.AddObject(item);
        } else if (id == kGroupRecord) {
            if (!ReadNested(record, kGroupRecord, nested)) break;
            if (CNCObjGroup* member = LoadGroupRecord(nested, load, nesting + 1)) group.AddGroup(member);
        } else {
            // An unexpected id ends this group early without setting a failure: the members taken
            // so far remain and the group counts as loaded.
            LoggedBeepDefault();
            break;
        }
    }
    return true;
}

CNCObjGroup* LoadGroupRecord(CNCProjectClass& record, ObjectLoad& load, int nesting) {
    // Bounds the recursion on deeply nested records. The failure set here also stops the member
    // loops of all enclosing groups, since each tests load.failure.
    if (nesting >= kMaxGroupNesting) {
        load.failure = kGroupRecordFailed;
        return nullptr;
    }
    if (record.GetInt(kRecordType, 0) != kGroupType) return nullptr;
    auto* group = new CNCObjGroup(0);
    LoadGroupFromProject(*group, record, load, nesting);
    if (load.failure != kObjectsLoaded) {
        // The load stops: nothing of this group stays behind.
        ForgetGroup(load, *group);
        // Comes after ForgetGroup, which needs the member list to find the sharing entries;
        // otherwise a later record could be given an item of this discarded group.
        group->Clear();
        delete group;
        return nullptr;
    }
    return group;
}

// Returns kObjectsLoaded or the code of the first failure. After a failure the top-level items
// loaded so far stay in the table, in loading order.
int LoadProjectObjects(CNCProjectClass& container, Tarray* pathMap, int& loadedCount) {
    // Raised before the first record so that stamps left by earlier loads or saves do not pass for
    // layers this load has filled.
    LoadGeneration.fetch_add(1);
    // Remembered now because loading appends to the table; everything from this index on is what
    // OrderLoadedAsSaved may rearrange.
    const int first = ObjectCount;
    ObjectLoad load;
    load.pathMap = pathMap;
    load.loadedCount = loadedCount;
    int code = kObjectsLoaded;
    // An id of 0 marks the end of the records.
    for (uint32_t id; code == kObjectsLoaded && (id = container.PeekId()) != 0;) {
        CNCProjectClass nested;
        if (id == kItemRecord) {
            if (!ReadNested(container, kItemRecord, nested))
                code = kItemRecordUnreadable;
            else if (!LoadObjectFromProject(nested, load))
                code = load.failure != kObjectsLoaded ? load.failure : kItemRecordFailed;
        } else if (id == kGroupRecord) {
            if (!ReadNested(container, kGroupRecord, nested))
                code = kGroupRecordUnreadable;
            else if (!LoadGroupRecord(nested, load))
                code = load.failure != kObjectsLoaded ? load.failure : kGroupRecordFailed;
        } else {
            container.FindRecord(id);  // steps over a record of another owner
        }
        if (code == kObjectsLoaded) {
            // The cursor must move forward in every round. If Next leaves it in place, the loop
            // ends with the code still at success instead of reading the same record forever.
            const int before = container.Cursor();
            container.Next();
            if (container.Cursor() <= before) break;
        }
    }
    // The caller's count is brought up to date after a failed load as well.
    loadedCount = load.loadedCount;
    if (code == kObjectsLoaded) OrderLoadedAsSaved(load, first);
    return code;
}
