/*
 * Checks the conversion between Unix timespec values and 64-bit file times, which count
 * 100-nanosecond steps from 1601, and then the setting and reading of a real file's write time by
 * path and by descriptor. The stat command serves as a second reader, so an error made alike in
 * setting and reading would still show.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "platform/FileTime.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace file_time_test {

using namespace mivra::platform;

// 123456789 ns are 1234567 whole steps; the last 89 ns are dropped, so the way back gives
// 123456700. Times before 1601 stop at 0 and do not wrap round.
TEST(FileTime, ConvertsAtTheEpochsAndKeeps100NanosecondSteps) {
    EXPECT_EQ(FileTimeFromTimespec({0, 0}), kFileTimeUnixEpoch);
    EXPECT_EQ(FileTimeFromTimespec({1, 123456789}), kFileTimeUnixEpoch + 10000000 + 1234567);
    EXPECT_EQ(FileTimeFromTimespec({-11644473600LL, 0}), 0u);  // 1601-01-01 itself
    EXPECT_EQ(FileTimeFromTimespec({-11644473601LL, 0}), 0u);  // before 1601
    timespec back = TimespecFromFileTime(kFileTimeUnixEpoch + 10000000 + 1234567);
    EXPECT_EQ(back.tv_sec, 1);
    EXPECT_EQ(back.tv_nsec, 123456700);
    EXPECT_EQ(MakeFileTime(FileTimeHigh(0x01DA2B3C4D5E6F70ULL), FileTimeLow(0x01DA2B3C4D5E6F70ULL)),
              0x01DA2B3C4D5E6F70ULL);
}

TEST(FileTime, SetTimeReadsBackExactlyAndMatchesStat) {
    mivra::test::TestEnvironment env;
    std::string path = (env.root() / "f").string();
    std::ofstream(path) << "x";
    const uint64_t recorded = 0x01D9F00012345677ULL;  // odd, to show no rounding
    ASSERT_TRUE(SetLastWriteTime(path, recorded));
    uint64_t read = 0;
    ASSERT_TRUE(ReadLastWriteTime(path, read));
    EXPECT_EQ(read, recorded);
    // stat(1) in Unix seconds and nanoseconds, an independent reading.
    mivra::test::CommandResult stat = mivra::test::RunCommand("stat -c %.9Y '" + path + "'");
    timespec expected = TimespecFromFileTime(recorded);
    char text[64];
    snprintf(text, sizeof text, "%lld.%09ld\n", static_cast<long long>(expected.tv_sec), expected.tv_nsec);
    EXPECT_EQ(stat.output, text);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // One step more than the time already set, so the reading can only match if this call took
    // effect.
    EXPECT_TRUE(SetLastWriteTime(fd, recorded + 1));
    EXPECT_TRUE(ReadLastWriteTime(fd, read));
    EXPECT_EQ(read, recorded + 1);
    // Zero is refused as a time to set.
    EXPECT_FALSE(SetLastWriteTime(fd, 0));
    close(fd);
}

}  // namespace file_time_test
