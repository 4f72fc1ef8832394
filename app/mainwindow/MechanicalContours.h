#pragma once
// The items the mechanical edit mode works on: outline items (IsOutlineKind)
// with traced contours, and whether an item shares its job layer.

#include "app/geometry/CNCVector.h"
#include "app/joblayer/CNCObject.h"
#include "app/objects/CNCObj.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"

// The traced contours of an outline item; null for other items.
inline CNCVector* MechanicalLayer(const CNCObj* item) {
    if (!item || !item->Layer() || !IsOutlineKind(item->Layer()->Kind)) return nullptr;
    CNCVector* layer = item->Layer()->GetToolLayer(0);
    return layer && layer->ContourList ? layer : nullptr;
}

inline bool SharedLayer(const CNCObj* item) {
    int users = 0;
    for (int i = 0; i < ObjectCount; ++i)
        if (ObjectTable[i] && ObjectTable[i]->Layer() == item->Layer()) ++users;
    return users > 1;
}
