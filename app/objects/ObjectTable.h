#pragma once
// The program-wide object table: the items on the board in insertion order,
// at most kMaxObjects; removal closes the gap.  The table owns its items.
// GUI thread only.

#include <cstdint>
#include <vector>

class CNCObj;
class CNCObject;
class CNCObjGroup;

constexpr int kMaxObjects = 8192;

// One spare slot, as the storage always had.
extern CNCObj* ObjectTable[kMaxObjects + 1];
extern int ObjectCount;

// Creates the group list; every slot null and the count 0, deleting nothing.
void ClearObjectTable();
// Deletes every group, then every item; count 0.
void FreeObjectTable();
// The items and groups of the table taken out whole, the table left empty
// (a job kept aside while another is built in its place).
struct ObjectTableSnapshot {
    std::vector<CNCObj*> items;
    std::vector<CNCObjGroup*> groups;
};
ObjectTableSnapshot TakeObjectTable();
// Frees what the table holds and puts the snapshot back.
void RestoreObjectTable(ObjectTableSnapshot& snapshot);
// Deletes the snapshot's groups and items.
void FreeObjectTableSnapshot(ObjectTableSnapshot& snapshot);
// False when the table is full; else appends and counts a change.
bool AddObjectToTable(CNCObj* item);
// False for null or for an item not in the table (a change is still counted).
bool RemoveObjectFromTable(CNCObj* item, bool repaint);
// False for an empty table or an index at or past the count (a change is
// counted but for the empty table); else deletes the slot's item, closes the
// gap and reports true.
bool DeleteObjectAt(int index, bool repaint);
// A new item sharing the source's layer, appended to the table; null for a
// null source or when the table is full (the new item is then deleted).
CNCObj* CloneObject(const CNCObj* source);
CNCObj* FindObjectByLayer(const CNCObject* layer, int32_t layerNumber, uint32_t id);
CNCObj* FindObjectByKey(uint32_t id, int32_t layerNumber);
CNCObj* FindObjectByLayerNumber(int32_t layerNumber);
int IndexOfObject(const CNCObj* item);
