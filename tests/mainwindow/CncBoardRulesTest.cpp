// The widget-free rules of the board view in CNC mode: the right-click
// menu over machine states, the service light, tacks, main command codes,
// process sides, the position order, pick-and-place numbering, the measure
// label, the status texts and the fiducial grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "app/mainwindow/CncBoardMenuRules.h"
#include "app/mainwindow/FiducialGrid.h"
#include "app/mainwindow/MainCommandRules.h"
#include "app/mainwindow/MeasureLabel.h"
#include "app/mainwindow/StatusBarTexts.h"
#include "app/mainwindow/TackList.h"

namespace {

// Indexes the entries by name so that a test can ask for one. The at() calls throw for a name the
// menu lacks, so a missing entry fails the test instead of passing as a disabled one.
std::map<std::string, MenuEntryState> MenuOf(const CncBoardMenuInput& in) {
    std::map<std::string, MenuEntryState> m;
    for (const MenuEntryState& s : ComputeCncBoardMenu(in)) m.emplace(s.name, s);
    return m;
}

// The two common flags come first and the rare ones default to off. A message box is not covered,
// so a test sets that field itself.
ServiceLightInput Machine(bool cnc, bool free, bool paused = false, bool estop = false) {
    ServiceLightInput m;
    m.cncMode = cnc;
    m.machineFree = free;
    m.paused = paused;
    m.emergencyLatched = estop;
    return m;
}

// Pins the order of precedence: the emergency stop gives 2 whatever else is set, also outside CNC
// mode, while 1 needs CNC mode and a busy machine that is neither paused nor showing a message
// box.
TEST(CncBoardMenu, ServiceLightTable) {
    struct Case {
        ServiceLightInput in;
        int light;
    };
    ServiceLightInput box = Machine(true, false);
    box.messageBoxOpen = true;
    const Case cases[] = {
        {Machine(false, false), 0},              // outside CNC mode
        {Machine(true, true), 0},                // idle
        {Machine(true, false), 1},               // running or homing
        {Machine(true, false, true), 0},         // paused
        {box, 0},                                // a machine message box
        {Machine(true, false, true, true), 2},   // the emergency stop wins
        {Machine(false, true, false, true), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(ComputeServiceLightState(c.in), c.light);
}

TEST(CncBoardMenu, EntriesFollowTheMachineState) {
    struct Case {
        const char* what;
        ServiceLightInput machine;
        bool spindleTack, materialArea, spindlePoint, selectWindow, clearWindow;
    };
    // Idle and paused allow the same entries. The emergency row has a free machine and still bars
    // all but the spindle tack, and outside CNC mode the entries that need the spindle are off.
    const Case cases[] = {
        {"idle", Machine(true, true), true, true, true, true, true},
        {"running", Machine(true, false), true, false, false, false, false},
        {"paused", Machine(true, false, true), true, true, true, true, true},
        {"homing", Machine(true, false), true, false, false, false, false},
        {"emergency stop", Machine(true, true, false, true), true, false, false, false, false},
        // Outside CNC mode the light is 0: "CNC idle" holds.
        {"outside CNC mode", Machine(false, true), false, true, false, true, true},
    };
    for (const Case& c : cases) {
        CncBoardMenuInput in;
        in.machine = c.machine;
        // One item and a set window are given in each row, so the window entries can differ only
        // through the machine state.
        in.itemCount = 1;
        in.windowSet = true;
        auto m = MenuOf(in);
        // Adds the row's name to a failure message, as the checks below are the same for all rows.
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(m.at("Edittacks1").enabled);
        EXPECT_TRUE(m.at("AddTumbtackmouseposition1").enabled);
        EXPECT_FALSE(m.at("AddTumbtackcameraposition1").visible);
        EXPECT_EQ(m.at("AddTumbtackspindleposition1").enabled, c.spindleTack);
        EXPECT_EQ(m.at("MaterialArea1").enabled, c.materialArea);
        EXPECT_EQ(m.at("AddPointMouse3").enabled, c.materialArea);
        EXPECT_EQ(m.at("AddPointSpindle3").enabled, c.spindlePoint);
        EXPECT_EQ(m.at("SelectMachiningWindow2").enabled, c.selectWindow);
        EXPECT_EQ(m.at("SelectMachiningWindow2").visible, c.machine.cncMode);
        EXPECT_EQ(m.at("ClearMachiningWindow2").visible, c.machine.cncMode);
        EXPECT_EQ(m.at("ClearMachiningWindow2").enabled, c.clearWindow);
        EXPECT_TRUE(m.at("VideoMode2").visible);
        // Visible yet disabled, unlike the entries around it that are hidden altogether; the two
        // flags have to be tested apart.
        EXPECT_FALSE(m.at("VideoMode2").enabled);
        EXPECT_FALSE(m.at("AutoHoleDetector1").visible);
        EXPECT_FALSE(m.at("SurfaceMap1").visible);
        EXPECT_TRUE(m.at("ToolTest1").visible);
        EXPECT_FALSE(m.at("ToolTest1").enabled);
    }
}

TEST(CncBoardMenu, SettingsTransformationAndOptions) {
    // The input is carried along and changed step by step, so each check also depends on the flags
    // set before it.
    CncBoardMenuInput in;
    in.machine = Machine(true, true);
    EXPECT_FALSE(MenuOf(in).at("RegionsSelection1").visible);
    EXPECT_FALSE(MenuOf(in).at("Resetcoordinatesystem1").visible);
    EXPECT_FALSE(MenuOf(in).at("SelectMachiningWindow2").visible);  // no item
    in.adminMode = true;
    EXPECT_TRUE(MenuOf(in).at("RegionsSelection1").visible);
    EXPECT_FALSE(MenuOf(in).at("AddRegions2").visible);
    // "EnableGcodeFR" shows the window selection with a compiled program,
    // also outside CNC mode.
    in.machine = Machine(false, true);
    in.enableGcodeFR = true;
    // The option alone is not enough outside CNC mode; the entry appears once a compiled program
    // is there as well.
    EXPECT_FALSE(MenuOf(in).at("SelectMachiningWindow2").visible);
    in.compiledProgram = true;
    EXPECT_TRUE(MenuOf(in).at("SelectMachiningWindow2").visible);
    in.transformActive = true;
    EXPECT_TRUE(MenuOf(in).at("Resetcoordinatesystem1").enabled);
    EXPECT_FALSE(MenuOf(in).at("SelectMachiningWindow2").enabled);
    // The cut-outs option only with the mechanical layers as regions.
    in.mechanicalCutouts = true;
    EXPECT_FALSE(MenuOf(in).at("UseMechanicalLayerCutouts1").enabled);
    // The stored option is still true here, but the tick is shown only when the mechanical layers
    // are used as regions too.
    EXPECT_FALSE(MenuOf(in).at("UseMechanicalLayerCutouts1").checked);
    in.mechanicalRegions = true;
    EXPECT_TRUE(MenuOf(in).at("UseMechanicalLayerCutouts1").enabled);
    EXPECT_TRUE(MenuOf(in).at("UseMechanicalLayers1").checked);
    // Undo while a program runs.
    in.undoStep = true;
    EXPECT_TRUE(MenuOf(in).at("Undo2").enabled);
    in.programRunning = true;
    EXPECT_FALSE(MenuOf(in).at("Undo2").enabled);
    EXPECT_FALSE(MenuOf(in).at("ClearMaterialArea3").enabled);
    // The program still counts as running at this point, so clearing the material area depends on
    // having points, not on the run, unlike Undo.
    in.materialPoints = 1;
    EXPECT_TRUE(MenuOf(in).at("ClearMaterialArea3").enabled);
    in.fiducialMode = true;
    EXPECT_TRUE(MenuOf(in).at("FiducialRegistrationMode2").checked);
}

TEST(Tacks, AddReplaceAndNoOp) {
    TackList list;
    // The arguments are machine steps and steps per inch, and the record counts ten-thousandths of
    // an inch: 25400 / 25400 is 1 in, stored as 10000.
    const TackRecord tack = MakeThumbtack(25400, 50800, 25400.0);
    EXPECT_EQ(tack.x, 10000);
    EXPECT_EQ(tack.y, 20000);
    EXPECT_EQ(tack.colour, 0xFFFF);
    EXPECT_EQ(tack.size, 1270);
    EXPECT_EQ(list.Add(tack), TackAddResult::Added);
    // A tack with the same place and kind changes nothing. The same place with another kind
    // replaces the record, so a place holds one marker at most.
    EXPECT_EQ(list.Add(tack), TackAddResult::Unchanged);
    EXPECT_EQ(list.Records().size(), 1u);
    TackRecord pin = tack;
    pin.kind = MarkerKind::kRegistrationPin;
    EXPECT_EQ(list.Add(pin), TackAddResult::Replaced);
    EXPECT_EQ(list.Records().size(), 1u);
    EXPECT_EQ(list.Records()[0].kind, MarkerKind::kRegistrationPin);
    TackRecord other = tack;
    // One unit, a ten-thousandth of an inch, already makes it another place; there is no
    // tolerance.
    other.x += 1;
    EXPECT_EQ(list.Add(other), TackAddResult::Added);
    EXPECT_EQ(list.Records().size(), 2u);
}

TEST(Tacks, MousePointStepsRoundTrip) {
    int32_t sx = 0, sy = 0;
    // At 2540 steps per inch, 1.25 in gives 3175 steps and 3 in gives 7620. Turning them back
    // gives 12500 and 30000 ten-thousandths, so nothing is lost on the way.
    BoardPointToTackSteps(1.25, 3.0, 2540.0, sx, sy);
    EXPECT_EQ(sx, 3175);
    EXPECT_EQ(sy, 7620);
    const TackRecord t = MakeThumbtack(sx, sy, 2540.0);
    EXPECT_EQ(t.x, 12500);
    EXPECT_EQ(t.y, 30000);  // board coordinates, as the machine counts
}

// A fixed view for the tests, 100 pixels per inch on a desk 10 in high, with y turned over: board
// y 7 lands on pixel row 300. Rounding instead of cutting keeps a value like 299.9999 from
// becoming 299.
void Identity(const void*, double x, double y, int& px, int& py) {
    px = static_cast<int>(std::lround(x * 100));
    py = static_cast<int>(std::lround((10 - y) * 100));
}

TEST(Tacks, CrossOf64PixelsIsDashedOf63Solid) {
    TackRecord t;
    // The place is 2 in and 7 in, so the centre falls on pixel (200, 300). The size is half the
    // cross, which is why 32 pixels make a line of 64.
    t.x = 20000, t.y = 70000, t.size = 3200;  // 0.32 in: 32 px half at 100 px/in
    TackCanvasMapping mapping;
    mapping.pixelsPerInch = 100;
    mapping.deskHeightIn = 10;
    mapping.toCanvas = Identity;
    auto lines = TackMarkLines({t}, mapping);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].dashed);
    EXPECT_EQ(lines[0].x0, 200 - 32);
    EXPECT_EQ(lines[0].y0, 300);
    EXPECT_EQ(lines[1].y1, 300 + 32);
    // Half the cross is 31.5 pixels, so the whole is just under the 64 from which lines are
    // dashed.
    t.size = 3150;  // 63 px
    EXPECT_FALSE(TackMarkLines({t}, mapping)[0].dashed);
    // A pin: a dashed line to the desk top and a fifth-size cross there.
    t.kind = MarkerKind::kRegistrationPin;
    // 0.5 in is 50 pixels for half the cross; a fifth of that is 10, so the small cross is 20
    // pixels wide.
    t.size = 5000;
    lines = TackMarkLines({t}, mapping);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].dashed);
    EXPECT_EQ(lines[0].y1, 0);
    EXPECT_EQ(lines[1].x1 - lines[1].x0, 20);
    t.visible = 0;
    EXPECT_TRUE(TackMarkLines({t}, mapping).empty());
}

TEST(MainCommands, CodesAndTexts) {
    // The misspelt word is part of the expected text. Speeds of 1000 and 4999.999 are shown as 0.0
    // with the vacuum off, and 12000 is shown as given with it on.
    EXPECT_EQ(FormatToolCalibrationText(1000), "Tool callibration: SKIPPED\nSpeed: 0.0 RPM\nVacuum: OFF");
    EXPECT_EQ(FormatToolCalibrationText(4999.999), "Tool callibration: SKIPPED\nSpeed: 0.0 RPM\nVacuum: OFF");
    EXPECT_EQ(FormatToolCalibrationText(12000), "Tool callibration: SKIPPED\nSpeed: 12000.0 RPM\nVacuum: ON");
    EXPECT_EQ(PickAndPlaceSideOfArgument(66), 1);
    EXPECT_EQ(PickAndPlaceSideOfArgument(84), 0);
    EXPECT_EQ(PickAndPlaceSideOfArgument(0x142), 1);  // the low byte only
    EXPECT_EQ(PickAndPlaceSideOfArgument(0), 0);
    int c = 0, r = 0;
    // The high 16 bits carry the columns and the low 16 bits the rows, so both fit in one command
    // argument.
    FiducialGridOfArgument((5 << 16) | 4, c, r);
    EXPECT_EQ(c, 5);
    EXPECT_EQ(r, 4);
}

TEST(MainCommands, ProcessSides) {
    // Starts at a value that is neither side, so a call that leaves it untouched cannot pass for
    // side 0.
    int side = -1;
    for (uint32_t code : {1u, 4u, 16u, 128u, 512u, 2048u, 8192u, 32768u, 524288u}) {
        EXPECT_TRUE(GetSelectedProcessKinds(code, side)) << code;
        EXPECT_EQ(side, 0) << code;
    }
    for (uint32_t code : {2u, 8u, 32u, 256u, 1024u, 4096u, 16384u, 65536u, 1048576u}) {
        EXPECT_TRUE(GetSelectedProcessKinds(code, side)) << code;
        EXPECT_EQ(side, 1) << code;
    }
    // Each accepted code is one single bit. Combined bits such as 3 (1 and 2) or 5 (1 and 4) are
    // refused, as are zero and bits that belong to no process.
    for (uint32_t code : {0u, 3u, 64u, 5u, 131072u, 0x80000000u}) EXPECT_FALSE(GetSelectedProcessKinds(code, side));
}

TEST(MainCommands, SortObjectTableByPosition) {
    // The rectangle is stored as left, top, right, bottom.
    auto item = [](int l, int t, int r, int b) {
        PositionSortItem i;
        i.hasRect = true;
        i.rect[0] = l, i.rect[1] = t, i.rect[2] = r, i.rect[3] = b;
        return i;
    };
    // Rows first (top to bottom), then left to right; no rectangle sorts
    // first by its position; equal places keep their old order.
    const std::vector<PositionSortItem> items = {item(500, 500, 600, 600), item(0, 500, 100, 600),
                                                 item(0, 0, 100, 100), PositionSortItem{},
                                                 item(0, 0, 100, 100)};
    // The result lists old indexes: 3 has no rectangle, 2 and 4 share a place and keep their
    // order, then 1 comes before 0 because both are in the lower row and 1 is further left.
    EXPECT_EQ(SortByPosition(items, 1.0), (std::vector<uint32_t>{3, 2, 4, 1, 0}));
    // The row sits in the top 16 bits, the column in the next 16 and the old index in the low 32.
    // Comparing plain numbers therefore sorts by row, then column, and the index settles ties.
    EXPECT_EQ(PositionSortKey(items[2], 2, 1.0), (uint64_t{32769} << 48) | (uint64_t{32769} << 32) | 2);
}

TEST(MainCommands, PlacementNumberingTwiceNumbersNothing) {
    // Zero means not yet numbered. The first list gets one more than the highest number in use, 3
    // + 1 = 4, and its entries count from 1, while the second list already has its numbers and
    // stays as it is.
    int32_t idA = 0, idB = 3, i1 = 0, i2 = 0, i3 = 2;
    int listA = 0, listB = 0;
    // The entries hold pointers, so the numbers are written straight into the locals above and
    // checked there.
    std::vector<PlacementEntry> entries = {{&listA, &idA, &i1}, {&listA, &idA, &i2}, {&listB, &idB, &i3}};
    EXPECT_TRUE(NumberPlacementLists(entries));
    EXPECT_EQ(idA, 4);
    EXPECT_EQ(idB, 3);
    EXPECT_EQ(i1, 1);
    EXPECT_EQ(i2, 2);
    EXPECT_EQ(i3, 2);
    // The first call left no zero behind, so there is nothing to number, and false says so.
    EXPECT_FALSE(NumberPlacementLists(entries));
}

TEST(MeasureLabel, MillimetresAndInchesByteForByte) {
    const MeasureGeometry g = ComputeMeasureGeometry(2.0, 1.0, 1.0, 2.0);
    EXPECT_DOUBLE_EQ(g.dx, 1.0);
    EXPECT_DOUBLE_EQ(g.dy, 1.0);
    EXPECT_NEAR(g.angle, 45.0, 1e-12);
    // The length is the square root of 2 in, 1.41421, or 35.9210 mm. A hex escape takes in all hex
    // digits that follow it, so the character after each one matters: here it is a space, X or Y,
    // or the end of the text.
    EXPECT_EQ(FormatMeasureLabel(2, true, g, 2, 1),
              " \x01 35.9210mm\r\n\x01X 25.4000mm\r\n\x01Y 25.4000mm\r\n \x03 45.000\x02");
    EXPECT_EQ(FormatMeasureLabel(1, false, g, 2, 1),
              " \x01 1.41421\"\r\n\x01X 1.00000\"\r\n\x01Y 1.00000\"\r\n \x03 45.000\x02");
    // Kind 3 leaves out length and angle and shows the position instead, taken from the last two
    // arguments: 7.5 in is 190.5 mm in the next check.
    EXPECT_EQ(FormatMeasureLabel(3, false, g, 2, 7.5), " X 2.00000\"\r\n Y 7.50000\"\r\n\x01X 1.00000\"\r\n\x01Y 1.00000\"");
    EXPECT_EQ(FormatMeasureLabel(3, true, g, 2, 7.5),
              " X 50.8000mm\r\n Y 190.5000mm\r\n\x01X 25.4000mm\r\n\x01Y 25.4000mm");
    // Tiny deltas count as none, and so does the angle.
    const MeasureGeometry still = ComputeMeasureGeometry(1.0000005, 2.0, 1.0, 2.0000005);
    // Exact zeros are expected, not merely small values: with deltas of 0.0000005 left in, the
    // angle would be an arbitrary slant instead of 0.
    EXPECT_EQ(still.dx, 0);
    EXPECT_EQ(still.dy, 0);
    EXPECT_EQ(still.angle, 0);
    EXPECT_EQ(ComputeMeasureGeometry(-1, 2, 0, 2).angle, 180.0);
}

TEST(StatusTexts, DurationsWarningsAndRunTime) {
    // 3903 s is 3600 + 5 * 60 + 3. The path length is given in inches, and the flag after it
    // selects millimetres.
    EXPECT_EQ(FormatRunTimeInfo(3903.4, 10, false, 12, 3),
              "Run time: 1h05m03s (3903s)\nTool paths: 10.000\" (#12)\nTools: 3");
    // The seconds are rounded before they are split up: 59.5 becomes 60 and reads 1m00s, not
    // 0m60s. Leading units that are zero are left out, so no hours appear.
    EXPECT_EQ(FormatRunTimeInfo(59.5, 1, true, 1, 1), "Run time: 1m00s (60s)\nTool paths: 25.400 mm (#1)\nTools: 1");
    EXPECT_EQ(FormatRunTimeInfo(2 * 86400 + 3661, 0, false, 0, 0),
              "Run time: 2d01h01m01s (176461s)\nTool paths: 0.000\" (#0)\nTools: 0");
    EXPECT_EQ(FormatWarningsTip("two clearances", 2), "two clearances  total warnings: 2");
    EXPECT_EQ(FormatTitlePanel("Mivra", "VRKE", "1.2.3.VRKE"), " Mivra VRKEv1.2.3.VRKE");
}

TEST(FiducialGrid, NearestSmallHoleWithinHalfACell) {
    std::vector<FiducialHit> hits;
    // The row is the outer loop, so a hole's index is 3 * y + x: the corners are 0, 2, 6 and 8,
    // and the centre is 4. The two extra holes follow as 9 and 10.
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x <= 2; ++x) hits.push_back({x * 1.0, y * 1.0, 0.04});
    hits.push_back({1.05, 1.02, 0.04});  // beside the centre hole: not nearer the probe
    hits.push_back({0.02, 0.01, 0.125});  // too big to be a fiducial
    EXPECT_EQ(SelectFiducialGridPoints(hits, 2, 2).size(), 4u);  // the corners
    const std::vector<int> grid = SelectFiducialGridPoints(hits, 4, 4);
    // The eight border holes, and inside the one nearest the inner probe
    // (1.5, 1.5) within half a cell: the extra hole, not the centre.
    EXPECT_EQ(grid.size(), 9u);
    // Together with the size of 9, finding these eight and number 9 shows that the centre hole is
    // absent and that no hole is listed twice.
    for (int border : {0, 1, 2, 3, 5, 6, 7, 8})
        EXPECT_NE(std::find(grid.begin(), grid.end(), border), grid.end()) << border;
    EXPECT_NE(std::find(grid.begin(), grid.end(), 9), grid.end());
    EXPECT_EQ(std::find(grid.begin(), grid.end(), 10), grid.end()) << "too big";
    // Only big holes: nothing.
    EXPECT_TRUE(SelectFiducialGridPoints({{0, 0, 0.1}, {1, 1, 0.09}}, 3, 3).empty());
}

}  // namespace
