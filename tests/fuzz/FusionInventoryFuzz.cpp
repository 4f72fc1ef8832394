// The inventory file is written by earlier runs but lies in the user's
// folder and may hold anything.  Reading it must never crash; what it
// accepts holds at most 128 normalised pairs and survives a write and a
// second read unchanged.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "setup/fusion/FusionSetupFiles.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string patternPattern = mivra::fuzz::TempPattern("fuzz-fusion-inventory");
    char* pattern = patternPattern.data();
    if (!::mkdtemp(pattern)) return 0;
    const std::string local = pattern;
    const std::string path = fusion_setup::InventoryPath(local);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::vector<fusion_setup::Installation> list;
    std::string error;
    if (fusion_setup::ReadInventory(local, list, error)) {
        Check(list.size() <= 128);
        for (const fusion_setup::Installation& entry : list) {
            Check(fusion_location::NormalizePath(entry.Executable) == entry.Executable);
            Check(fusion_location::NormalizePath(entry.AppData) == entry.AppData);
        }
        Check(fusion_setup::WriteInventory(local, list));
        std::vector<fusion_setup::Installation> again;
        Check(fusion_setup::ReadInventory(local, again, error));
        Check(again.size() == list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            Check(again[i].Executable == list[i].Executable && again[i].AppData == list[i].AppData);
        }
    } else {
        Check(list.empty() && !error.empty());
    }
    std::filesystem::remove_all(local);
    return 0;
}
