// A drill layer's project record from arbitrary bytes: the bytes are the
// nested record list, the stored path maps to a small drill file.  Nothing
// may read out of bounds, hang or leak.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/core/CNCProjectClass.h"
#include "app/core/EmbeddedFileEntry.h"
#include "app/core/Tarray.h"
#include "app/core/TrackedHeap.h"
#include "app/writers/DrillData.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

struct Fixture {
    Tarray map{int(sizeof(EmbeddedFileEntry)), 1, 10};
    Fixture() {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-drill-project");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        const std::string path = std::string(pattern) + "/t.drl";
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) std::abort();
        std::fputs("M48\nT1C0.0320\n%\nT1\nX010000Y010000\nT2C0.05\nX1Y1\nM30\n", file);
        std::fclose(file);
        EmbeddedFileEntry entry{};
        // Stored paths in the fuzzed records are short: "a" maps to the file.
        std::strcpy(entry.sourcePath, "a");
        std::strncpy(entry.localPath, path.c_str(), kEmbeddedPathSize - 1);
        map.Put(&entry, 1);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    if (size > (1u << 20)) return 0;
    CNCProjectClass record;
    char* buffer = static_cast<char*>(TrackedAlloc(static_cast<int>(size) + 1));
    if (!buffer) return 0;
    if (size) std::memcpy(buffer, data, size);
    buffer[size] = 0;
    record.buffer = buffer;
    record.used = static_cast<int>(size);
    LoadDrillFromProject(record, &fixture.map);
    return 0;
}
