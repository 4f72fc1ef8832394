// Any bytes as KiCad's common settings file: the scanner refuses or accepts
// them without fault, and switching the API server on in an accepted file
// leaves a file that scans with the server on and a backup equal to the
// input, or, when it fails, the file as it was.

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "app/bridges/KiCadConfigFile.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string FuzzFolder() {
    static const std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("fuzz-kicad-config");
        char* name = namePattern.data();
        return std::string(mkdtemp(name) ? name : "/tmp");
    }();
    return folder;
}

std::string WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    torvane::kicad::ConfigScanner scanner(text);
    if (!scanner.ScanDocument() || size > 65536) return 0;

    const std::string path = FuzzFolder() + "/kicad_common.json";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    std::string backup, message;
    const bool enabled = torvane::kicad::EnableApiServerInFile(path, backup, message);
    const std::string after = WholeFile(path);
    if (!enabled) {
        if (after != text) abort();
        return 0;
    }
    torvane::kicad::ConfigScanner check(after);
    if (!check.ScanDocument() || !check.EnableServerFound || !check.EnableServerOn) abort();
    if (backup.empty()) {
        if (after != text) abort();
    } else {
        if (WholeFile(backup) != text) abort();
        std::remove(backup.c_str());
    }
    return 0;
}
