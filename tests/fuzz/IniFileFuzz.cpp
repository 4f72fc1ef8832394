// Settings files come from outside (edited by hand, embedded in projects):
// any bytes must parse, read with any buffer size and survive edits.

#include "app/core/IniSettings.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string FuzzFile() {
    static std::string path = [] {
        char folder[] = "/tmp/mivra-fuzz-ini-XXXXXX";
        if (!mkdtemp(folder)) std::abort();
        return std::string(folder) + "/fuzz.ini";
    }();
    return path;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace mivra::platform;
    std::string file = FuzzFile();
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    std::string sections = GetPrivateProfileText(nullptr, nullptr, nullptr, file.c_str());
    Check(!sections.empty() && sections.back() == '\0');
    std::string first = sections.substr(0, sections.find('\0'));
    std::string keys = GetPrivateProfileText(first.c_str(), nullptr, nullptr, file.c_str());
    std::string key = keys.substr(0, keys.find('\0'));
    for (uint32_t bufferSize : {1u, 2u, 7u, 64u}) {
        char buffer[64];
        uint32_t got = GetPrivateProfileString(first.c_str(), key.c_str(), "d", buffer, bufferSize, file.c_str());
        Check(got < bufferSize);
        got = GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, bufferSize, file.c_str());
        Check(bufferSize < 2 ? got == 0 : got <= bufferSize - 1);
    }
    char utf8[32];
    IniFileGetUtf8Value(file.c_str(), first.c_str(), key.c_str(), utf8, sizeof utf8, "d");

    if (first.empty() || first.find_first_of("\r\n") != std::string::npos) return 0;
    if (WritePrivateProfileString(first.c_str(), "FuzzKey", "fuzz value", file.c_str()))
        Check(GetPrivateProfileText(first.c_str(), "FuzzKey", "", file.c_str()) == "fuzz value");
    if (WritePrivateProfileString(first.c_str(), nullptr, nullptr, file.c_str()))
        Check(GetPrivateProfileText(first.c_str(), nullptr, nullptr, file.c_str()) == std::string(1, '\0'));
    return 0;
}
