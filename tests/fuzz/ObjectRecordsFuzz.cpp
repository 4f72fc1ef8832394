// Reads arbitrary bytes as the object records of a project: as a whole
// project through the top-level walk, and as the payload of one item record
// and of one group record.  The stored source "C:\board\top.gbr" maps to a
// small Gerber layer in a private folder.  Nothing may read out of bounds,
// recurse without bound, hang or leak; the table and the groups are freed
// after every input.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/JobToolWidths.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/joblayer/JobLayerSettings.h"
#include "app/objects/CNCObjGroup.h"
#include "app/objects/ObjectGlobals.h"
#include "app/objects/ObjectRecords.h"
#include "app/objects/ObjectTable.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

constexpr char kStoredSource[] = "C:\\board\\top.gbr";

Tarray* PathMap() {
    static Tarray* map = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-objects");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        const std::string gerber = std::string(pattern) + "/top.gbr";
        std::ofstream(gerber) << "%FSLAX24Y24*%\n%MOIN*%\n%ADD10C,0.0100*%\nD10*\nX0Y0D02*\nX1000Y0D01*\n"
                                 "X1000Y500D01*\nD03*\nM02*\n";
        // T1 alone: a layer load renders its copper and traces one tool.
        SetJobInsulationTools({});
        auto* paths = new Tarray(sizeof(EmbeddedFileEntry), 1, 10);
        EmbeddedFileEntry entry{};
        std::strncpy(entry.sourcePath, kStoredSource, kEmbeddedPathSize - 1);
        std::strncpy(entry.localPath, gerber.c_str(), kEmbeddedPathSize - 1);
        paths->Put(&entry, 1);
        return paths;
    }();
    return map;
}

// A container that reads a copy of the bytes.
void Adopt(CNCProjectClass& container, const uint8_t* data, size_t size) {
    char* block = static_cast<char*>(TrackedAlloc(static_cast<int>(size) + 4));
    if (!block) return;
    if (size) std::memcpy(block, data, size);
    std::memset(block + size, 0, 4);
    container.buffer = block;
    container.used = static_cast<int>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 64 * 1024) return 0;
    Tarray* paths = PathMap();
    ClearObjectTable();
    UndoRestoreActive = (data[0] & 1) != 0;
    ++data;
    --size;
    {
        CNCProjectClass project;
        Adopt(project, data, size);
        int loaded = 0;
        LoadProjectObjects(project, paths, loaded);
    }
    {
        CNCProjectClass payload;
        Adopt(payload, data, size);
        ObjectLoad load;
        load.pathMap = paths;
        LoadObjectFromProject(payload, load);
    }
    {
        CNCProjectClass payload;
        Adopt(payload, data, size);
        ObjectLoad load;
        load.pathMap = paths;
        CNCObjGroup* group = LoadGroupRecord(payload, load);
        (void)group;  // registered: freed with the group list
    }
    UndoRestoreActive = false;
    FreeObjectTable();
    return 0;
}
