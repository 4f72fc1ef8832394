// The router writers of slots and routed holes: what each case of a hit and
// a tool writes, the direction rule, the peck passes, speed changes,
// millimetre output and the rows of holes along slots that are not milled.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/core/ToolKey.h"
#include "app/writers/DrillHoleWriters.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/OperationProfile.h"
#include "tests/support/TextCount.h"
#include "tests/writers/WriterFixture.h"

namespace {

using mivra::test::Count;

DrillHole SlotHole(double x0, double y0, double x1, double y1, double diameter) {
    DrillHole hole{};
    hole.Diameter = diameter;
    hole.X = x0;
    hole.Y = y0;
    hole.EndX = x1;
    hole.EndY = y1;
    hole.Slot = x0 != x1 || y0 != y1;
    return hole;
}

DrillToolEntry Router(double holeDiameter, double toolDiameter, double speed = 0) {
    DrillToolEntry entry{};
    entry.HoleDiameter = holeDiameter;
    entry.ToolIndex = 3;
    entry.Tool.Type = kToolTypeRouter;
    entry.Tool.Diameter = toolDiameter;
    entry.Tool.ToolID = 5;
    entry.Tool.speed = speed;
    std::strcpy(entry.Tool.Comment, "mill (2 flutes)");
    return entry;
}

// The lines after the tool block (from the first line that positions).
std::string ProgramBody(const std::string& text) {
    const size_t at = text.find("\nG0 X");
    return at == std::string::npos ? text : text.substr(at + 1);
}

class SlotWriterTest : public mivra::test::WriterTest {
protected:
    SlotWriterTest() {
        WriterGlobals.Profile.CurrentOperation = kOperationDrill;
        format.IncludeN = false;
    }
};

TEST_F(SlotWriterTest, RoundHoleOrDrillBitWritesNothing) {
    const DrillHole hole = SlotHole(1, 1, 1, 1, 0.1);
    DrillToolEntry drill = Router(0.1, 0.04);
    drill.Tool.Type = kToolTypeDrill;
    EXPECT_FALSE(WriteSlot(hole, Router(0.1, 0.04), nullptr));
    EXPECT_FALSE(WritePeckSlot(hole, Router(0.1, 0.04), nullptr));
    EXPECT_FALSE(WriteRoutedSlot(hole, Router(0.1, 0.04), nullptr, 0.05));
    EXPECT_FALSE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), drill, nullptr));
    EXPECT_EQ(Written(), "");
}

TEST_F(SlotWriterTest, SlotWritersByCase) {
    struct Case {
        const char* name;
        int direction;  // "CDM"
        double tool;
        int metric;
        const char* body;
    };
    // A slot from (0, 0) to (1, 0) of 0.1 inch; depth 0.1, feed 7.5, plunge 40.
    const Case cases[] = {
        {"tool as wide as the hole: one straight cut", 1, 0.1, 0,
         "G0 X0.00000 Y0.00000 \r\nG1 Z-0.10000 F40.000 \r\nG1 X1.00000 Y0.00000 F7.500 \r\nG0 Z0.15000\r\n"},
        {"tool wider than the hole: one straight cut", 1, 0.12, 0,
         "G0 X0.00000 Y0.00000 \r\nG1 Z-0.10000 F40.000 \r\nG1 X1.00000 Y0.00000 F7.500 \r\nG0 Z0.15000\r\n"},
        {"Climb: G3 from A", 2, 0.04, 0,
         "G0 X0.00000 Y0.03000 \r\nG1 Z-0.10000 F40.000 \r\n"
         "G3 X0.00000 Y-0.03000 I0.000000 J-0.030000 F7.500 \r\nG1 X1.00000 Y-0.03000 \r\n"
         "G3 X1.00000 Y0.03000 I0.000000 J0.030000 \r\nG1 X0.00000 Y0.03000 \r\nG0 Z0.15000\r\n"},
        {"Conventional: G2 from B", 1, 0.04, 0,
         "G0 X0.00000 Y-0.03000 \r\nG1 Z-0.10000 F40.000 \r\n"
         "G2 X0.00000 Y0.03000 I0.000000 J0.030000 F7.500 \r\nG1 X1.00000 Y0.03000 \r\n"
         "G2 X1.00000 Y-0.03000 I0.000000 J-0.030000 \r\nG1 X0.00000 Y-0.03000 \r\nG0 Z0.15000\r\n"},
        {"millimetres: lengths and feeds x 25.4", 2, 0.04, 1,
         "G0 X0.00000 Y0.76200 \r\nG1 Z-2.54000 F1016.0 \r\n"
         "G3 X0.00000 Y-0.76200 I0.000000 J-0.762000 F190.5 \r\nG1 X25.40000 Y-0.76200 \r\n"
         "G3 X25.40000 Y0.76200 I0.000000 J0.762000 \r\nG1 X0.00000 Y0.76200 \r\nG0 Z3.81000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetWriterGlobals();
        WriterGlobals.Profile.CurrentOperation = kOperationDrill;
        format.IncludeN = false;
        WriterGlobals.Programs.CuttingDirection = c.direction;
        output.MetricOutput = c.metric;
        EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, c.tool), nullptr));
        const std::string text = Written();
        EXPECT_EQ(ProgramBody(text), c.body);
        // The tool's own name, made safe in the comment only.
        EXPECT_NE(text.find("ROUTER mill {2 flutes} )"), std::string::npos) << text;
    }
}

TEST_F(SlotWriterTest, PeckSlotPassesOfAQuarterRoundedStep) {
    WriterGlobals.Profile.Depth[kOperationDrill] = 0.0625;
    WriterGlobals.Profile.PeckStep[kOperationDrill] = 0.025;
    // round(0.0625 / 0.025 + 0.25) = 3 passes of 0.020833, always counter-clockwise.
    WriterGlobals.Programs.CuttingDirection = 1;
    EXPECT_TRUE(WritePeckSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.04), nullptr));
    std::string text = Written();
    EXPECT_EQ(Count(text, "G1 Z-"), 3);
    EXPECT_NE(text.find("G1 Z-0.02083 F40.000"), std::string::npos) << text;
    EXPECT_NE(text.find("G1 Z-0.04167"), std::string::npos);
    EXPECT_NE(text.find("G1 Z-0.06250"), std::string::npos);
    EXPECT_EQ(Count(text, "G3 "), 6);
    EXPECT_EQ(Count(text, "G2 "), 0);
    // Between passes the tool rises to one step above the surface.
    EXPECT_EQ(Count(text, "G0 Z0.02083"), 3);

    // A step over four times the depth, and a step of 0 or less: one pass.
    for (double step : {0.3, 0.0, -0.01}) {
        ResetWriterGlobals();
        WriterGlobals.Profile.CurrentOperation = kOperationDrill;
        WriterGlobals.Profile.Depth[kOperationDrill] = 0.0625;
        WriterGlobals.Profile.PeckStep[kOperationDrill] = step;
        EXPECT_TRUE(WritePeckSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1), nullptr));
        text = Written();
        EXPECT_EQ(Count(text, " Z-"), 1) << step;
        EXPECT_NE(text.find("G1 Z-0.06250"), std::string::npos) << step;
    }
}

TEST_F(SlotWriterTest, SameToolWritesOnlyASpeedChange) {
    EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 20000), nullptr));
    EXPECT_EQ(Count(Written(), " M06 "), 1);
    // WriteSlot forgets the speed after its tool change: the next slot of
    // the same tool writes the speed and the dwell, then the same speed nothing.
    EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 20000), nullptr));
    std::string text = Written();
    EXPECT_EQ(text.rfind("S20000\r\nG4 P1.5\r\nG0 X", 0), 0u) << text;
    EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 20000), nullptr));
    EXPECT_EQ(Written().rfind("G0 X", 0), 0u);
    // A new speed of the same tool.
    EXPECT_TRUE(WriteRoutedSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 15000), nullptr, 0.05));
    text = Written();
    EXPECT_EQ(text.rfind("S15000\r\nG4 P1.5\r\n", 0), 0u) << text;
    EXPECT_EQ(Count(text, " M06 "), 0);
}

TEST_F(SlotWriterTest, UnchangedToolGivesItsLineNumberBackOnlyInTheDrillProgram) {
    format.IncludeN = true;
    EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 20000), nullptr));
    EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 20000), nullptr));
    Written();
    const int before = state.LineNumber;
    EXPECT_TRUE(WriteSlot(SlotHole(0, 0, 1, 0, 0.1), Router(0.1, 0.1, 20000), nullptr));
    EXPECT_EQ(Count(Written(), "\n"), 4);
    EXPECT_EQ(state.LineNumber - before, 4 * format.StepN);
    WriteRoutedHole(SlotHole(0, 0, 0, 0, 0.1), Router(0.1, 0.1, 20000), nullptr, 0.05, {2, 2});
    const int afterHole = state.LineNumber;
    Written();
    WriteRoutedHole(SlotHole(0, 0, 0, 0, 0.1), Router(0.1, 0.1, 20000), nullptr, 0.05, {3, 3});
    // The routed hole keeps the number its tool block took: one more than its lines.
    EXPECT_EQ(state.LineNumber - afterHole, (Count(Written(), "\n") + 1) * format.StepN);
}

TEST_F(SlotWriterTest, RowsOfHolesAlongSlotsThatAreNotMilled) {
    DrillToolEntry drill = Router(0.05, 0.05);
    drill.Tool.Type = kToolTypeDrill;
    struct Case {
        double length, overlapping;
        bool row;
        int count;
    };
    // Hole 0.05, "distance[in]" 0.04: 0.05 x 0.7 = 0.035.
    const Case cases[] = {
        {0.03, 0.7, false, 0},  // 0.035 > 0.03 and 0.03 <= 0.04: only the start
        {0.06, 0.7, true, 2},   // round(0.06 / 0.035) = 2
        {0.045, 0.7, true, 1},  // longer than 0.04
        {0.06, 0.0, true, 2},   // "overlapping" 0 counts as 0.7
        {0.06, -3.0, true, 2},  // and so does a negative one
        {0.03, 0.5, true, 1},   // 0.025 <= 0.03: round(0.03 / 0.025) = 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.overlapping);
        WriterGlobals.Programs.DrillSlotOverlapping = c.overlapping;
        const DrillHole slot = SlotHole(0, 0, c.length, 0, 0.05);
        EXPECT_EQ(IsSlotDrilledAsRow(slot, drill), c.row);
        if (c.row) {
            EXPECT_EQ(SlotRowCount(slot, drill), c.count);
        }
        // The routed-hole program plunges the start and the row.
        EXPECT_TRUE(WriteRouterHole(slot, drill, nullptr, 0.05));
        EXPECT_EQ(Count(Written(), "G1 Z-0.05000"), 1 + c.count);
    }
}

}  // namespace
