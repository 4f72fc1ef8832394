#pragma once
// The object tree in a project file or an undo snapshot: one item record
// (0x40000001) per item in no group and one group record (0x40000002) per
// top-level group, whose payload holds its members' records in member order.
// Each item record holds the item's place in the table, which the records'
// order does not keep (a group's members need not stand together there); a
// load puts the items it added in that order, records without it (older
// files) in the order read.
// Items that share a layer write the layer's own records once and share one
// layer again when read.  Lengths are stored in inches (dots divided by the
// item's resolution) unless noted.
//
// The layer reference of an item record is the layer number, unique within a
// run: an undo restore finds the live layer by it.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "app/joblayer/LayerSources.h"

class CNCObj;
class CNCObjGroup;
class CNCProjectClass;
class Tarray;

constexpr uint32_t kItemRecord = 0x40000001;
constexpr uint32_t kGroupRecord = 0x40000002;
// Group records nest at most this deep; a deeper one fails the load.
constexpr int kMaxGroupNesting = 64;
// The table place of an item record that stores none.
constexpr int32_t kNoTablePlace = INT32_MIN;

// The project loader's codes for a failed load of the object tree.
enum ObjectLoadCode : int {
    kObjectsLoaded = 0,
    kItemRecordUnreadable = 1,
    kItemRecordFailed = 2,
    kGroupRecordUnreadable = 3,
    kGroupRecordFailed = 4,
};

// One load of the object tree: the embedded files (EmbeddedFileEntry records),
// the count of layers loaded anew, the sharing map (layer reference → the
// item loaded first for it), the table place each loaded item was saved at
// and the reason the load must stop.
struct ObjectLoad {
    Tarray* pathMap = nullptr;
    int loadedCount = 0;
    std::unordered_map<int32_t, CNCObj*> sharing;
    std::unordered_map<const CNCObj*, int32_t> tablePlaces;
    int failure = kObjectsLoaded;
};

// The records of drill and pick-and-place sources, installed by the
// subsystems that read those files; until then such items save no source
// record and fail to load.
struct SourceRecordHandlers {
    std::function<bool(const LayerSource& source, CNCProjectClass& container)> saveDrill;
    std::function<std::unique_ptr<LayerSource>(CNCProjectClass& record, Tarray* pathMap)> loadDrill;
    std::function<bool(const LayerSource& source, CNCProjectClass& container)> savePickAndPlace;
    std::function<std::unique_ptr<LayerSource>(CNCProjectClass& record, Tarray* pathMap)> loadPickAndPlace;
};
// Only the drill records; the pick-and-place ones stay as installed.
void InstallDrillRecordHandlers(decltype(SourceRecordHandlers::saveDrill) save,
                                decltype(SourceRecordHandlers::loadDrill) load);
// Only the pick-and-place records; the drill ones stay as installed.
void InstallPickAndPlaceRecordHandlers(decltype(SourceRecordHandlers::savePickAndPlace) save,
                                       decltype(SourceRecordHandlers::loadPickAndPlace) load);

// ---- writing ----------------------------------------------------------------------
// The number of item records written inside the group (nested groups
// whole); the group record is written only when that is above 0.
int SaveGroupToProject(CNCObjGroup& group, CNCProjectClass& container, bool selectedOnly);
// The whole tree: items at depth 0, then top-level groups.  Raises the load
// generation first.  The number of item records written.
int SaveProjectObjects(CNCProjectClass& container, bool selectedOnly);

// ---- reading ----------------------------------------------------------------------
// An item from an item record's payload, appended to the table; null on
// failure (load.failure says when the whole load must stop).
CNCObj* LoadObjectFromProject(CNCProjectClass& record, ObjectLoad& load);
// A group and its members from a group record's payload; null on failure.
CNCObjGroup* LoadGroupRecord(CNCProjectClass& record, ObjectLoad& load, int nesting = 0);
bool LoadGroupFromProject(CNCObjGroup& group, CNCProjectClass& record, ObjectLoad& load, int nesting = 0);
// The items of the table from `first` on (those the load added) in the order
// of their saved places, stably; items without one after the others.  The
// groups and their members are left as they are.
void OrderLoadedAsSaved(const ObjectLoad& load, int first);
// Item places are dots down from the desk's top edge, and the machine counts
// from the travel's lower edge: the items of the table from `first` on,
// placed on a desk `savedHeightInch` high, move down by what a desk
// `heightInch` high is higher, so that each keeps its place on the travel.
// Nothing unless the difference is a number other than 0.
void KeepPlacesOnTravel(int first, double savedHeightInch, double heightInch);
// Every top-level record of the container (from its cursor), the items then
// in their saved order; raises the load generation first.  kObjectsLoaded, or
// the code that stopped the load.
int LoadProjectObjects(CNCProjectClass& container, Tarray* pathMap, int& loadedCount);
