// Drill files from arbitrary bytes.  The first byte picks the read: strict,
// lenient, or lenient after a tool report (the bytes up to the first 0x00
// are the report, the rest the drill file).  Digit counts come from the
// second byte, far outside their range on purpose.  Nothing may read out of
// bounds, hang or leak.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/writers/DrillData.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string Folder() {
    static const std::string folder = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-excellon");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return folder;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) std::abort();
    if (size) std::fwrite(data, 1, size, file);
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int mode = data[0] % 3;
    const int digits = data[1];
    data += 2;
    size -= 2;
    const std::string drillPath = Folder() + "/f.drl", reportPath = Folder() + "/f.rep";
    TDrill::SetHoleLimitForTesting(200000);
    TDrill drill(drillPath.c_str(), digits & 3);
    if (mode == 2) {
        const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
        const size_t reportSize = split ? static_cast<size_t>(split - data) : size;
        WriteFile(reportPath, data, reportSize);
        drill.SetToolFilePath(reportPath.c_str());
        const size_t rest = split ? size - reportSize - 1 : 0;
        WriteFile(drillPath, split ? split + 1 : data, rest);
    } else {
        WriteFile(drillPath, data, size);
    }
    drill.ZeroMode = (digits & 4) ? 'T' : (digits & 8) ? 0 : 'L';
    drill.IntegerDigitsX = drill.IntegerDigitsY = (digits >> 4) * 1000 - 3;
    drill.DecimalDigitsX = drill.DecimalDigitsY = (digits & 0xF0) ? digits : -digits;
    drill.Absolute = digits & 0x40 ? 0 : 1;
    if (mode == 0)
        drill.Read();
    else
        drill.ReadLenient();
    return 0;
}
