/*
 * Runs the tool change writer and compares the whole block of G-code it writes, for the standard
 * change and for the manual pause. Each test first sets the profile, output and format values,
 * then calls the fixture's Block, which numbers the first line as a caller would and returns the
 * written text. The description as the call left it and the motion state are checked afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/writers/GcodeLine.h"
#include "app/writers/ToolChange.h"
#include "tests/writers/WriterFixture.h"

namespace {

using mivra::test::WriterTest;

class ToolChangeTest : public WriterTest {
protected:
    // The block for a tool with the caller's "N%i " of the first line.
    std::string Block(int tool, double speed, std::string description) {
        std::string scratch;
        AppendLineNumber(scratch);
        // WriteToolChange edits the description in place, so it gets a writable copy with its own
        // terminator.
        std::vector<char> text(description.begin(), description.end());
        text.push_back('\0');
        EXPECT_EQ(WriteToolChange(scratch, tool, speed, text.data()), 0);
        EXPECT_TRUE(scratch.empty());
        cleaned = text.data();
        return Written();
    }
    std::string cleaned;
};

TEST_F(ToolChangeTest, StandardBlockOfTheExample) {
    WriterGlobals.Profile.RapidHeight[0] = 0.1;
    // The last number used: the block takes 20 to 24.
    state.LineNumber = 19;
    EXPECT_EQ(Block(2, 12000, "Drill 0.8"),
              "N20 G0 Z0.10000 \r\nN21 M05\r\nN22 T2 M06 Drill 0.8\r\nN23 S12000\r\nN24 M03\r\n");
    EXPECT_EQ(state.LastMotion, 0);
    EXPECT_EQ(state.LastZ, 0.1);
    EXPECT_EQ(state.LastSpindleSpeed, 12000);
}

TEST_F(ToolChangeTest, ManualPauseRetractsTwiceAndStartsTheSpindleLast) {
    output.ToolChangeMode = 1;
    output.MetricOutput = 1;
    format.IncludeN = false;
    // 0.15 in is written as 3.81 mm, the negative tool number as T0, and 800 is padded to four
    // places.
    EXPECT_EQ(Block(-3, 800, "V-bit\r\n"),
              "G0 Z3.81000 \r\nM05\r\nM00 T0 M06 V-bit\r\nS 800\r\nG0 Z3.81000 \r\nM03\r\n");
    EXPECT_EQ(state.LastZ, 0.15);  // inches, whatever the output
}

TEST_F(ToolChangeTest, DescriptionAndSpeedEdges) {
    format.IncludeN = false;
    struct Case {
        const char* name;
        std::string description;
        double speed;
        std::string toolLine, speedLine, cleaned;
    };
    // CR and LF each become one blank, and trailing blanks go. The cut at 510 affects only the
    // written line; the caller's buffer keeps all 600 characters. Speeds round to whole numbers:
    // 11999.6 gives 12000.
    const Case cases[] = {
        {"empty description keeps the blank", "", 12000, "T1 M06 \r\n", "S12000\r\n", ""},
        {"line breaks become blanks", "a\r\nb\nc  ", 11999.6, "T1 M06 a  b c\r\n", "S12000\r\n", "a  b c"},
        {"only blanks become empty", "    ", 999.4, "T1 M06 \r\n", "S 999\r\n", ""},
        {"long descriptions are cut at 510", std::string(600, 'x'), 1000, "T1 M06 " + std::string(510, 'x') + "\r\n",
         "S1000\r\n", std::string(600, 'x')},
        {"a percent sign is text", "50% (x)", 1000, "T1 M06 50% (x)\r\n", "S1000\r\n", "50% (x)"},
    };
    for (const Case& c : cases) {
        std::string block = Block(1, c.speed, c.description);
        EXPECT_EQ(block, "G0 Z0.15000 \r\nM05\r\n" + c.toolLine + c.speedLine + "M03\r\n") << c.name;
        EXPECT_EQ(cleaned, c.cleaned) << c.name;
    }
}

}  // namespace
