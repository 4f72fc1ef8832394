// Zip64 sizes come from outside: a member whose central directory marks its
// sizes as kept in the zip64 extended information gets any bytes as its
// extra field (and any data behind its local header); the sizes are read
// from them, checked, and the member unpacked under small limits, which it
// must pass or fail with a reason, never writing past the limit.

#include <cstdint>
#include <string>

#include "app/odbpp/UnzipCommand.h"
#include "app/odbpp/Zip64Members.h"
#include "tests/fuzz/ArchiveFuzzFolders.h"

using mivra::fuzz::Check;

namespace {

void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// One member "m.bin": flags byte bit 0 deflated, bit 1 the uncompressed
// size marked, bit 2 the compressed size marked; then the extra field's
// length (two bytes), the extra field, and the member's data.
std::string ArchiveAround(const uint8_t* data, size_t size) {
    const int flags = size > 0 ? data[0] : 0;
    size_t extraSize = size >= 3 ? data[1] | (data[2] << 8) : 0;
    const size_t at = size >= 3 ? 3 : size;
    if (extraSize > size - at) extraSize = size - at;
    const std::string extra(reinterpret_cast<const char*>(data + at), extraSize);
    const std::string body(reinterpret_cast<const char*>(data + at + extraSize), size - at - extraSize);
    const uint64_t usize = (flags & 2) ? 0xFFFFFFFFu : body.size();
    const uint64_t csize = (flags & 4) ? 0xFFFFFFFFu : body.size();
    const int method = (flags & 1) ? 8 : 0;
    std::string zip;
    for (int central = 0; central < 2; ++central) {
        std::string& out = zip;
        Put(out, central ? 0x02014b50 : 0x04034b50, 4);
        if (central) Put(out, 0x032D, 2);
        Put(out, 45, 2);
        Put(out, 0, 2);
        Put(out, method, 2);
        Put(out, 0, 4);
        Put(out, 0, 4);  // CRC
        Put(out, csize, 4);
        Put(out, usize, 4);
        Put(out, 5, 2);
        Put(out, extra.size(), 2);
        if (central) {
            Put(out, 0, 6);
            Put(out, uint64_t(0100644) << 16, 4);
            Put(out, 0, 4);  // the local header's offset
        }
        out += "m.bin" + extra;
        if (!central) out += body;
    }
    const size_t directoryOffset = 30 + 5 + extra.size() + body.size();
    Put(zip, 0x06054b50, 4);
    Put(zip, 0, 4);
    Put(zip, 1, 2);
    Put(zip, 1, 2);
    Put(zip, zip.size() - directoryOffset - 4, 4);
    Put(zip, directoryOffset, 4);
    Put(zip, 0, 2);
    return zip;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    // The bytes as an extra field alone: read or refused, never past them.
    ZipMemberSizes sizes;
    if (ReadZip64Sizes(data, size, 0xFFFFFFFFu, 12, 0xFFFFFFFFu, sizes)) Check(sizes.compressed == 12 && size >= 20);

    const std::string zip = ArchiveAround(data, size);
    const std::string input = mivra::fuzz::WriteInput("mivra-fuzz-zip64", reinterpret_cast<const uint8_t*>(zip.data()),
                                                      zip.size(), "input.zip");
    const std::string destination = mivra::fuzz::FreshDestination("mivra-fuzz-zip64");
    ArchiveExtraction extraction(mivra::fuzz::FuzzLimits());
    const char* arguments[] = {"", "-x", input.c_str(), "-d", destination.c_str()};
    const int result = UnzipCommand(5, arguments, &extraction);
    Check(result == 0 || !extraction.failure.empty());
    Check(extraction.bytes <= extraction.limits.MaxWorkingCopySize);
    mivra::fuzz::CheckAndRemove("mivra-fuzz-zip64", destination);
    return 0;
}
