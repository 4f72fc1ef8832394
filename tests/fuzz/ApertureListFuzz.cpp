// Aperture list files from arbitrary bytes: read from a file, each entry
// written as a list line that reads back as the same code and type, the whole
// table written as list text and as an RS-274X header.  Nothing may read out
// of bounds, hang or leak.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/gerber/ApertureList.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-aperture-list");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Folder() + "/list.APT";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::map<int, ApertureListEntry> entries;
    if (!ReadApertureList(path.c_str(), &entries)) return 0;
    std::vector<ApertureListEntry> table;
    for (const auto& [dCode, entry] : entries) {
        if (dCode < 10 || dCode > 999 || entry.type <= kListUndefined || entry.type >= kApertureTypeCount) std::abort();
        // Rounding to the line's decimals may push a size out of range; a
        // line that reads back keeps its code and type.
        std::map<int, ApertureListEntry> again;
        if (ParseApertureList(FormatApertureListLine(entry), &again) &&
            (again.size() != 1 || again.begin()->first != dCode || again.begin()->second.type != entry.type)) {
            std::abort();
        }
        table.push_back(entry);
    }
    Rs274dSettings format;
    format.inch = size % 2 == 0;
    const std::string header = BuildRs274xHeader(format, table);
    if (header.find("%LPD*%") == std::string::npos) std::abort();
    std::map<int, ApertureListEntry> none;
    (void)ApertureListText(none, table);
    return 0;
}
