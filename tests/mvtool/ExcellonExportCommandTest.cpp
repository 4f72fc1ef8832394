/*
 * Exports an Excellon drill file with mvtool excellon-export and checks the result from outside:
 * by reading both files back with drill-info, by looking for exact header bytes, and by the files
 * that appear in the folder. The failure test compares complete error messages, so their wording
 * is part of what is tested.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::RunMvtool;

// Set before main runs, so the tests can build their argument strings from it freely.
const std::string kBoard = mivra::test::TestDataPath("excellon/board-in-decimal.drl").string();

TEST(ExcellonExportCommand, WritesBackWhatDrillInfoReads) {
    mivra::test::TestEnvironment env;
    const std::string out = (env.root() / "out.drl").string();
    const auto result = RunMvtool("excellon-export " + kBoard + " " + out);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "tools 5\nholes 71\nslots 2\n");
    const auto original = RunMvtool("drill-info " + kBoard), written = RunMvtool("drill-info " + out);
    // The comparison starts at "tools" because the unit, zero and format lines before it may
    // differ between input and export; tools, holes, slots and extents may not. If a report lacks
    // the word, substr throws and the test fails.
    EXPECT_EQ(written.output.substr(written.output.find("tools")),
              original.output.substr(original.output.find("tools")));
    EXPECT_EQ(mivra::test::ReadFileBytes(out).rfind("; Mivra v", 0), 0u);
}

TEST(ExcellonExportCommand, WritesASetMemberWithItsDrillDrawing) {
    mivra::test::TestEnvironment env;
    const std::string out = (env.root() / "set.DRL").string();
    const auto result = RunMvtool("excellon-export " + kBoard + " " + out + " --format 0x1000000 --flags 1");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "tools 5\nholes 71\nslots 2\n");
    // Searching for the lines as one string also fixes their order and their CRLF endings.
    EXPECT_NE(mivra::test::ReadFileBytes(out).find("; METRIC 3.3 TZ\r\nM48\r\nM72\r\nMETRIC\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(env.root() / "set.GM9"));
}

TEST(ExcellonExportCommand, RefusesBadArgumentsAndFiles) {
    mivra::test::TestEnvironment env;
    const std::string out = (env.root() / "out.drl").string();
    const std::string empty = (env.root() / "empty.drl").string();
    // A well-formed program with a header and an end but no hole, which reaches the "no holes to
    // write" refusal instead of a reading error.
    mivra::test::WriteFileBytes(empty, "M48\r\nINCH\r\n%\r\nM30\r\n");
    const struct {
        std::string arguments;
        std::string error;
    } cases[] = {
        {kBoard, "error usage: excellon-export FILE.drl OUT.drl [--flags F] [--format CODE]\n"},
        {kBoard + " " + out + " --flags 4", "error --flags must be 0, 1, 2 or 3: 4\n"},
        {kBoard + " " + out + " --format 0x", "error --format must be a format code: 0x\n"},
        {kBoard + " " + out + " --format -1", "error --format must be a format code: -1\n"},
        {empty + " " + out, "error " + empty + ": no holes to write\n"},
        {kBoard + " " + (env.root() / "no" / "out.drl").string(),
         "error cannot write " + (env.root() / "no" / "out.drl").string() + "\n"},
    };
    for (const auto& c : cases) {
        const auto result = RunMvtool("excellon-export " + c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments;
        EXPECT_EQ(result.output, c.error) << c.arguments;
    }
    // The cases that name this output must fail before creating it, so one check after the loop
    // covers them together.
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
