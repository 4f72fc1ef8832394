// Gzip files come from outside: any bytes taken as a .tgz (its tar
// inflated as it is read, and the tar's members) under small limits must
// succeed or fail with a reason, make nothing outside the destination and
// no link, and leave no temporary file.
//
// The first byte chooses the file: even, the bytes after it as they are
// (damaged gzip data, other data, bombs); odd, those bytes packed as gzip
// here, so that any tar reaches the extraction of its members.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/odbpp/OdbArchive.h"
#include "tests/fuzz/ArchiveFuzzFolders.h"

using mivra::fuzz::Check;

namespace {

constexpr const char* kName = "mivra-fuzz-gzip";

// The temporary folder, private to this process: nothing may be left in it.
const std::string& TemporaryFolder() {
    static const std::string folder = [] {
        const std::string path = mivra::fuzz::FuzzFolder(kName) + "-tmp";
        std::filesystem::create_directories(path);
        setenv("MIVRA_TEMP_DIR", path.c_str(), 1);
        mivra::fuzz::RemoveAtExit(path);
        return path;
    }();
    return folder;
}

// The bytes as one gzip member.
std::string Packed(const uint8_t* data, size_t size) {
    z_stream stream{};
    Check(deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK);
    std::string packed(deflateBound(&stream, static_cast<uLong>(size)) + 32, '\0');
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    Check(deflate(&stream, Z_FINISH) == Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string& temporary = TemporaryFolder();
    const std::string file =
        (data[0] & 1) ? Packed(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::string input =
        mivra::fuzz::WriteInput(kName, reinterpret_cast<const uint8_t*>(file.data()), file.size(), "input.tgz");
    const std::string destination = mivra::fuzz::FreshDestination(kName);
    ArchiveExtraction extraction(mivra::fuzz::FuzzLimits());
    const bool extracted = ExtractGzipTarInto(input, destination, extraction);
    Check(extracted || !extraction.failure.empty());
    Check(extraction.bytes <= extraction.limits.MaxWorkingCopySize);
    Check(extraction.members <= extraction.limits.MaxEntries);
    Check(std::filesystem::is_empty(temporary));
    mivra::fuzz::CheckAndRemove(kName, destination);
    return 0;
}
