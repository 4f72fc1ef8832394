// A package manifest comes with the package and may be damaged: any bytes
// must read without harm, and no entry that does not match the packaged
// file may give it a trusted time.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bridgecommon/BfmManifest.h"
#include "bridgecommon/BridgeFiles.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

std::string FuzzFolder() {
    static std::string folder = [] {
        std::string namePattern = mivra::fuzz::TempPattern("mivra-fuzz-bfm");
        char* name = namePattern.data();
        if (!mkdtemp(name)) std::abort();
        std::string path(name);
        if (FILE* out = std::fopen((path + "/tool.bin").c_str(), "wb")) {
            std::fputs("packaged", out);
            std::fclose(out);
        }
        return path;
    }();
    return folder;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string folder = FuzzFolder();
    FILE* out = std::fopen((folder + "/BFM_Fuzz.ini").c_str(), "wb");
    if (!out) return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto entry = bridge_files::ParseManifestValue(bytes))
        Check(bridge_files::FormatManifestValue(entry->fileTime, entry->digest) == bytes);

    uint64_t time = 0;
    bool trusted = false;
    if (bridge_files::ReadManifestEntry(folder + "/tool.bin", time, trusted)) {
        // Only an entry with the file's own digest can give a time.
        Check(trusted && time != 0);
        Check(bytes.find(bridge_files::Sha256Hex(folder + "/tool.bin")) != std::string_view::npos);
    }
    return 0;
}
