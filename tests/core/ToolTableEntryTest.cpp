/*
 * Checks the reading and writing of one numbered section of a tool table, the building block of
 * the larger tables. The first test writes a full record under a comma-decimal locale, compares
 * the file's bytes, and reads it back through the matching call. The second feeds hand-written
 * sections to the reader and checks what it returns, what it writes to its outputs and what it
 * leaves alone.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "app/core/ToolTableEntry.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

using mivra::test::ReadFileBytes;

// Each field gets a value other than zero, so a field lost on the way cannot pass for a stored
// one.
ToolRecord SampleTool() {
    ToolRecord tool{};
    tool.Diameter = 0.0315;
    tool.FeedRate = 12.5;
    tool.PlungeRate = 4.25;
    tool.speed = 24000;
    tool.Type = 0x8005A;
    tool.Operation = 1;
    std::strcpy(tool.Comment, "V90 0.2mm tip");
    tool.CounterSink = 1;
    tool.Z = 0.004;
    tool.ToolTip = 0.0078;
    tool.PDZ = 0.003;
    tool.ToolID = 7;
    tool.TypeID = 0x10002;
    tool.PeckStep = 0.01;
    return tool;
}

// Numbers are written with a dot whatever the user's locale.
using mivra::test::CommaLocale;

TEST(ToolTableEntry, WrittenEntryReadsBackInKeyOrder) {
    mivra::test::TestEnvironment env;
    const std::string file = (env.root() / "tools.tbl").string();
    CommaLocale locale;
    const ToolRecord tool = SampleTool();
    EXPECT_EQ(WriteToolTableEntry(file.c_str(), 3, tool, 0.04, nullptr, 1), 1);
    // Flags and types are written in decimal: Type 0x8005A is 524288 + 90 = 524378, and TypeID
    // 0x10002 is 65536 + 2 = 65538.
    EXPECT_EQ(ReadFileBytes(file),
              "[Tool3]\r\nEnabled=1\r\nZ=0.004000\r\nCounterSink=1\r\nDiameter=0.031500\r\nFeedRate=12.500000\r\n"
              "PlungeRate=4.250000\r\nspeed=24000.000000\r\nToolTip=0.007800\r\nType=524378\r\nOperation=1\r\n"
              "Comment=V90 0.2mm tip\r\nPDZ=0.003000\r\nHole=0.040000\r\nToolID=7\r\nTypeID=65538\r\n"
              "PeckStep=0.010000\r\n");
    // The outputs start at zero or -1, values the file does not hold, so a match shows that they
    // were read.
    ToolRecord back{};
    double hole = -1;
    int enabled = -1;
    EXPECT_TRUE(ReadToolTableEntry(file.c_str(), 3, back, &hole, nullptr, &enabled));
    EXPECT_EQ(enabled, 1);
    EXPECT_DOUBLE_EQ(hole, 0.04);
    EXPECT_DOUBLE_EQ(back.Diameter, tool.Diameter);
    EXPECT_DOUBLE_EQ(back.speed, tool.speed);
    EXPECT_EQ(back.Type, tool.Type);
    EXPECT_STREQ(back.Comment, tool.Comment);
    EXPECT_EQ(back.ToolID, tool.ToolID);
    EXPECT_EQ(back.TypeID, tool.TypeID);
    EXPECT_DOUBLE_EQ(back.PeckStep, tool.PeckStep);
}

TEST(ToolTableEntry, ReadingFollowsTheTableRules) {
    mivra::test::TestEnvironment env;
    const std::string file = (env.root() / "tools.tbl").string();
    std::ofstream(file) << "[Tool1]\nOperation=1\nDiameter=12.5\n"
                        << "[Tool2]\nOperation=2\nDiameter=0.998\nEnabled=0\n"
                        << "[Tool3]\nDiameter=0.02\n"
                        << "[Tool4]\nOperation=4\nEnabled=2\n";
    struct Case {
        int number;
        bool result;
        int enabled;
        double diameter;  // NAN: the record keeps its value
        double hole;
    };
    // 12.5 is too large for inches and reads as 0.0125, while 0.998 stands as it is. An Enabled of
    // 2 comes back as 1.
    const Case cases[] = {
        {1, true, 1, 0.0125, 0.0},  // thousandths of an inch; Enabled absent counts as on
        {2, false, 0, 0.998, 0.0},  // disabled
        {3, false, 0, NAN, -5.0},   // no "Operation": no tool, nothing read
        {4, true, 1, 0.0, 0.0},     // missing Diameter reads as 0
        {9, false, 0, NAN, -5.0},   // missing section
    };
    for (const Case& c : cases) {
        ToolRecord tool{};
        tool.Diameter = 0.5;
        double hole = -5.0;
        int enabled = -1;
        EXPECT_EQ(ReadToolTableEntry(file.c_str(), c.number, tool, &hole, nullptr, &enabled), c.result) << c.number;
        // The flag is written even when the read fails: it goes from -1 to 0.
        EXPECT_EQ(enabled, c.enabled) << c.number;
        // NAN marks "unchanged" and needs isnan, as it never compares equal. Section 3 shows the
        // rule: its Diameter=0.02 is ignored and the 0.5 set above stays.
        EXPECT_DOUBLE_EQ(tool.Diameter, std::isnan(c.diameter) ? 0.5 : c.diameter) << c.number;
        EXPECT_DOUBLE_EQ(hole, c.hole) << c.number;
    }
}

}  // namespace
