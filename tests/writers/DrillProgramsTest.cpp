// The hole writers and the drill program builder: the lines each case of a
// hole gives, the tool numbering and grouping of the program, the route
// passes, and the nearest-hole tour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/writers/DrillHits.h"
#include "app/writers/DrillHoleWriters.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/HoleTour.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WorkAreaSelection.h"
#include "tests/support/TextCount.h"
#include "tests/writers/WriterFixture.h"

namespace {

using mivra::test::Count;

using mivra::test::WriterTest;

DrillHole Hole(double x, double y, double diameter = 0.04) {
    DrillHole hole{};
    hole.Diameter = diameter;
    hole.X = hole.EndX = x;
    hole.Y = hole.EndY = y;
    return hole;
}

DrillHole Slot(double x0, double y0, double x1, double y1, double diameter) {
    DrillHole hole = Hole(x0, y0, diameter);
    hole.EndX = x1;
    hole.EndY = y1;
    hole.Slot = 1;
    return hole;
}

DrillToolEntry DrillTool(int32_t type, double holeDiameter, double toolDiameter, int32_t index = 3,
                         int32_t toolId = 5) {
    DrillToolEntry entry{};
    entry.HoleDiameter = holeDiameter;
    entry.ToolIndex = index;
    entry.Tool.Type = type;
    entry.Tool.Diameter = toolDiameter;
    entry.Tool.ToolID = toolId;
    return entry;
}

class HoleWriterTest : public WriterTest {
protected:
    HoleWriterTest() { WriterGlobals.Profile.CurrentOperation = kOperationDrill; }
};

TEST_F(HoleWriterTest, FirstHoleWritesTheToolBlockThenTheCycle) {
    const DrillToolEntry drill = DrillTool(kToolTypeDrill, 0.04, 0.04);
    EXPECT_TRUE(WriteHole(Hole(1, 2), drill, "name"));
    EXPECT_EQ(Written(),
              "N1 G0 Z0.15000 \r\nN2 M05\r\nN3 T5 M06 ( 0.0400\"/1.016mm DRILL name )\r\nN4 S60000\r\nN5 M03\r\n"
              "N6 M03\r\nN7 G98 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.000\r\n");
    // The same tool and speed: no tool block, only the changed word.
    EXPECT_TRUE(WriteHole(Hole(1.5, 2), drill, "name"));
    EXPECT_EQ(Written(), "N8 X1.50000\r\n");
    // A speed change: an S line of its own with the suffix, then the dwell.
    WriterGlobals.Programs.SpindleSpeedSuffix = "M3 ";
    DrillToolEntry faster = drill;
    faster.Tool.speed = 30000;
    WriteHole(Hole(1.5, 3), faster, "name");
    EXPECT_EQ(Written(), "N9 S30000 M3\r\nN10 G4 P1.5\r\nN11 Y3.00000\r\n");
}

TEST_F(HoleWriterTest, CycleFormFollowsTheToolAndSettings) {
    struct Case {
        const char* what;
        DrillToolEntry tool;
        double dwell;
        int toolChangeMode;
        bool entryInside;
        int direction;
        const char* expected;  // the lines after the tool block
    };
    const Case cases[] = {
        {"dwell", DrillTool(kToolTypeDrill, 0.04, 0.04), 0.5, 0, false, 1,
         "N7 G82 G98 X1.00000 Y2.00000 Z-0.10000 R0.15000 P0.500 F40.000\r\n"},
        {"tiny dwell", DrillTool(kToolTypeDrill, 0.04, 0.04), 0.00009, 0, false, 1,
         "N7 G98 G81 X1.00000 Y2.00000 Z-0.10000 R0.15000 F40.000\r\n"},
        {"manual tool change", DrillTool(kToolTypeDrill, 0.04, 0.04), 0, 1, false, 1,
         "N8 G0 X1.00000 Y2.00000\r\nN9 G1 Z-0.10000 F40.000\r\nN10 G0 Z0.15000\r\n"},
        {"router as wide as the hole", DrillTool(kToolTypeRouter, 0.04, 0.04), 0, 0, false, 1,
         "N7 G0 X1.00000 Y2.00000\r\nN8 G1 Z-0.10000 F40.000\r\nN9 G0 Z0.15000\r\n"},
        {"routed circle", DrillTool(kToolTypeRouter, 0.1, 0.04), 0, 0, false, 1,
         "N7 G0 X0.97000 Y2.00000\r\nN8 G1 Z-0.10000 F40.000\r\nN9 G2 X0.97000 Y2.00000 I0.030000 J0.000000 F7.500\r\n"
         "N10 G0 Z0.15000\r\n"},
        {"routed circle entered inside, climb", DrillTool(kToolTypeRouter, 0.1, 0.04), 0, 0, true, 2,
         "N7 G0 X0.97200 Y2.00000\r\nN8 G1 Z-0.10000 F40.000\r\nN9 G1 X0.97000 Y2.00000 F7.500\r\n"
         "N10 G3 X0.97000 Y2.00000 I0.030000 J0.000000 F7.500\r\nN11 G1 X0.97200 Y2.00000\r\nN12 G0 Z0.15000\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetWriterGlobals();
        WriterGlobals.Profile.CurrentOperation = kOperationDrill;
        WriterGlobals.Output.ToolChangeMode = c.toolChangeMode;
        WriterGlobals.Programs.RoutedHoleEntryInside = c.entryInside;
        WriterGlobals.Programs.CuttingDirection = c.direction;
        WriteHoleCycle(Hole(1, 2), c.tool, "t", c.dwell, {1, 2});
        const std::string text = Written();
        const std::string first(c.expected, std::string(c.expected).find(' ') + 1);
        const size_t start = text.find(first);
        ASSERT_NE(start, std::string::npos) << text;
        EXPECT_EQ(text.substr(start), c.expected);
    }
}

TEST_F(HoleWriterTest, RepeatedPositionOfAPlungedHoleIsSkipped) {
    const DrillToolEntry router = DrillTool(kToolTypeRouter, 0.04, 0.04);
    WriteHoleCycle(Hole(1, 2), router, "t", 0, {1, 2});
    Written();
    WriteHoleCycle(Hole(1, 2), router, "t", 0, {1, 2});
    EXPECT_EQ(Written(), "");
    WriteHoleCycle(Hole(1, 3), router, "t", 0, {1, 3});
    EXPECT_EQ(Count(Written(), "N10 G0 X1.00000 Y3.00000"), 1);  // the skipped line took no number
}

TEST_F(HoleWriterTest, SlotOfADrillIsARowOfHoles) {
    // 1 inch long, 0.1 inch holes, overlapping 0.7: floor(1 / 0.07 + 0.5) = 14 after the start.
    EXPECT_TRUE(WriteHole(Slot(0, 0, 1, 0, 0.1), DrillTool(kToolTypeDrill, 0.1, 0.1), "t"));
    const std::string text = Written();
    EXPECT_EQ(Count(text, " X"), 15);
    EXPECT_NE(text.find("X1.00000"), std::string::npos);
    // A short slot (0.03 < 0.05 x 0.7 and not over 0.04) gets only its start.
    WriteHole(Slot(2, 0, 2.03, 0, 0.05), DrillTool(kToolTypeDrill, 0.05, 0.05, 4), "t");
    EXPECT_EQ(Count(Written(), "G98 G81"), 1);
}

TEST_F(HoleWriterTest, RouterSlotIsMilledAsAnOutline) {
    EXPECT_FALSE(WriteSlot(Hole(0, 0, 0.1), DrillTool(kToolTypeRouter, 0.1, 0.04), "t"));
    EXPECT_FALSE(WriteSlot(Slot(0, 0, 1, 0, 0.1), DrillTool(kToolTypeDrill, 0.1, 0.04), "t"));
    EXPECT_EQ(Written(), "");
    EXPECT_TRUE(WriteHole(Slot(0, 0, 1, 0, 0.1), DrillTool(kToolTypeRouter, 0.1, 0.04), "t"));
    const std::string text = Written();
    const size_t body = text.find("N6 ");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body),
              "N6 G0 X0.00000 Y-0.03000 \r\nN7 G1 Z-0.10000 F40.000 \r\n"
              "N8 G2 X0.00000 Y0.03000 I0.000000 J0.030000 F7.500 \r\nN9 G1 X1.00000 Y0.03000 \r\n"
              "N10 G2 X1.00000 Y-0.03000 I0.000000 J-0.030000 \r\nN11 G1 X0.00000 Y-0.03000 \r\n"
              "N12 G0 Z0.15000\r\n");
}

TEST_F(HoleWriterTest, PeckPassesAndTheirGuards) {
    WriterGlobals.Profile.Depth[kOperationDrill] = 0.1;
    DrillToolEntry drill = DrillTool(kToolTypeDrill, 0.04, 0.04);
    drill.Tool.PeckStep = 0.03;  // floor(0.1 / 0.03 + 0.75) = 4 passes of 0.025
    WritePeckHoleCycle(Hole(1, 2), drill, "t", {1, 2});
    std::string text = Written();
    EXPECT_NE(text.find("G98 G81 Z-0.02500 R0.02500 F40.000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" Z-0.05000\r\n"), std::string::npos);
    EXPECT_NE(text.find(" Z-0.07500\r\n"), std::string::npos);
    EXPECT_NE(text.find(" Z-0.10000\r\n"), std::string::npos);
    EXPECT_EQ(Count(text, " Z-0."), 4);
    // A step of a billionth of an inch is no step: one pass, no flood of lines.
    drill.Tool.PeckStep = 1e-9;
    drill.ToolIndex = 9;
    WritePeckHoleCycle(Hole(1, 2), drill, "t", {1, 2});
    EXPECT_EQ(Count(Written(), " Z-0."), 1);
    EXPECT_EQ(RoutePassCount(0.08, 0.03), 3);
    EXPECT_EQ(RoutePassCount(0.08, 0.5), 1);
    EXPECT_EQ(RoutePassCount(0.08, 0), 1);
    EXPECT_EQ(RoutePassCount(1e6, 0.0001), kMaximumPeckPasses);
    // A ten-inch slot of a hair-thin hole: the row stops growing.
    EXPECT_EQ(SlotRowCount(Slot(0, 0, 10, 0, 1e-9), DrillTool(kToolTypeDrill, 1e-9, 1e-9)), 100000);
}

TEST_F(HoleWriterTest, G83CycleInMillimetres) {
    WriterGlobals.Output.MetricOutput = 1;
    WriterGlobals.Profile.PeckDrill = 2;
    WriteHole(Hole(1, 2), DrillTool(kToolTypeDrill, 0.04, 0.04), "t");
    WritePeckHole(Hole(1, 3), DrillTool(kToolTypeDrill, 0.04, 0.04), "t");
    const std::string text = Written();
    EXPECT_NE(text.find(" G0 Z3.8100\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G98 G83 X25.40000 Y76.20000 Z-2.54000 R3.81000 Q0.50800 F1016.0\r\n"), std::string::npos)
        << text;
}

TEST_F(HoleWriterTest, HolesOutsideTheWorkAreaOrWindowAreSkipped) {
    TCNCSelect area;
    area.AddRect(0, 0, 1, 1);
    WriterGlobals.WorkArea = &area;
    const DrillToolEntry drill = DrillTool(kToolTypeDrill, 0.04, 0.04);
    EXPECT_FALSE(WriteHole(Hole(2, 0.5), drill, "t"));
    EXPECT_FALSE(WriteHole(Slot(0.5, 0.5, 2, 0.5, 0.04), drill, "t"));
    EXPECT_FALSE(WriteCountersinkHole(Hole(2, 0.5), drill, "t"));
    EXPECT_TRUE(WriteHole(Hole(0.5, 0.5), drill, "t"));
    WriterGlobals.WorkArea = nullptr;
    WriterGlobals.Window = {1, 1, 0.5, 0.5, true};
    EXPECT_TRUE(WriteMarkingDrillHole(Hole(1, 0.5), drill, "t"));  // on the edge: inside
    EXPECT_FALSE(WriteMarkingDrillHole(Hole(1.1, 0.5), drill, "t"));
    Written();
}

TEST_F(HoleWriterTest, MarkingAndCutDrillHoles) {
    // Slots are never marked.
    EXPECT_FALSE(WriteMarkingDrillHole(Slot(0, 0, 1, 0, 0.04), DrillTool(kToolTypeDrill, 0.04, 0.04), "t"));
    EXPECT_EQ(Written(), "");
    // One cut-drill tool: the first hole changes the tool, the second writes
    // the speed and the dwell once, the third neither.
    const DrillToolEntry drill = DrillTool(kToolTypeDrill, 0.04, 0.04);
    EXPECT_TRUE(WriteDrillEpHole(Hole(1, 1), drill, "t"));
    EXPECT_NE(Written().find("( 0.0400\"/1.016mm CUT DRILL HELPER t )"), std::string::npos);
    WriteDrillEpHole(Hole(2, 1), drill, "t");
    EXPECT_EQ(Written(), "N7 S60000\r\nN8 G4 P1.5\r\nN9 X2.00000\r\n");
    WriteDrillEpHole(Hole(3, 1), drill, "t");
    EXPECT_EQ(Written(), "N10 X3.00000\r\n");
    // Marking in manual tool-change mode: explicit moves, the rapid height
    // converted once in millimetres.
    ResetWriterGlobals();
    WriterGlobals.Profile.CurrentOperation = kOperationDrill;
    WriterGlobals.Output.ToolChangeMode = 1;
    WriterGlobals.Output.MetricOutput = 1;
    WriterGlobals.Profile.RapidHeight[kOperationDrill] = 0.1;
    DrillToolEntry vTool = DrillTool(kToolTypeV + 90, 0.04, 0.1);
    WriteMarkingDrillHole(Hole(1, 1), vTool, "t");
    const std::string text = Written();
    EXPECT_NE(text.find("( 0.1000\"/2.540mm V90 TOOL MARKING DRILL t )"), std::string::npos) << text;
    EXPECT_NE(text.find("G0 X25.40000 Y25.40000 \r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("G0 Z2.54000\r\n"), std::string::npos) << text;
    WriteMarkingDrillHole(Hole(1, 1), vTool, "t");
    EXPECT_EQ(Written(), "");
}

TEST_F(HoleWriterTest, CountersinkHoleGoesToItsToolDepth) {
    DrillToolEntry sink = DrillTool(kToolTypeV + 90, 0.06, 0.06);
    sink.Tool.Z = 0.03;
    EXPECT_TRUE(WriteCountersinkHole(Slot(1, 1, 2, 1, 0.06), sink, "t"));
    const std::string text = Written();
    EXPECT_NE(text.find("( Countersink: 0.0600\"/1.524mm V90\xB0  {Z-0.0300\"/-0.762mm, TH00} t )"), std::string::npos)
        << text;
    EXPECT_NE(text.find("G0 X1.00000 Y1.00000 Z0.15000\r\n"), std::string::npos);
    EXPECT_NE(text.find("G1 Z-0.03000 F40.000\r\n"), std::string::npos);
    EXPECT_EQ(text.find("X2.0"), std::string::npos);  // a slot is one hole at its start
}

// ---- the drill program ----

class DrillProgramTest : public WriterTest {
protected:
    DrillProgramTest() {
        WriterGlobals.Profile.CurrentOperation = kOperationDrill;
        layer.Resolution = 1;
        layer.LayerHeight = 0;
    }
    ~DrillProgramTest() override {
        ResetProgramToolList();
        GetToolStores().drillTools = nullptr;
    }

    // A hole of the drill data at machine (x, y).
    void Add(double x, double y, double diameter) {
        DrillHole hole = Hole(x, -y, diameter);
        drill.Holes()->Put(&hole, static_cast<uint64_t>(drill.Holes()->Count()) + 1);
    }
    // The project drill list maps a hole size to a tool.
    void MapSize(double holeDiameter, DrillToolEntry entry) {
        unsigned char bytes[kDrillToolEntrySize];
        entry.HoleDiameter = holeDiameter;
        StoreDrillToolEntry(entry, bytes);
        projectTools.Put(bytes, static_cast<uint64_t>(DrillToolKey(holeDiameter)));
        GetToolStores().drillTools = &projectTools;
    }
    std::string Build() {
        WriterGlobals.State.Reset();
        EXPECT_TRUE(WriteDrillProgram({{&layer, &drill, 0, true}}, 0));
        return Written();
    }

    TDrill drill;
    Tarray projectTools{kDrillToolEntrySize, 1, 20};
};

TEST_F(DrillProgramTest, ToolsNumberFromTheFirstToolNumberByDiameter) {
    for (int offset : {0, 10}) {
        SCOPED_TRACE(offset);
        WriterGlobals.Output.ToolNumberOffset = offset;
        if (drill.Holes()->Count() == 0) {
            Add(1, 1, 0.8 / 25.4);
            Add(2, 1, 1.0 / 25.4);
            Add(3, 1, 0.8 / 25.4);
        }
        const std::string text = Build();
        // The first number is never below 1: a controller reads T0 as no tool.
        const int first = std::max(1, offset);
        const std::string t0 = std::to_string(first), t1 = std::to_string(first + 1);
        EXPECT_NE(text.find("( Hole 1 0.0315\", Tool " + t0 + ": 0.0315 DRILL "), std::string::npos) << text;
        EXPECT_NE(text.find("( Hole 2 0.0394\", Tool " + t1 + ": 0.0394 DRILL "), std::string::npos);
        EXPECT_NE(text.find("T" + t0 + " M06"), std::string::npos);
        EXPECT_NE(text.find("T" + t1 + " M06"), std::string::npos);
        EXPECT_LT(text.find("T" + t0 + " M06"), text.find("T" + t1 + " M06"));  // smallest first
        EXPECT_EQ(HolesWrittenByLastProgram(), 3);
    }
    WriterGlobals.Programs.DrillToolsDescending = true;
    const std::string text = Build();
    EXPECT_GT(text.find("T10 M06"), text.find("T11 M06"));
}

TEST_F(DrillProgramTest, SizesSharingADrillShareItsNumberAndListBothSizes) {
    const DrillToolEntry drill32 = DrillTool(kToolTypeDrill, 0, 0.032, 0, -1);
    MapSize(0.030, drill32);
    MapSize(0.032, drill32);
    Add(1, 1, 0.030);
    Add(2, 1, 0.032);
    Add(3, 1, 0.050);
    const std::string text = Build();
    EXPECT_EQ(Count(text, "( *** Hole"), 3);
    EXPECT_NE(text.find("( *** Hole 0.0300\" T1 0.0320\"/0.813mm DRILL"), std::string::npos) << text;
    EXPECT_NE(text.find("( *** Hole 0.0320\" T1 0.0320\"/0.813mm DRILL"), std::string::npos);
    EXPECT_NE(text.find("( *** Hole 0.0500\" T2 0.0500\"/1.270mm DRILL"), std::string::npos);
    EXPECT_EQ(Count(text, " M06 "), 2);                                       // one tool change for both shared sizes
    EXPECT_EQ(Count(text, "Holes: 0.032\"/0.813mm, 0.030\"/0.762mm {Z"), 1);  // larger first, in the tool line
    EXPECT_NE(text.find("Hole : 0.050\"/1.270mm {Z"), std::string::npos);
}

// The hole sizes' machine numbers as the drill tool table gives them (1, 2,
// ... by size) beside sizes that came in later without one (a panel's
// fiducial holes), and two sizes given one tool under two numbers: every
// tool is called by one number and no number calls two tools.
TEST_F(DrillProgramTest, NumbersOfTheirOwnAndNewSizesNeverShareANumber) {
    struct Size {
        double holeMm;
        int32_t toolId;  // -1: no number of its own
        double toolMm;   // 0: a drill of the hole's size
        int32_t called;  // the number the program must call it by
    };
    const struct {
        const char* what;
        std::vector<Size> sizes;
    } cases[] = {
        {"a new size between numbered ones",
         {{0.4, 1, 0, 1},
          {0.8, 2, 0, 2},
          {0.813, 3, 0, 3},
          {0.9, 4, 0, 4},
          {1.0, -1, 0, 7},
          {1.2, 5, 0, 5},
          {3.2, 6, 0, 6}}},
        {"new sizes below and above", {{0.3, -1, 0, 3}, {0.8, 1, 0, 1}, {0.813, 2, 0, 2}, {4.0, -1, 0, 4}}},
        {"one tool given two numbers keeps the first", {{0.8, 7, 0.8, 7}, {0.813, 2, 0.8, 7}, {1.0, -1, 0, 1}}},
        {"two tools given one number", {{0.8, 3, 0, 3}, {0.813, 3, 0, 1}, {1.0, -1, 0, 2}}},
        {"no numbers of their own: by size from the first", {{1.0, -1, 0, 2}, {0.8, -1, 0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramToolList();
        projectTools.Clear();
        drill.Holes()->Clear();
        double x = 1;
        for (const Size& size : c.sizes) {
            const double tool = (size.toolMm > 0 ? size.toolMm : size.holeMm) / 25.4;
            if (size.toolId >= 1) MapSize(size.holeMm / 25.4, DrillTool(kToolTypeDrill, 0, tool, 0, size.toolId));
            Add(x, 1, size.holeMm / 25.4);
            Add(x, 2, size.holeMm / 25.4);
            x += 1;
        }
        const std::string text = Build();
        EXPECT_EQ(Count(text, "( *** Hole"), static_cast<int>(c.sizes.size())) << text;
        for (const Size& size : c.sizes) {
            char head[64];
            std::snprintf(head, sizeof head, "( *** Hole %.4f\" T%d ", size.holeMm / 25.4, size.called);
            EXPECT_NE(text.find(head), std::string::npos) << size.holeMm << " mm as T" << size.called << "\n" << text;
        }
        EXPECT_EQ(text.find("T0 "), std::string::npos);
    }
}

TEST_F(DrillProgramTest, EverySizeStartsItsTourAtTheOrigin) {
    Add(5, 5, 0.03);
    Add(1, 1, 0.04);
    Add(4.9, 4.9, 0.04);
    const std::string text = Build();
    // The second size starts at (1, 1), nearest the origin, not at (4.9, 4.9)
    // beside the last hole of the first size.
    EXPECT_LT(text.find("X1.00000 Y1.00000"), text.find("X4.90000 Y4.90000"));
}

TEST_F(DrillProgramTest, PeckedRouterHolesAreRoutedAfterwardsInAlternatingPasses) {
    WriterGlobals.Profile.PeckDrill = 1;
    WriterGlobals.Profile.PeckStep[kOperationDrill] = 0.03;
    MapSize(0.1, DrillTool(kToolTypeRouter, 0, 0.04, 0, -1));
    Add(1, 1, 0.1);
    Add(2, 1, 0.1);
    const std::string text = Build();
    // depth 0.08 in passes floor(0.08 / 0.03001 + 0.5) = 3 of 0.026667
    std::vector<std::string> order;
    for (size_t at = text.find("G3 X"); at != std::string::npos; at = text.find("G3 X", at + 1))
        order.push_back(text.substr(at + 4, 7));
    EXPECT_EQ(order, (std::vector<std::string>{"1.03000", "2.03000", "2.03000", "1.03000", "1.03000", "2.03000"}));
    EXPECT_EQ(Count(text, "G1 Z-0.02667"), 2);
    EXPECT_EQ(Count(text, "G1 Z-0.05333"), 2);
    EXPECT_EQ(Count(text, "G1 Z-0.08000"), 2);
    EXPECT_EQ(HolesWrittenByLastProgram(), 6);  // every hole, every pass
    // A step beyond the depth: one pass at full depth.
    WriterGlobals.Profile.PeckStep[kOperationDrill] = 0.5;
    EXPECT_EQ(Count(Build(), "G1 Z-0.08000"), 2);
}

TEST_F(DrillProgramTest, NoHolesNoProgram) {
    EXPECT_FALSE(WriteDrillProgram({{&layer, &drill, 0, true}}, 0));
    Add(1, 1, 0.04);
    EXPECT_FALSE(WriteDrillProgram({{&layer, &drill, 1, true}}, 0));   // another side
    EXPECT_FALSE(WriteDrillProgram({{&layer, &drill, 0, false}}, 0));  // disabled
    drill.CounterSink = 1;
    EXPECT_FALSE(WriteDrillProgram({{&layer, &drill, 0, true}}, 0));  // countersink data
    EXPECT_TRUE(WriteCountersinkProgram({{&layer, &drill, 0, true}}, 0));
    EXPECT_NE(Written().find("( *** Countersing 0.040 T1 0.0400\"/1.016mm V90\xB0 S60000 PR40.0 {Z-0.0200"),
              std::string::npos);
}

TEST(HoleListText, LongListsAreShortenedInTheMiddle) {
    ResetWriterGlobals();
    std::vector<DrillToolEntry> copies;
    for (int i = 0; i < 3; ++i) copies.push_back(DrillTool(kToolTypeDrill, 0.010 + i * 0.001, 0.05, 0));
    std::string base;
    EXPECT_EQ(HoleListText(copies, 0, &base).substr(0, 61),
              " Holes: 0.012\"/0.305mm, 0.011\"/0.279mm, 0.010\"/0.254mm {Z-0.0");
    EXPECT_EQ(base, " Holes: 0.012\"/0.305mm, 0.011\"/0.279mm, 0.010\"/0.254mm");
    copies.clear();
    for (int i = 0; i < 30; ++i) copies.push_back(DrillTool(kToolTypeDrill, 0.010 + i * 0.001, 0.05, 0));
    HoleListText(copies, 0, &base);
    // 218 characters: up to the first comma from position 32, " ... ", and
    // what follows the first comma from 32 before the end.
    EXPECT_EQ(base, " Holes: 0.039\",0.038\",0.037\",0.036\", ... 0.013\",0.012\",0.011\",0.010\",");
}

TEST(HoleTour, EqualsTheFullScan) {
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> coordinate(-3, 7);
    std::vector<DrillPoint> holes;
    for (int i = 0; i < 5000; ++i) holes.push_back({coordinate(random), coordinate(random)});
    EXPECT_EQ(NearestHoleTour(holes, {0, 0}), NearestHoleTourBrute(holes, {0, 0}));
    EXPECT_EQ(NearestHoleTour(holes, {2.5, 1.5}), NearestHoleTourBrute(holes, {2.5, 1.5}));
    // A grid: ties everywhere, and duplicated holes.
    std::vector<DrillPoint> grid;
    for (int i = 0; i < 40; ++i)
        for (int j = 0; j < 40; ++j) grid.push_back({i * 0.1, j * 0.1});
    grid.insert(grid.end(), grid.begin(), grid.begin() + 100);
    EXPECT_EQ(NearestHoleTour(grid, {0, 0}), NearestHoleTourBrute(grid, {0, 0}));
    EXPECT_TRUE(NearestHoleTour({}, {0, 0}).empty());
}

// Sets that a tree search finds hard: far clusters with holes on top of each
// other, a line, a start far away, holes a float cannot tell apart or hold,
// and holes without ordered coordinates.
TEST(HoleTour, EqualsTheFullScanOnClustersLinesAndNonFiniteHoles) {
    std::mt19937 random(80);
    std::normal_distribution<double> spread(0, 0.01);
    std::vector<DrillPoint> clusters;
    for (int i = 0; i < 3000; ++i) {
        const int c = i % 5;
        clusters.push_back({c * 2.0 + std::round(spread(random) * 1000) / 1000, c % 2 + spread(random)});
    }
    std::vector<DrillPoint> line;
    for (int i = 0; i < 500; ++i) line.push_back({(i * 37 % 500) * 0.01, 0});
    std::vector<DrillPoint> odd = {{1, 1}, {NAN, 0}, {0.5, 0.5}, {INFINITY, 2}, {0, 0}};
    // Holes closer together than a float can tell apart, and holes beyond
    // the float range, where the tree's boxes are rounded outwards.
    std::vector<DrillPoint> fine;
    for (int i = 0; i < 2000; ++i) fine.push_back({1000 + (i * 7 % 40) * 1e-10, -1000 - (i * 13 % 50) * 1e-10});
    for (double far : {1e39, -1e39, 1e300, -1e300, 3.4028235e38, 1e-300})
        for (int i = 0; i < 40; ++i) fine.push_back({far + far * i * 1e-12, i * 1e-40});
    struct Case {
        const std::vector<DrillPoint>& holes;
        DrillPoint start;
    };
    for (const Case& c : {Case{clusters, {0, 0}}, Case{clusters, {-50, 40}}, Case{line, {2.5, 0}}, Case{odd, {0, 0}},
                          Case{line, {NAN, 0}}, Case{fine, {1000, -1000}}, Case{fine, {-1e39, 5}}})
        EXPECT_EQ(NearestHoleTour(c.holes, c.start), NearestHoleTourBrute(c.holes, c.start))
            << c.holes.size() << " holes from " << c.start.x << "," << c.start.y;
}

}  // namespace
