// Gzip files come from outside: any bytes taken as a .tgz (the gzip stage
// into its temporary tar, then the tar's members) under small limits must
// succeed or fail with a reason, make nothing outside the destination and
// no link, and leave no temporary file.

#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "app/odbpp/OdbArchive.h"
#include "tests/fuzz/ArchiveFuzzFolders.h"

using mivra::fuzz::Check;

namespace {

constexpr const char* kName = "mivra-fuzz-gzip";

// The gzip stage's temporary folder, private to this process.
const std::string& TemporaryFolder() {
    static const std::string folder = [] {
        const std::string path = mivra::fuzz::FuzzFolder(kName) + "-tmp";
        std::filesystem::create_directories(path);
        setenv("MIVRA_TEMP_DIR", path.c_str(), 1);
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string& temporary = TemporaryFolder();
    const std::string input = mivra::fuzz::WriteInput(kName, data, size, "input.tgz");
    const std::string destination = mivra::fuzz::FreshDestination(kName);
    ArchiveExtraction extraction(mivra::fuzz::FuzzLimits());
    const bool extracted = ExtractGzipTarInto(input, destination, extraction);
    Check(extracted || !extraction.failure.empty());
    Check(extraction.bytes <= extraction.limits.MaxWorkingCopySize);
    Check(std::filesystem::is_empty(temporary));
    mivra::fuzz::CheckAndRemove(kName, destination);
    return 0;
}
