// The bridge programs' line log: the line cut, the size cap, the stamp.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bridgecommon/BridgeLog.h"
#include "tests/support/TestEnvironment.h"

namespace bridge_log_test {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(BridgeLog, LinesAreCutAt8192UnitsAndTheFileNeverPasses1MiB) {
    mivra::test::TestEnvironment env;
    const fs::path log = env.root() / "handoff.log";

    bridge_util::AppendUtf8Line(log.string(), "first");
    bridge_util::AppendUtf8Line(log.string(), "second");
    EXPECT_EQ(ReadBytes(log), "first\r\nsecond\r\n");

    // 8,192 units: an ASCII line keeps 8,192 bytes; a character outside the
    // basic plane counts two units and is not split.
    fs::remove(log);
    bridge_util::AppendUtf8Line(log.string(), std::string(9000, 'a'));
    EXPECT_EQ(ReadBytes(log), std::string(8192, 'a') + "\r\n");
    fs::remove(log);
    std::string wide = std::string(8191, 'a') + "\xF0\x9F\x98\x80";
    bridge_util::AppendUtf8Line(log.string(), wide);
    EXPECT_EQ(ReadBytes(log), std::string(8191, 'a') + "\r\n");

    // At 1,048,570 bytes a line of 7 bytes would pass 1 MiB: the file is
    // emptied and starts anew with it.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(1048570, 'x');
    bridge_util::AppendUtf8Line(log.string(), "next!");
    EXPECT_TRUE(ReadBytes(log) == "next!\r\n") << fs::file_size(log) << " bytes";
    // A line that ends exactly at 1 MiB is appended.
    std::ofstream(log, std::ios::binary | std::ios::trunc) << std::string(1048570, 'x');
    bridge_util::AppendUtf8Line(log.string(), "fits");
    EXPECT_EQ(fs::file_size(log), 1048576u);
}

TEST(BridgeLog, StampIsZeroPaddedAndFoldersAreMade) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* stamp;
    } cases[] = {{2026, 3, 7, 9, 5, 7, "[2026-03-07 09:05:07] "}, {2031, 12, 31, 23, 59, 58, "[2031-12-31 23:59:58] "}};
    for (const Case& c : cases) {
        std::tm t{};
        t.tm_year = c.year - 1900;
        t.tm_mon = c.month - 1;
        t.tm_mday = c.day;
        t.tm_hour = c.hour;
        t.tm_min = c.minute;
        t.tm_sec = c.second;
        EXPECT_EQ(bridge_util::LogStamp(t), c.stamp);
    }

    mivra::test::TestEnvironment env;
    EXPECT_EQ(bridge_util::BridgeStateFolder("FusionOdbExport"), (env.root() / "state" / "FusionOdbExport").string());
    const fs::path log = fs::path(bridge_util::BridgeStateFolder("FusionOdbExport")) / "Logs" / "handoff.log";
    bridge_util::AppendLogLine(log.string(), "AfterExport target started.");
    std::string text = ReadBytes(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("] AfterExport target started.\r\n"), std::string::npos);

    // A log that cannot be made is lost silently.
    std::ofstream(env.root() / "file") << "x";
    bridge_util::AppendLogLine((env.root() / "file" / "Logs" / "handoff.log").string(), "lost");
    EXPECT_FALSE(fs::exists(env.root() / "file" / "Logs"));
}

}  // namespace bridge_log_test
