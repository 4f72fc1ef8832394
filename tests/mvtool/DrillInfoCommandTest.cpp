/*
 * Checks mvtool drill-info on several encodings of one drilled board, comparing its printed report
 * with known text. The first test fixes the full report for a stated format, the second lets the
 * command find the format by matching the holes to a board outline, and the third looks at the
 * tool table written on request. The last test holds failures to a single line that starts with
 * "error ".
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

using mivra::test::RunMvtool;
using mivra::test::TestEnvironment;

}  // namespace

TEST(DrillInfoCommand, ReportsFormatToolsHolesAndExtents) {
    const auto result = RunMvtool("drill-info " + ExcellonFile("board-mm-leading.drl") + " --format 3.3:L:mm");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Sizes and extents come out in inches although the file is metric: a 0.4 mm tool prints as
    // 0.4 / 25.4 = 0.01575. The whole text is compared, so a change in the order or the decimals
    // of the report fails here.
    EXPECT_EQ(result.output,
              "units mm\nzeros L\nformat 3.3\ntools 5\n"
              "tool 1 0.01575\ntool 2 0.03150\ntool 3 0.03937\ntool 4 0.04724\ntool 5 0.12598\n"
              "holes 71\nslots 2\nunread-routes 0\nbbox 4.07480 -4.19291 6.94882 -2.10630\n");
}

TEST(DrillInfoCommand, DetectsTheFormatOfABareFileFromTheOutline) {
    // The same board without its unit and zero lines: the search against the
    // Edge.Cuts layer finds a format that puts the holes where they were.
    const struct {
        // The inch rows end in -4.19290 and the metric ones in -4.19291 because four inch decimals
        // hold 4.1929, while 106.5 mm is 4.19291 inches.
        const char* file;
        const char* detected;
        const char* bbox;  // as read with the file's own format lines
    } cases[] = {
        {"board-mm-leading-bare.drl", "detected 3.3 L mm", "bbox 4.07480 -4.19291 6.94882 -2.10630"},
        {"board-mm-trailing-bare.drl", "detected 3.3 T mm", "bbox 4.07480 -4.19291 6.94882 -2.10630"},
        {"board-in-trailing-bare.drl", "detected 2.4 T in", "bbox 4.07480 -4.19290 6.94880 -2.10630"},
        // Five-digit numbers throughout, so one integer digit places them all.
        {"board-in-leading-bare.drl", "detected 1.4 T in", "bbox 4.07480 -4.19290 6.94880 -2.10630"},
    };
    for (const auto& c : cases) {
        const auto result =
            RunMvtool("drill-info " + ExcellonFile(c.file) + " --detect " + ExcellonFile("board-Edge_Cuts.gbr"));
        ASSERT_EQ(result.exitCode, 0) << c.file << result.output;
        // The detected format has to be the first line of the report, so only the text before the
        // first newline is compared.
        EXPECT_EQ(result.output.substr(0, result.output.find('\n')), c.detected) << c.file;
        EXPECT_NE(result.output.find(c.bbox), std::string::npos) << c.file << result.output;
    }
}

TEST(DrillInfoCommand, WritesTheToolsAsAListTable) {
    TestEnvironment env;
    const std::string table = (env.root() / "drills.tbl").string();
    // An older table with a Tool9 the board lacks. The temporary stream closes at the end of the
    // statement, so the text is on disk before the command runs.
    std::ofstream(table) << "[Tool1]\nOperation=4\nDiameter=0.1\n[Tool9]\nOperation=4\n";
    const auto result = RunMvtool("drill-info " + ExcellonFile("board-in-decimal.drl") + " --tbl " + table);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const std::string text = ReadFileBytes(table);
    EXPECT_NE(text.find("[Tool5]"), std::string::npos);
    EXPECT_NE(text.find("Hole=0.126000"), std::string::npos);
    EXPECT_EQ(text.find("[Tool9]"), std::string::npos);  // a fresh file, not an edit of the old one
}

TEST(DrillInfoCommand, FailuresPrintOneErrorLine) {
    TestEnvironment env;
    const std::string open = (env.root() / "open.drl").string();
    // One hole, then the text stops: there is no M30 at the end and no unit line in the header.
    std::ofstream(open) << "M48\nT1C0.8\n%\nT1\nX1Y1\n";
    const std::string cases[] = {
        "drill-info " + open,
        "drill-info " + (env.root() / "missing.drl").string(),
        "drill-info " + ExcellonFile("board-mm-leading.drl") + " --format 9.9:L:mm",
        "drill-info " + ExcellonFile("board-mm-leading.drl") + " --format 3.3:X:mm",
        "drill-info " + ExcellonFile("board-mm-leading.drl") + " --tbl " +
            (env.root() / "no/such/folder/t.tbl").string(),
        "drill-info",
    };
    for (const std::string& arguments : cases) {
        const auto result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << arguments << result.output;
        // The first newline must also be the last character, so exactly one line was printed.
        // Empty output would pass this comparison, as both sides become npos; the prefix check
        // above rules that out.
        EXPECT_EQ(result.output.find('\n'), result.output.size() - 1) << arguments << result.output;
    }
}
