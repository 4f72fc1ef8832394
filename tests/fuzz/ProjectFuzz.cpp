// Reads arbitrary bytes as a project file through the record loop that the
// main window and mvtool use: header, embedded files (extracted into a
// private folder), items, groups and settings records; the first byte picks
// open or import and the undo-restore flag.  Nothing may read out of bounds,
// hang or leak; a failure must carry a known kind and code, and a damaged
// file leaves nothing in the object table; nothing may be written outside
// the extraction folder of the load, and that folder is removed after every
// input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/CNCProjectClass.h"
#include "app/core/JobToolWidths.h"
#include "app/core/TrackedHeap.h"
#include "app/importers/DrillReaders.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectTable.h"
#include "app/project/ProjectFile.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

const std::string& Base() {
    static const std::string base = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-project");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        // T1 alone: a layer load renders its copper and traces one tool.
        SetJobInsulationTools({});
        InstallDrillLayerReaders();
        return std::string(pattern);
    }();
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 256 * 1024) return 0;
    const std::string& base = Base();
    const bool import = (data[0] & 1) != 0;
    UndoRestoreActive = (data[0] & 2) != 0;
    ++data;
    --size;
    ClearObjectTable();
    ProjectLoad load;
    {
        CNCProjectClass container;
        container.buffer = static_cast<char*>(TrackedAlloc(static_cast<int>(size) + 4));
        if (!container.buffer) return 0;
        if (size) std::memcpy(container.buffer, data, size);
        std::memset(container.buffer + size, 0, 4);
        container.used = static_cast<int>(size);
        load = ReadProjectBytes(container, import, ProjectSettings{}, nullptr, base);
    }
    UndoRestoreActive = false;
    const bool leftNothing = ObjectCount == 0 && RegisteredGroups().empty();
    FreeObjectTable();
    const bool known = load.kind == kLoadNone ? load.code == 0
                                              : load.kind == kLoadDamaged && load.code >= 0 &&
                                                    load.code <= kLastDamageCode && !load.problem.empty();
    if (!known || (load.kind == kLoadDamaged && !leftNothing)) std::abort();
    std::error_code ignored;
    std::filesystem::remove_all(load.workFolder, ignored);
    // Everything a load extracts lies in its own folder.
    if (!std::filesystem::is_empty(base, ignored)) std::abort();
    return 0;
}
