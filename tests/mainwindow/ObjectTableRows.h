#pragma once
// Test helpers: the object table's rows as values a test can compare before
// and after a command, and the number of top-level groups.

#include <cstdint>
#include <vector>

#include "app/objects/CNCObj.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectTable.h"

namespace mivra::test {

struct ItemPlacement {
    CNCObj* item;
    double x, y;
    uint8_t selected;  // 0 in every row when the selection is not compared
    bool operator==(const ItemPlacement&) const = default;
};

inline std::vector<ItemPlacement> ItemPlacements(bool withSelection = true) {
    std::vector<ItemPlacement> rows;
    for (int i = 0; i < ObjectCount; ++i) {
        CNCObj* item = ObjectTable[i];
        rows.push_back({item, item->x, item->y, withSelection ? item->selected : uint8_t{0}});
    }
    return rows;
}

inline int TopLevelGroups() {
    int n = 0;
    for (CNCObjGroup* group : RegisteredGroups()) n += group->depth == 0;
    return n;
}

}  // namespace mivra::test
