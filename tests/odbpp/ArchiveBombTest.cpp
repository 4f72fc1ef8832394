// Archive bombs: zip members that name one piece of data many times or reach
// into the directory, gzip data of zeros far larger than any limit, valid
// tars whose members claim more than the limit, and archives nested inside
// archives.  Each is refused, and what the process wrote while it was read
// (measured by the kernel's count of the bytes the process handed to
// write(), not by the extraction's own count) stays within what the case
// allows: for nested archives, the outer input's size times the one ratio.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "app/odbpp/OdbArchive.h"
#include "app/odbpp/Zip64Members.h"
#include "tests/odbpp/ArchiveTestSupport.h"
#include "tests/odbpp/MemoryTar.h"
#include "tests/odbpp/ZipBytes.h"

namespace mivra::test {
namespace {

constexpr uint64_t MiB = 1ull << 20;
constexpr uint64_t GiB = 1ull << 30;

// The bytes this process has passed to write() so far (/proc/self/io).
uint64_t BytesWrittenByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    ADD_FAILURE() << "/proc/self/io has no wchar line";
    return 0;
}

uint32_t Little32At(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// One member's local header and data, named by `count` directory entries
// ("m000.bin", "m001.bin", ...) that all point at it.
std::string OneDataManyEntries(const std::string& data, bool deflate, bool zip64, int count) {
    const std::string single = ZipBytes({{"m000.bin", data, deflate, zip64}});
    const size_t end = single.size() - 22;
    const uint32_t directorySize = Little32At(single, end + 12);
    const uint32_t directoryOffset = Little32At(single, end + 16);
    const std::string entry = single.substr(directoryOffset, directorySize);
    std::string archive = single.substr(0, directoryOffset);
    for (int i = 0; i < count; ++i) {
        std::string named = entry;
        char name[16];
        std::snprintf(name, sizeof name, "m%03d.bin", i);
        named.replace(46, 8, name);
        archive += named;
    }
    PutLittle(archive, 0x06054b50, 4);
    PutLittle(archive, 0, 4);
    PutLittle(archive, count, 2);
    PutLittle(archive, count, 2);
    PutLittle(archive, uint64_t(directorySize) * count, 4);
    PutLittle(archive, directoryOffset, 4);
    PutLittle(archive, 0, 2);
    return archive;
}

// A stored member whose sizes reach over the directory behind it.
std::string DataOverTheDirectory() {
    const std::string data(4096, 'x');
    return ZipBytes({{"over.bin", data, false, false, data.size() + 60, data.size() + 60}});
}

std::string Noise(size_t size) {
    std::string noise(size, '\0');
    uint32_t state = 2463534242u;
    for (char& byte : noise) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return noise;
}

std::string Gzip(const std::vector<uint8_t>& bytes) {
    return Deflated(std::string(bytes.begin(), bytes.end()), 15 + 16);
}

// A gzip file of `chunks` times 64 MiB of zeros, written as it is made: one
// chunk deflated with a full flush (which makes its code stand alone), that
// code repeated, an empty final block, and the check value and size of the
// whole.
void WriteGzipOfZeros(const fs::path& path, uint64_t chunks) {
    const size_t chunk = 64 * MiB;
    std::string zeros(chunk, '\0');
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string code(deflateBound(&stream, chunk) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(chunk);
    stream.next_out = reinterpret_cast<Bytef*>(code.data());
    stream.avail_out = static_cast<uInt>(code.size());
    ASSERT_EQ(deflate(&stream, Z_FULL_FLUSH), Z_OK);
    code.resize(stream.total_out);
    std::string last(64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(last.data());
    stream.avail_out = static_cast<uInt>(last.size());
    ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    last.resize(stream.total_out - code.size());
    deflateEnd(&stream);
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(chunk));
    uLong crc = 0;
    std::ofstream out(path, std::ios::binary);
    out.write("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
    for (uint64_t i = 0; i < chunks; ++i) {
        out.write(code.data(), static_cast<std::streamsize>(code.size()));
        crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk));
    }
    std::string trailer = last;
    PutLittle(trailer, crc, 4);
    PutLittle(trailer, (chunks * chunk) & 0xFFFFFFFFu, 4);
    out.write(trailer.data(), static_cast<std::streamsize>(trailer.size()));
}

// A valid tar of zero-filled members of these sizes, gzipped.
std::string TarGzOf(const std::vector<std::pair<std::string, uint64_t>>& members) {
    std::vector<uint8_t> tar;
    for (const auto& [name, size] : members) AppendMember(tar, name, std::string(size, '\0'));
    AppendEnd(tar);
    return Gzip(tar);
}

struct BombCase {
    const char* what;
    const char* file;
    std::function<void(const fs::path&)> write;
    uint64_t limit;       // the extraction's size limit
    const char* failure;  // the end of the failure text
    uint64_t written;     // the most the process may write while reading it
};

TEST(ArchiveBomb, RefusedHavingWrittenNoMoreThanTheLimitAllows) {
    TestEnvironment env;
    const std::string zeros(8 * MiB, '\0');
    const std::string noise = Noise(MiB);
    const uint64_t slack = 64 * 1024;  // the process's own other writes
    const std::vector<BombCase> cases = {
        {"100 entries on one deflated 8 MiB (32-bit)", "overlap32.zip",
         [&](const fs::path& p) { WriteText(p, OneDataManyEntries(zeros, true, false, 100)); }, GiB,
         "bytes of the archive, the most its data can give)", slack},
        {"100 entries on one deflated 8 MiB (zip64)", "overlap64.zip",
         [&](const fs::path& p) { WriteText(p, OneDataManyEntries(zeros, true, true, 100)); }, GiB,
         "bytes of the archive, the most its data can give)", slack},
        {"3 entries on one stored 1 MiB (32-bit)", "stored32.zip",
         [&](const fs::path& p) { WriteText(p, OneDataManyEntries(noise, false, false, 3)); }, GiB,
         "zip member data overlaps another member's", slack},
        {"3 entries on one stored 1 MiB (zip64)", "stored64.zip",
         [&](const fs::path& p) { WriteText(p, OneDataManyEntries(noise, false, true, 3)); }, GiB,
         "zip member data overlaps another member's", slack},
        {"stored data over the directory", "over.zip", [&](const fs::path& p) { WriteText(p, DataOverTheDirectory()); },
         GiB, "over.bin: zip member data overlaps the zip directory", slack},
        {"9 GiB of zeros as .tgz", "zeros.tgz", [](const fs::path& p) { WriteGzipOfZeros(p, 144); }, GiB,
         "zeros.tgz: no ODB++ job found in the archive", slack},
        {"a valid tar whose member claims twice the limit", "claims.tar.gz",
         [](const fs::path& p) {
             WriteText(p, TarGzOf({{"big.bin", 2 * MiB}}));
         },
         MiB, "big.bin: archive size limit exceeded (1048576 bytes, the bound for archives)", slack},
        {"a valid tar whose members together pass the limit", "together.tar.gz",
         [](const fs::path& p) {
             WriteText(p, TarGzOf({{"a.bin", 400 * 1024}, {"b.bin", 400 * 1024}, {"c.bin", 400 * 1024}}));
         },
         MiB, "c.bin: archive size limit exceeded (1048576 bytes, the bound for archives)", 800 * 1024 + slack},
    };
    for (const BombCase& bomb : cases) {
        const fs::path archive = env.root() / bomb.file;
        bomb.write(archive);
        const fs::path destination = FreshFolder(env.root() / "dest");
        odb_prepare::Limits limits = odb_prepare::DefaultLimits();
        limits.MaxWorkingCopySize = bomb.limit;
        ArchiveExtraction extraction(limits);
        std::string folder = destination.string();
        const uint64_t before = BytesWrittenByProcess();
        const bool extracted = ExtractOdbArchive(archive.c_str(), folder, extraction);
        const uint64_t written = BytesWrittenByProcess() - before;
        std::printf("%-55s %12llu bytes written\n", bomb.what, static_cast<unsigned long long>(written));
        EXPECT_FALSE(extracted) << bomb.what;
        const std::string& failure = extraction.failure;
        const std::string expected = bomb.failure;
        EXPECT_TRUE(failure.size() >= expected.size() &&
                    failure.compare(failure.size() - expected.size(), expected.size(), expected) == 0)
            << bomb.what << ": " << failure;
        EXPECT_LE(written, bomb.written) << bomb.what;
        EXPECT_TRUE(fs::is_empty(destination)) << bomb.what << ": nothing is left";
        EXPECT_TRUE(fs::is_empty(env.root() / "tmp")) << bomb.what;
        fs::remove(archive);
    }
}

// The tar of a gzip file is read as it is inflated: an ordinary .tgz (its
// tar padded to whole records) extracts, and a flaw in its data or its check
// value is still found although the tar ended before the gzip data.
TEST(ArchiveBomb, GzipTarReadAsOneStreamStillChecksItsData) {
    TestEnvironment env;
    const std::string text = Noise(300 * 1024);
    std::vector<uint8_t> tar;
    AppendMember(tar, "job/steps/pcb/layers/top/features", "UNITS=MM\n");
    AppendMember(tar, "job/matrix/matrix", "STEP {\n    COL=1\n    NAME=PCB\n}\n");
    AppendMember(tar, "job/noise.bin", text);
    AppendEnd(tar);
    tar.resize((tar.size() + 10239) / 10240 * 10240, 0);
    const std::string good = Gzip(tar);
    const fs::path archive = env.root() / "job.tgz";
    WriteText(archive, good);
    const fs::path destination = FreshFolder(env.root() / "dest");
    ArchiveExtraction extraction;
    std::string folder = destination.string();
    EXPECT_TRUE(ExtractOdbArchive(archive.c_str(), folder, extraction)) << extraction.failure;
    EXPECT_TRUE(ReadText(destination / "job" / "noise.bin") == text);

    std::string badCheck = good;
    badCheck[badCheck.size() - 6] ^= 0x40;  // the CRC-32 in the trailer
    WriteText(archive, badCheck);
    ArchiveExtraction checked;
    folder = FreshFolder(env.root() / "dest").string();
    EXPECT_FALSE(ExtractOdbArchive(archive.c_str(), folder, checked));
    EXPECT_NE(checked.failure.find("job.tgz: gzip data cut short or damaged"), std::string::npos) << checked.failure;
}

// One level of a nested archive: its kind and how many copies of the level
// below it holds.
struct NestedLevel {
    bool zip;
    int copies;
};

// The innermost members (zeros, or noise, and perhaps a job), then each
// level outward holding copies of the one inside, deflated again.
std::string NestedArchive(const std::vector<NestedLevel>& levels, const std::string& data, bool job) {
    std::string inner;
    std::string innerName;
    for (size_t depth = levels.size(); depth-- > 0;) {
        const NestedLevel& level = levels[depth];
        std::vector<std::pair<std::string, std::string>> members;
        if (depth + 1 == levels.size()) {
            members.emplace_back("data.bin", data);
            if (job) {
                members.emplace_back("job/steps/pcb/layers/top/features", "UNITS=MM\n");
                members.emplace_back("job/matrix/matrix", "STEP {\n    COL=1\n    NAME=PCB\n}\n");
            }
        } else {
            for (int copy = 0; copy < levels[depth + 1].copies; ++copy)
                members.emplace_back("inner" + std::to_string(copy) + innerName, inner);
        }
        if (level.zip) {
            std::vector<ZipBytesMember> zipped;
            for (const auto& [name, bytes] : members) zipped.push_back({name, bytes, true});
            inner = ZipBytes(zipped);
            innerName = ".zip";
        } else {
            std::vector<uint8_t> tar;
            for (const auto& [name, bytes] : members) AppendMember(tar, name, bytes);
            AppendEnd(tar);
            inner = Gzip(tar);
            innerName = ".tgz";
        }
    }
    return inner;
}

// Archives of 2 to 4 levels, zip and tgz mixed, each level holding 1 to 3
// copies of the one inside, the innermost holding zeros (ratios near the
// deflate limit at every level, so that the levels multiply), or noise (a
// plain archive, which extracts), with a job or none: whatever the levels,
// the process writes no more than the outer input's size times the ratio,
// and an archive within it is extracted whole.  Before, each level was held
// against its own size: 16 MiB of zeros in three levels of three copies
// wrote 432 MiB for an input of a few kilobytes.
TEST(ArchiveBomb, NestedArchivesNeverWriteMoreThanTheOuterInputAllows) {
    TestEnvironment env;
    std::mt19937 random(132);
    const uint64_t slack = 64 * 1024;
    int refused = 0, extracted = 0;
    for (int round = 0; round < 24; ++round) {
        std::vector<NestedLevel> levels(2 + random() % 3);
        for (NestedLevel& level : levels) level = {random() % 2 == 0, 1 + static_cast<int>(random() % 3)};
        levels[0].copies = 1;
        const bool zeros = round % 4 != 3;
        const size_t dataSize = zeros ? (1 + random() % 16) * MiB : 1024 + random() % (64 * 1024);
        const std::string data = zeros ? std::string(dataSize, '\0') : Noise(dataSize);
        const bool job = random() % 2 == 0;
        const fs::path archive = env.root() / (levels[0].zip ? "nested.zip" : "nested.tgz");
        WriteText(archive, NestedArchive(levels, data, job));
        const uint64_t bound = fs::file_size(archive) * kDeflateMaxRatio;
        uint64_t expanded = dataSize;
        for (size_t depth = levels.size(); depth-- > 1;) expanded *= static_cast<uint64_t>(levels[depth].copies);
        const fs::path destination = FreshFolder(env.root() / "dest");
        ArchiveExtraction extraction;
        std::string folder = destination.string();
        const uint64_t before = BytesWrittenByProcess();
        const bool done = ExtractOdbArchive(archive.c_str(), folder, extraction);
        const uint64_t written = BytesWrittenByProcess() - before;
        std::string shape;
        for (const NestedLevel& level : levels)
            shape += (level.zip ? " zip x" : " tgz x") + std::to_string(level.copies);
        const std::string context = "round " + std::to_string(round) + ":" + shape + ", " + std::to_string(dataSize) +
                                    " bytes of " + (zeros ? "zeros" : "noise");
        EXPECT_LE(written, bound + slack) << context << ": " << extraction.failure;
        if (extraction.sizeRefused) {
            ++refused;
            EXPECT_NE(extraction.failure.find("archive size limit exceeded"), std::string::npos) << context;
            EXPECT_TRUE(fs::is_empty(destination)) << context;
        } else if (job) {
            EXPECT_TRUE(done) << context << ": " << extraction.failure;
            ++extracted;
        }
        // What lies far within the bound is never refused for its size.
        if (expanded * 2 < bound) {
            EXPECT_FALSE(extraction.sizeRefused) << context << ": " << extraction.failure;
        }
    }
    EXPECT_GT(refused, 5);
    EXPECT_GT(extracted, 1);
}

}  // namespace
}  // namespace mivra::test
