/*
 * Has mvtool gcode-drill turn a drill file into a G-code program, then compares the printed totals
 * with the text of that program. Count does the comparison by counting fixed pieces of text.
 * Refused runs must print an error and leave no output file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "tests/mvtool/RunMvtool.h"
#include "tests/mvtool/TestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::RunMvtool;

// Counts the places where part occurs. The search resumes one character after each match, so
// overlapping matches count too: "aa" occurs twice in "aaa".
int Count(const std::string& text, const std::string& part) {
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

}  // namespace

TEST(GcodeDrillCommand, WritesTheDrillProgramOfOneFile) {
    mivra::test::TestEnvironment env;
    const std::string out = (env.root() / "board.gnc").string();
    const auto result = RunMvtool("gcode-drill " + ExcellonFile("board-mm-decimal.drl") + " --mm " + out);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // 71 holes and 2 slots of 5 sizes; each slot drilled as one hole and its row.
    EXPECT_EQ(mivra::test::OutputValue(result.output, "tools"), 5);
    EXPECT_EQ(mivra::test::OutputValue(result.output, "holes"), 73);
    EXPECT_EQ(mivra::test::OutputValue(result.output, "slots"), 2);
    std::ifstream in(out, std::ios::binary);
    const std::string program{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(mivra::test::OutputValue(result.output, "lines"), Count(program, "\n"));
    EXPECT_EQ(Count(program, " M06 "), 5);
    // Five tool changes in total and one for each of T1 to T5 together mean that no tool is loaded
    // twice and no sixth one appears.
    for (const char* tool : {"T1 M06", "T2 M06", "T3 M06", "T4 M06", "T5 M06"}) EXPECT_EQ(Count(program, tool), 1);
    // G21 selects millimetres, so --mm has reached the program.
    EXPECT_NE(program.find("G21"), std::string::npos);
}

TEST(GcodeDrillCommand, RefusesWhatItCannotRead) {
    mivra::test::TestEnvironment env;
    const std::string out = (env.root() / "x.gnc").string();
    // The first two cases leave out the input and the output in turn, and the third names an input
    // that does not exist.
    for (const std::string& arguments : {"gcode-drill " + out, "gcode-drill " + ExcellonFile("board-mm-decimal.drl"),
                                         "gcode-drill /nonexistent.drl " + out,
                                         "gcode-drill " + ExcellonFile("board-mm-decimal.drl") + " --peck 3 " + out}) {
        const auto result = RunMvtool(arguments);
        EXPECT_EQ(result.exitCode, 1) << arguments;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
    }
    EXPECT_FALSE(std::ifstream(out).good());
}
