/*
 * Keeps the items in the first ObjectCount slots of one fixed array and owns them, so taking an
 * item out deletes it. Items come in at the end through AddObjectToTable and go out through
 * DeleteObjectAt, which closes the gap; an index held across a deletion may then name another
 * item. TakeObjectTable moves items and groups out undeleted, and the snapshot must end in either
 * RestoreObjectTable or FreeObjectTableSnapshot to hand on or end that ownership.
 */
#include "app/objects/ObjectTable.h"

#include <algorithm>

#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "platform/SystemMemory.h"

CNCObj* ObjectTable[kMaxObjects + 1] = {};
int ObjectCount = 0;

void ClearObjectTable() {
    CreateGroupList();
    std::fill(std::begin(ObjectTable), std::end(ObjectTable), nullptr);
    ObjectCount = 0;
}

void FreeObjectTable() {
    FreeGroupList();
    while (ObjectCount > 0) DeleteObjectAt(0, false);
    ObjectCount = 0;
    // The items' layers were most of the heap: their pages go back.
    mivra::platform::ReturnFreedMemory();
}

ObjectTableSnapshot TakeObjectTable() {
    ObjectTableSnapshot snapshot;
    snapshot.items.assign(ObjectTable, ObjectTable + ObjectCount);
    // The slots are nulled without deleting, since the snapshot now holds the only owning
    // pointers. The highlight is dropped too, as it would point at an item outside the table.
    std::fill(ObjectTable, ObjectTable + ObjectCount, nullptr);
    ObjectCount = 0;
    if (HighlightedObject) HighlightedObject = nullptr;
    snapshot.groups = TakeRegisteredGroups();
    return snapshot;
}

void FreeObjectTableSnapshot(ObjectTableSnapshot& snapshot) {
    // A group deleted unregisters itself (and the groups it deletes), so
    // the snapshot's groups are freed from the registry, one at a time.
    std::vector<CNCObjGroup*> current = TakeRegisteredGroups();
    RestoreRegisteredGroups(std::move(snapshot.groups));
    while (!RegisteredGroups().empty()) delete RegisteredGroups().back();
    // The live table's groups return to the registry only after the snapshot's are gone, so the
    // loop above cannot reach them.
    RestoreRegisteredGroups(std::move(current));
    for (CNCObj* item : snapshot.items) delete item;
    snapshot = {};
}

void RestoreObjectTable(ObjectTableSnapshot& snapshot) {
    // What the table holds is freed first; after the loop below its pointers would be overwritten
    // and lost.
    FreeObjectTable();
    CreateGroupList();
    for (CNCObj* item : snapshot.items)
        if (ObjectCount < kMaxObjects) ObjectTable[ObjectCount++] = item;
    RestoreRegisteredGroups(std::move(snapshot.groups));
    // The table owns the items again, so the snapshot is emptied to keep a later free from
    // deleting them twice.
    snapshot = {};
    CountObjectChange();
}

bool AddObjectToTable(CNCObj* item) {
    if (ObjectCount >= kMaxObjects) return false;
    ObjectTable[ObjectCount++] = item;
    CountObjectChange();
    return true;
}

int IndexOfObject(const CNCObj* item) {
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] == item) return i;
    return -1;
}

bool RemoveObjectFromTable(CNCObj* item, bool repaint) {
    if (!item) return false;
    CountObjectChange();
    if (HighlightedObject == item) HighlightedObject = nullptr;
    const int index = IndexOfObject(item);
    return index >= 0 && DeleteObjectAt(index, repaint);
}

bool DeleteObjectAt(int index, bool repaint) {
    if (ObjectCount <= 0) return false;
    CountObjectChange();
    if (index < 0 || index >= ObjectCount) return false;
    CNCObj* item = ObjectTable[index];
    if (item) {
        if (repaint) RepaintObject(*item);
        if (HighlightedObject == item) HighlightedObject = nullptr;
        delete item;
    }
    // Deleting index 1 of 4 moves slots 2 and 3 down to 1 and 2, then nulls slot 3 and leaves a
    // count of 3. For the last slot the copied range is empty.
    std::copy(ObjectTable + index + 1, ObjectTable + ObjectCount, ObjectTable + index);
    ObjectTable[--ObjectCount] = nullptr;
    return item != nullptr;
}

CNCObj* CloneObject(const CNCObj* source) {
    if (!source) return nullptr;
    auto* item = new CNCObj(source);
    item->enabled = source->enabled;
    if (!AddObjectToTable(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

CNCObj* FindObjectByLayer(const CNCObject* layer, int32_t layerNumber, uint32_t id) {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        // Items may share one layer, so the layer alone does not settle the match and the id must
        // agree too. A null layer finds nothing, even though items without a layer compare equal
        // to it.
        if (item && item->Layer() == layer && layer && layer->LayerNumber == layerNumber && item->id == id) return item;
    }
    return nullptr;
}

CNCObj* FindObjectByKey(uint32_t id, int32_t layerNumber) {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (item && item->Layer() && item->id == id && item->Layer()->LayerNumber == layerNumber) return item;
    }
    return nullptr;
}

CNCObj* FindObjectByLayerNumber(int32_t layerNumber) {
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        if (item && item->Layer() && item->Layer()->LayerNumber == layerNumber) return item;
    }
    return nullptr;
}
