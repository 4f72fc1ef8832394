/*
 * Hands out numbers from a counter that is read from the settings on first use and written back at
 * each step, and builds object names from them.
 */
#include "app/core/UniqueNames.h"

#include <cstdio>

#include "app/core/IniSettings.h"

namespace {

int32_t uniqueId = -1;  // GUI thread

}  // namespace

int32_t SaveUniqueId() {
    // A negative value means the counter was not read yet, so the stored number is not overwritten
    // with -1.
    if (uniqueId >= 0) SettingsWriteInt(kUniqueIdKey, uniqueId);
    return uniqueId;
}

int32_t NextUniqueId() {
    if (uniqueId < 0) uniqueId = SettingsReadInt(kUniqueIdKey, 0);
    ++uniqueId;
    return SaveUniqueId();  // each number is stored as it is given
}

char* MakeUniqueName(const char* prefix, char* out, int size, const char* suffix) {
    if (!out || size <= 0) return out;
    std::snprintf(out, static_cast<size_t>(size), "%s%i%s", prefix ? prefix : "", NextUniqueId(), suffix ? suffix : "");
    return out;
}

char* NewObjectName(char* out, int size) {
    return MakeUniqueName("Obj", out, size, "");
}

void ResetUniqueIdForTesting() {
    uniqueId = -1;
}
