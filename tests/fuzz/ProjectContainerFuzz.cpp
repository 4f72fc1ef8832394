// Reads arbitrary bytes as a project file: walks the top-level records as
// the project reader does, reads every record as each kind, opens nested
// sequences, and extracts embedded files and tool-table snapshots into a
// private folder.  Nothing may read out of bounds, hang, leak, or write a
// file outside that folder.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/EmbeddedSourceFiles.h"
#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolTableSnapshots.h"
#include "app/core/TrackedHeap.h"
#include "tests/fuzz/FuzzTempFolder.h"
#include "tests/support/PlainToolHost.h"

namespace {

namespace fs = std::filesystem;

using FuzzHost = mivra::test::PlainToolHost;

fs::path Root() {
    static const fs::path root = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-project");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        return fs::path(pattern);
    }();
    return root;
}

// Reads the record at hand as every kind; the results do not matter.
void ReadAsEveryKind(CNCProjectClass& project, uint32_t id) {
    int32_t i;
    double d;
    project.FindInt(id, i);
    project.FindDouble(id, d);
    char text[1041];
    project.GetString(id, text, sizeof text);
    project.GetString(id & ~CNCProjectClass::kUtf8PathBit, text, sizeof text);
    char* block = nullptr;
    int count = 0;
    if (project.GetBlob(id, &block, &count)) TrackedFree(&block);
    if (project.GetCompressed(id, &block, &count)) TrackedFree(&block);
}

void ReadNested(CNCProjectClass& project, uint32_t id, const fs::path& folder, Tarray& list, FuzzHost& host) {
    CNCProjectClass nested;
    if (!project.GetBlob(id, &nested.buffer, &nested.used)) return;
    char where[kEmbeddedPathSize];
    std::strcpy(where, folder.c_str());
    char out[kEmbeddedPathSize];
    bool changed;
    switch (id) {
        case kEmbeddedFileRecord:
            ExtractEmbeddedFile(nested, where, list, sizeof out, sizeof where, out);
            break;
        case kDrillTableRecord:
            ExtractDrillTable(nested, false, &changed, where, host);
            break;
        case kRuboutTableRecord:
            ExtractRuboutTable(nested, where);
            break;
        case kToolSettingsRecord:
            ExtractToolSettings(nested, false, where, host);
            break;
        default:
            for (uint32_t inner : {0x10000001u, 0x20000001u, 0x30000001u, 0x70000001u}) ReadAsEveryKind(nested, inner);
    }
}

void CheckNothingEscaped(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(Root()))
        if (entry.path() != folder) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const fs::path folder = Root() / "load";
    fs::create_directories(folder);
    {
        CNCProjectClass project;
        project.buffer = static_cast<char*>(TrackedAlloc(int(size) + 1));
        if (size) std::memcpy(project.buffer, data, size);
        project.buffer[size] = 0;
        project.used = int(size);

        Tarray list(sizeof(EmbeddedFileEntry), 1, 10);
        FuzzHost host;
        for (uint32_t id; (id = project.PeekId()) != 0;) {
            const int before = project.Cursor();
            ReadAsEveryKind(project, id);
            project.FindRecord(id);
            ReadNested(project, id, folder, list, host);
            project.Next();
            if (project.Cursor() <= before) std::abort();  // a reader must always move on
        }
    }
    CheckNothingEscaped(folder);
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
