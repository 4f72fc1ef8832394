/*
 * Compares the SHA-256 functions with the sha256sum program and with a known digest. File content
 * goes through both FileSha256Hex and Sha256Hex, so reading in blocks and hashing from memory must
 * agree. Failure shows as an empty string.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "platform/Sha256.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace sha256_test {

using mivra::platform::FileSha256Hex;
using mivra::platform::Sha256Hex;

// sha256sum prints 64 lower-case hex digits and then the file name, so the digits are cut out and
// raised to the upper case our functions give.
std::string ReferenceDigest(const std::string& path) {
    mivra::test::CommandResult result = mivra::test::RunCommand("sha256sum '" + path + "'");
    if (result.exitCode != 0 || result.output.size() < 64) return {};
    std::string digest = result.output.substr(0, 64);
    std::transform(digest.begin(), digest.end(), digest.begin(), [](unsigned char c) { return std::toupper(c); });
    return digest;
}

TEST(Sha256, FileDigestEqualsSha256sumAcrossBlockBoundaries) {
    mivra::test::TestEnvironment env;
    if (ReferenceDigest("/dev/null").empty()) GTEST_SKIP() << "sha256sum is not available";
    // Sizes around the 32 KiB read block, and empty.
    for (size_t size : {size_t(0), size_t(1), size_t(32767), size_t(32768), size_t(32769), size_t(100000)}) {
        std::string path = (env.root() / ("f" + std::to_string(size))).string();
        std::string bytes(size, '\0');
        // Gives varied bytes that are the same in every run: 7, 138, 13 and so on.
        for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xFF);
        std::ofstream(path, std::ios::binary) << bytes;
        std::string digest = FileSha256Hex(path);
        EXPECT_EQ(digest, ReferenceDigest(path)) << size;
        EXPECT_EQ(digest, Sha256Hex(bytes)) << size;
    }
}

TEST(Sha256, UnreadableOrLockedFilesGiveNoDigest) {
    mivra::test::TestEnvironment env;
    EXPECT_EQ(FileSha256Hex((env.root() / "missing").string()), "");
    EXPECT_EQ(FileSha256Hex(env.root().string()), "");
    std::string path = (env.root() / "held").string();
    std::ofstream(path) << "x";
    // A flock lock belongs to the open file description, so it also blocks a second open in this
    // same process. Closing fd releases it, and the same file then gives a digest.
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    EXPECT_EQ(FileSha256Hex(path), "");
    close(fd);
    EXPECT_EQ(FileSha256Hex(path).size(), 64u);
}

TEST(Sha256, KnownDigestIsUpperCase) {
    EXPECT_EQ(Sha256Hex("abc"), "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");
}

}  // namespace sha256_test
