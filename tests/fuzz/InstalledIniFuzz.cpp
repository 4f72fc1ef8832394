// "Installed.ini" is written by the CADSTAR set-up program and may be edited
// by hand: any bytes must read without harm, and the connection counts as
// enabled only when the profile reading gives a value starting with 1.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/bridges/CadstarConnection.h"
#include "platform/IniFile.h"
#include "tests/fuzz/FuzzTempFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-installed");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        return std::string(name) + "/Installed.ini";
    }();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    bool enabled = torvane::cadstar::ReadBridgeEnabled(path);
    std::string value = mivra::platform::GetPrivateProfileTextUtf8("Bridge", "Enabled", "0", path.c_str());
    if (enabled && value.find('1') == std::string::npos) std::abort();
    return 0;
}
