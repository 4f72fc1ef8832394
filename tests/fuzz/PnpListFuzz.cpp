// Pick-and-place lists from arbitrary bytes through the reader dispatch.
// The first byte picks the mirror flags and the file's extension (".csv",
// ".txt", ".pos", ".rep"); the rest is the file.  Nothing may read out of
// bounds, hang or leak; a list holds at most 100,000 components, its texts
// end inside their fields as whole UTF-8 characters, and a reload under
// other flags reads the same components.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/core/Utf8Text.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-pnp");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        // The comma-separated copies of reports go to the work folder.
        setenv("XDG_DATA_HOME", pattern, 1);
        setenv("MIVRA_TEMP_DIR", pattern, 1);
        return std::string(pattern);
    }();
    return folder;
}

template <size_t N>
void CheckText(const char (&text)[N]) {
    const void* end = std::memchr(text, 0, N);
    if (!end) std::abort();
    if (!IsValidUtf8(text)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const char* const kExtensions[] = {".csv", ".txt", ".pos", ".rep"};
    const uint8_t flags = data[0] & 3;
    const std::string path = Folder() + "/list" + kExtensions[(data[0] >> 2) & 3];
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size > 1) std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    TPickAndPlaceClass list(path.c_str(), flags, -1);
    const bool loaded = list.Load();
    if (loaded != list.HasComponents()) std::abort();
    if (list.Count() > kPnpMaxComponents) std::abort();
    for (const PNP_COMPONENT_STRUCT& record : list.Items) {
        CheckText(record.Designator);
        CheckText(record.Footprint);
        CheckText(record.Comment);
        if (loaded && record.Layer != 'T' && record.Layer != 'B') std::abort();
    }
    if (loaded) {
        const int count = list.Count();
        if (!list.Reload(static_cast<uint8_t>(flags ^ 3)) || list.Count() != count) std::abort();
    }
    // The copy of a report goes with its folder.
    if (list.FileName != path) {
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(list.FileName).parent_path(), error);
    }
    return 0;
}
