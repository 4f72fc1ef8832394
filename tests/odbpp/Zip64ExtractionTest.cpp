// Zip members whose sizes stand in zip64 fields are read with those sizes,
// and the sizes that an archive declares are held against the size limit
// (the bound for archives, or the free disk space less a margin) before a
// byte is written: a bomb leaves nothing behind.

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <string>
#include <vector>

#include "app/odbpp/UnzipCommand.h"
#include "tests/odbpp/ArchiveTestSupport.h"
#include "tests/odbpp/ZipBytes.h"

namespace mivra::test {
namespace {

int UnzipInto(const fs::path& archive, const fs::path& destination, ArchiveExtraction& extraction) {
    const std::string a = archive.string(), d = destination.string();
    const char* arguments[] = {"", "-x", a.c_str(), "-d", d.c_str()};
    return UnzipCommand(5, arguments, &extraction);
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Zip64Extraction, MembersWithZip64SizesAreRead) {
    TestEnvironment env;
    std::string pattern;
    for (int i = 0; pattern.size() < 300000; ++i) pattern += "line " + std::to_string(i % 977) + "\n";
    const fs::path archive = env.root() / "zip64.zip";
    WriteText(archive,
              ZipBytes({{"ok.txt", "plain\n"},
                        {"job/stored64.txt", "stored in zip64\n", false, true},
                        {"job/deflated64.txt", pattern, true, true},
                        {"job/offset64.txt", "at a zip64 offset\n", false, true, UINT64_MAX, UINT64_MAX, true}}));
    const fs::path destination = FreshFolder(env.root() / "dest");
    ArchiveExtraction extraction;
    EXPECT_EQ(UnzipInto(archive, destination, extraction), 0) << extraction.failure;
    EXPECT_EQ(ReadText(destination / "ok.txt"), "plain\n");
    EXPECT_EQ(ReadText(destination / "job" / "stored64.txt"), "stored in zip64\n");
    EXPECT_TRUE(ReadText(destination / "job" / "deflated64.txt") == pattern);
    EXPECT_EQ(ReadText(destination / "job" / "offset64.txt"), "at a zip64 offset\n");
    EXPECT_EQ(extraction.bytes, 6 + 16 + pattern.size() + 18);

    // Data that gives more or fewer bytes than the zip64 size, or another
    // CRC, fails, and its file goes.
    struct Damaged {
        ZipBytesMember member;
        const char* failure;
    };
    const Damaged damaged[] = {
        {{"more.txt", pattern, true, true, pattern.size() - 1}, "more.txt: damaged zip member data"},
        {{"fewer.txt", pattern, true, true, pattern.size() + 1}, "fewer.txt: damaged zip member data"},
        {{"short.txt", "abc", false, true, 3, 4}, "short.txt: zip member sizes beyond what its compression can give"},
    };
    for (const Damaged& test : damaged) {
        WriteText(archive, ZipBytes({test.member}));
        const fs::path into = FreshFolder(env.root() / "damaged");
        ArchiveExtraction failed;
        EXPECT_NE(UnzipInto(archive, into, failed), 0) << test.failure;
        EXPECT_EQ(failed.failure, test.failure);
        EXPECT_TRUE(fs::is_empty(into)) << test.failure;
    }
    std::string crc = ZipBytes({{"crc.txt", "0123456789", false, true}});
    crc[30 + 7 + 20 + 3] ^= 1;  // a byte of the stored data
    WriteText(archive, crc);
    ArchiveExtraction crcFailed;
    EXPECT_EQ(UnzipInto(archive, FreshFolder(env.root() / "crc"), crcFailed), -105);
    EXPECT_EQ(crcFailed.failure, "crc.txt: zip member CRC mismatch");
}

// Info-ZIP's zip, made to write zip64 fields (-fz), keeps the sizes of
// small members there: they read with those sizes, also under a limit far
// below the 4 GiB that the 32-bit fields would claim.
TEST(Zip64Extraction, InfoZipZip64ArchivesRead) {
    if (!HaveProgram("zip")) GTEST_SKIP() << "zip (Info-ZIP) is not installed";
    TestEnvironment env;
    const fs::path staging = env.root() / "staging";
    std::string text, binary;
    for (int i = 0; i < 20000; ++i) text += std::to_string(i * 7919 % 100003) + "\n";
    for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 2654435761u) >> 24));
    WriteText(staging / "job" / "numbers.txt", text);
    WriteText(staging / "job" / "noise.bin", binary);
    ASSERT_TRUE(Shell("cd " + Quoted(staging) + " && zip -q -r -fz ../job.zip job"));
    odb_prepare::Limits limits = odb_prepare::DefaultLimits();
    limits.MaxWorkingCopySize = 1 << 20;
    ArchiveExtraction extraction(limits);
    const fs::path destination = FreshFolder(env.root() / "dest");
    EXPECT_EQ(UnzipInto(env.root() / "job.zip", destination, extraction), 0) << extraction.failure;
    EXPECT_TRUE(ReadText(destination / "job" / "numbers.txt") == text);
    EXPECT_TRUE(ReadText(destination / "job" / "noise.bin") == binary);
}

TEST(Zip64Extraction, DeclaredSizesBeyondTheLimitWriteNothing) {
    TestEnvironment env;
    const std::string zeros(200 * 1024, '\0');
    struct Bomb {
        const char* what;
        std::vector<ZipBytesMember> members;
        uint64_t limit;
        const char* failure;  // the end of the failure text
    };
    const Bomb bombs[] = {
        {"9 GiB in zip64 fields",
         {{"ok.txt", "ok\n"}, {"big.bin", zeros, true, true, 9ull << 30, 10ull << 20}},
         odb_prepare::DefaultLimits().MaxWorkingCopySize,
         "big.bin: archive size limit exceeded ("},
        {"a ratio deflate cannot reach",
         {{"ok.txt", "ok\n"}, {"big.bin", zeros, true, true, 1ull << 30}},
         odb_prepare::DefaultLimits().MaxWorkingCopySize,
         "big.bin: zip member sizes beyond what its compression can give"},
        {"members that together pass the limit",
         {{"ok.txt", "ok\n"}, {"a.bin", zeros, true}, {"b.bin", zeros, true}},
         256 * 1024,
         "b.bin: archive size limit exceeded (262144 bytes, the bound for archives)"},
    };
    for (const Bomb& bomb : bombs) {
        const fs::path archive = env.root() / "bomb.zip";
        WriteText(archive, ZipBytes(bomb.members));
        const fs::path destination = FreshFolder(env.root() / "dest");
        odb_prepare::Limits limits = odb_prepare::DefaultLimits();
        limits.MaxWorkingCopySize = bomb.limit;
        ArchiveExtraction extraction(limits);
        EXPECT_NE(UnzipInto(archive, destination, extraction), 0) << bomb.what;
        EXPECT_TRUE(extraction.refused) << bomb.what;
        EXPECT_NE(extraction.failure.find(bomb.failure), std::string::npos) << bomb.what << ": " << extraction.failure;
        EXPECT_TRUE(fs::is_empty(destination)) << bomb.what << ": nothing is written";
        EXPECT_EQ(extraction.bytes, 0u) << bomb.what;
    }
}

TEST(ArchiveSizeLimit, IsTheSmallerOfTheBoundAndTheFreeSpaceAndIsNamed) {
    struct Case {
        uint64_t bound, freeBytes, limit;
        bool byDisk;
    };
    const uint64_t GiB = 1ull << 30;
    const Case cases[] = {{8 * GiB, 100 * GiB, 8 * GiB, false},
                          {8 * GiB, GiB, GiB - kFreeSpaceMargin, true},
                          {8 * GiB, kFreeSpaceMargin / 2, 0, true},
                          {8 * GiB, 8 * GiB + kFreeSpaceMargin, 8 * GiB, false}};
    for (const Case& c : cases) {
        bool byDisk = !c.byDisk;
        EXPECT_EQ(SizeLimitForFreeSpace(c.bound, c.freeBytes, byDisk), c.limit) << c.freeBytes;
        EXPECT_EQ(byDisk, c.byDisk) << c.freeBytes;
    }

    // Bounded by a disk (no disk has 2^64 bytes free): the limit is what the
    // disk of the destination has free less the margin, and the refusal says so.
    TestEnvironment env;
    odb_prepare::Limits limits = odb_prepare::DefaultLimits();
    limits.MaxWorkingCopySize = UINT64_MAX;
    ArchiveExtraction extraction(limits);
    extraction.BoundByFreeSpace((env.root() / "not made yet").string());
    struct statvfs disk {};
    ASSERT_EQ(statvfs(env.root().c_str(), &disk), 0);
    const uint64_t available = uint64_t(disk.f_bavail) * disk.f_frsize;
    EXPECT_TRUE(extraction.boundByDisk);
    EXPECT_LE(extraction.limits.MaxWorkingCopySize, available);
    EXPECT_FALSE(extraction.CountBytes(extraction.limits.MaxWorkingCopySize + 1, "x.bin"));
    EXPECT_TRUE(EndsWith(extraction.failure, " bytes, the free disk space less 268435456 bytes)"))
        << extraction.failure;
    EXPECT_TRUE(extraction.sizeRefused);
}

}  // namespace
}  // namespace mivra::test
