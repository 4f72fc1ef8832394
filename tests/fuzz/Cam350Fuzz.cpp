// CAM350 text exports from arbitrary bytes, read into a temporary folder:
// nothing may read out of bounds, hang, leak or write outside the folder.
// Counts and indexes far outside their ranges come with the input.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/importers/Cam350Export.h"
#include "tests/fuzz/FuzzTempFolder.h"

namespace {

const std::string& Folder() {
    static const std::string folder = [] {
        std::string patternPattern = mivra::fuzz::TempPattern("mivra-fuzz-cam350");
        char* pattern = patternPattern.data();
        if (!mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Cam350Export parse;
    parse.ParseText(std::string_view(reinterpret_cast<const char*>(data), size), Folder() + "/out");
    for (const std::string& file : parse.LayerFileNames())
        if (file.find('/') != std::string::npos || file == "." || file == "..") std::abort();
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Folder(), error))
        if (entry.path().filename() != "out") std::abort();
    std::filesystem::remove_all(Folder() + "/out", error);
    return 0;
}
