// Zip archives come from outside: any bytes, unpacked by the zip routine
// under small limits, must succeed or fail with a reason, and make nothing
// outside the destination and no link.

#include <cstdint>

#include "app/odbpp/UnzipCommand.h"
#include "tests/fuzz/ArchiveFuzzFolders.h"

using mivra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string input = mivra::fuzz::WriteInput("mivra-fuzz-unzip", data, size, "input.zip");
    const std::string destination = mivra::fuzz::FreshDestination("mivra-fuzz-unzip");
    ArchiveExtraction extraction(mivra::fuzz::FuzzLimits());
    const char* arguments[] = {"", "-x", input.c_str(), "-d", destination.c_str()};
    const int result = UnzipCommand(5, arguments, &extraction);
    Check(result == 0 || !extraction.failure.empty());
    Check(extraction.members <= extraction.limits.MaxEntries);
    Check(extraction.bytes <= extraction.limits.MaxWorkingCopySize);
    mivra::fuzz::CheckAndRemove("mivra-fuzz-unzip", destination);
    return 0;
}
