// The Excellon writers, byte for byte: the line writer in each form its
// callers use, the drill layer's own save and the layer set's drill member
// with its drill drawing, in the C locale and again under a comma-decimal
// locale.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/writers/DrillHits.h"
#include "app/writers/ExcellonWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

// A hole of the hole list: file coordinates, Y kept negated.
DrillHole ExcellonHole(double diameter, double x, double y) {
    // Zeroing leaves Slot at 0, and the end point repeats the start. A y of 0.5 is stored as -0.5
    // and is written as Y0.50000 again unless kExcellonKeepY is set.
    DrillHole hole{};
    hole.Diameter = diameter;
    hole.X = hole.EndX = x;
    hole.Y = hole.EndY = -y;
    return hole;
}

DrillHole ExcellonSlot(double diameter, double x, double y, double endX, double endY) {
    // The start point is already negated by ExcellonHole, so only the end point and the slot mark
    // are set here.
    DrillHole hole = ExcellonHole(diameter, x, y);
    hole.EndX = endX;
    hole.EndY = -endY;
    hole.Slot = 1;
    return hole;
}

// A drill hit of a layer set: machine inches, Y up.
DrillHole Hit(double diameter, double x, double y) {
    // ExcellonHole negates Y, so the minus sign here cancels that: a y of 0.5 is passed as -0.5
    // and stored as 0.5.
    DrillHole hit = ExcellonHole(diameter, x, -y);
    return hit;
}

// A drill tool list whose entries assign a bit (diameter, type) to hole sizes.
struct Assignment {
    double hole;
    double bit;
    int32_t type;
};

// Entries are put under the key of the hole diameter, not of the bit, because the writers start
// from a hole and look for its tool. Two hole sizes may therefore name the same bit.
std::unique_ptr<Tarray> ToolList(const std::vector<Assignment>& assignments) {
    auto list = std::make_unique<Tarray>(kDrillToolEntrySize, 1, 50);
    std::vector<unsigned char> bytes(kDrillToolEntrySize);
    for (const Assignment& a : assignments) {
        DrillToolEntry entry{};
        entry.HoleDiameter = a.hole;
        entry.Tool.Diameter = a.bit;
        entry.Tool.Type = a.type;
        // The list holds entries in a byte form of kDrillToolEntrySize, so the struct is converted
        // before it is put.
        StoreDrillToolEntry(entry, bytes.data());
        list->Put(bytes.data(), static_cast<uint64_t>(DrillToolKey(a.hole)));
    }
    return list;
}

// One millimetre in inches, about 0.03937, which lies between the hole sizes 0.020 and 0.040 used
// below.
constexpr double kOneMillimetreBit = 1.0 / 25.4;

// Input and expected text of one save. An empty assigned list is passed on as a null tool list,
// and a null title leaves out the comment lines at the top.
struct SaveCase {
    const char* name;
    std::vector<DrillHole> holes;
    const char* title;
    int flags;
    GerberExportPlacement frame;
    std::vector<Assignment> assigned;
    const char* expected;
};

// The table is built on the first call, and its order matters because a later test takes the case
// at index 3. In the first case 0.0394 and 0.03941 share key 394, and the diameter met last,
// 0.03941, names the tool. In the third case two hole sizes on one bit stay two tools, and the
// origin and scale appear only in the comment lines: the hole at x 2 is still written as X2.00000.
const std::vector<SaveCase>& SaveCases() {
    static const std::vector<SaveCase> cases = {
        {"Key394SharesOneToolWithTheDiameterMetLast",
         {ExcellonHole(0.0394, 1, 0.5), ExcellonHole(0.03941, 2, 1)},
         nullptr,
         0,
         {},
         {},
         "M48\r\nM72\r\nT01C0.03941\r\n%\r\nT01\r\nX1.00000Y0.50000\r\nX2.00000Y1.00000\r\nM30\r\n"},
        {"UnassignedToolsAscendByHoleDiameter",
         {ExcellonHole(0.05, 0, 0), ExcellonHole(0.02, 1, 0), ExcellonHole(0.035, 2, 0), ExcellonHole(0.05, 3, 0)},
         nullptr,
         0,
         {},
         {},
         "M48\r\nM72\r\nT01C0.02000\r\nT02C0.03500\r\nT03C0.05000\r\n%\r\n"
         "T01\r\nX1.00000Y0.00000\r\nT02\r\nX2.00000Y0.00000\r\nT03\r\nX0.00000Y0.00000\r\nX3.00000Y0.00000\r\n"
         "M30\r\n"},
        {"TwoSizesOnOneDrillStayTwoToolsAfterTheSmallerBit",
         {ExcellonHole(0.031, 0, 0), ExcellonHole(0.030, 1, 0), ExcellonHole(0.020, 2, 0)},
         "Drill",
         0,
         {0.5, -0.25, 150, 100},
         {{0.030, kOneMillimetreBit, 0x20000}, {0.031, kOneMillimetreBit, 0x20000}},
         "; Mivra v4.2.1.0.VRKE 'Drill'\r\n; Origin: (0.50000,-0.25000) \r\n; Scale: (150.0000:100.0000) \r\n"
         "; INCH 2.5 LZ ABS \r\nM48\r\nM72\r\nT01C0.02000\r\nT02C0.03000\r\nT03C0.03100\r\n%\r\n"
         "T01\r\nX2.00000Y0.00000\r\nT02\r\nX1.00000Y0.00000\r\nT03\r\nX0.00000Y0.00000\r\nM30\r\n"},
        {"SlotOnOneLineYNegatedByDefault",
         {ExcellonSlot(0.0625, 1, 2, 3, 2.5), ExcellonHole(0.0625, -1, -2)},
         nullptr,
         0,
         {},
         {},
         "M48\r\nM72\r\nT01C0.06250\r\n%\r\nT01\r\nX1.00000Y2.00000G85X3.00000Y2.50000\r\nX-1.00000Y-2.00000\r\n"
         "M30\r\n"},
        {"Bit1KeepsTheStoredY",
         {ExcellonSlot(0.0625, 1, 2, 3, 2.5)},
         nullptr,
         kExcellonKeepY,
         {},
         {},
         "M48\r\nM72\r\nT01C0.06250\r\n%\r\nT01\r\nX1.00000Y-2.00000G85X3.00000Y-2.50000\r\nM30\r\n"},
        {"Bit0MirrorsX",
         {ExcellonSlot(0.0625, 1, 2, 3, 2.5)},
         nullptr,
         kExcellonMirrorX | kExcellonKeepY,
         {},
         {},
         "M48\r\nM72\r\nT01C0.06250\r\n%\r\nT01\r\nX-1.00000Y-2.00000G85X-3.00000Y-2.50000\r\nM30\r\n"},
    };
    return cases;
}

// The local list owns the entries and lives until the text is returned, so the raw pointer stays
// valid during the call.
std::string SaveText(const SaveCase& c) {
    const auto list = ToolList(c.assigned);
    return ExcellonFileText(c.holes, c.title, c.flags, c.frame, c.assigned.empty() ? nullptr : list.get()).text;
}

// Input of one layer-set member with its two expected texts. The flag transformation decides
// whether router tools get a section of their own.
struct MemberCase {
    const char* name;
    std::vector<DrillHole> hits;
    uint32_t code;
    const char* layerName;
    GerberExportPlacement frame;
    std::vector<Assignment> assigned;
    bool transformation;
    const char* excellon;
    const char* drawing;  // null: not compared
};

// Unlike the plain save, the frame here moves the coordinates. With origin (1, 1) and scales 150
// and 200 percent, the hit at (1.5, 1.25) becomes (0.5 * 1.5, 0.25 * 2) = (0.75, 0.5), written as
// X75000Y50000 with five decimals. The drill keeps its size of 0.02, while the drawing's aperture
// grows by the larger scale to 0.04. Zeros also differ: the slot's start is X00000 in the drill
// file and X0 in the drawing.
const std::vector<MemberCase>& MemberCases() {
    static const std::vector<MemberCase> cases = {
        {"Key315TakesAllThreeDiametersAndCode0WritesDecimals",
         {Hit(0.03149, 1, 0.5), Hit(0.03151, 2, -0.5), Hit(0.0315, 0.25, 0)},
         0,
         "Drill Top",
         {},
         {},
         false,
         "; Mivra v4.2.1.0.VRKE 'Drill Top'\r\n; Origin: (0.00000,0.00000) \r\n; Scale: (100.0000:100.0000) \r\n"
         "; INCH 2.5 \r\nM48\r\nM72\r\nINCH\r\nT01C0.03150\r\n%\r\n"
         "T01\r\nX1.00000Y0.50000\r\nX2.00000Y-0.50000\r\nX0.25000Y0.00000\r\nM30\r\n",
         nullptr},
        {"RouterToolIsListedButWritesNoSection",
         {Hit(0.125, 1, 1), Hit(0.04, 2, 2)},
         kExcellonInch24,
         nullptr,
         {},
         {{0.125, 0.125, 0x100000}},
         false,
         "M48\r\nM72\r\nINCH\r\nT01C0.04000\r\nT02C0.12500\r\n%\r\nT01\r\nX20000Y20000\r\nM30\r\n",
         nullptr},
        {"RouterToolIsWrittenInTransformationMode",
         {Hit(0.125, 1, 1), Hit(0.04, 2, 2)},
         kExcellonInch24,
         nullptr,
         {},
         {{0.125, 0.125, 0x100000}},
         true,
         "M48\r\nM72\r\nINCH\r\nT01C0.04000\r\nT02C0.12500\r\n%\r\nT01\r\nX20000Y20000\r\nT02\r\nX10000Y10000\r\n"
         "M30\r\n",
         nullptr},
        {"OriginAndScaleMoveHolesAndWidenDrawingApertures",
         {Hit(0.02, 1.5, 1.25), {0.04, 1, 2, 1.5, 2, 0, 1, 0, 0, 0}},
         kExcellonInch25,
         "Drill Bottom",
         {1, 1, 150, 200},
         {},
         false,
         "; Mivra v4.2.1.0.VRKE 'Drill Bottom'\r\n; Origin: (1.00000,1.00000) \r\n; Scale: (150.0000:200.0000) \r\n"
         "; INCH 2.5 TZ\r\nM48\r\nM72\r\nINCH\r\nT01C0.02000\r\nT02C0.04000\r\n%\r\n"
         "T01\r\nX75000Y50000\r\nT02\r\nX00000Y200000G85X75000Y200000\r\nM30\r\n",
         "G04 Mivra v4.2.1.0.VRKE 'Drill Bottom' *\r\nG04 Origin: (1.00000,1.00000) *\r\n"
         "G04 Scale: (150.0000:200.0000) *\r\n"
         "%FSLAX25Y25*%\r\n%MOIN*%\r\n%IPPOS*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n"
         "%ADD10C,0.04000*%\r\n%ADD11C,0.08000*%\r\n%LPD*%\r\n"
         "G54D10*\r\nX75000Y50000D03*\r\nX75000Y50000D01*\r\n"
         "G54D11*\r\nX0Y200000D02*\r\nX75000Y200000D01*\r\nM02*\r\n"},
    };
    return cases;
}

DrillLayerTexts MemberTexts(const MemberCase& c) {
    const auto list = ToolList(c.assigned);
    return DrillLayerFiles(c.hits, c.assigned.empty() ? nullptr : list.get(), c.code, c.layerName, c.frame,
                           c.transformation);
}

// One hit at (1.23456, -0.5) of 0.04 inch in each format code.
struct CodeCase {
    // A format code with the parts of the text that depend on it; CodeExpected supplies the rest.
    uint32_t code;
    const char* formatLine;
    const char* tool;
    const char* hole;
};

// At three decimals 1.23456 inch is 1234.56, rounded to 1235 and padded to five places. The minus
// sign takes one of those places, so -500 becomes -0500. The metric codes convert first: 1.23456 *
// 25.4 is 31.3578 mm, which gives 03136 at two decimals and 1254 steps of 0.025 mm. The last code
// matches no format and gets decimal numbers, as code 0 does.
const CodeCase kCodeCases[] = {
    {kExcellonInch23, "; INCH 2.3 TZ\r\nM48\r\nM72\r\nINCH\r\n", "T01C0.04000", "X01235Y-0500"},
    {kExcellonInch24, "; INCH 2.4 TZ\r\nM48\r\nM72\r\nINCH\r\n", "T01C0.04000", "X12346Y-5000"},
    {kExcellonInch25, "; INCH 2.5 TZ\r\nM48\r\nM72\r\nINCH\r\n", "T01C0.04000", "X123456Y-50000"},
    {kExcellonInch26, "; INCH 2.6 TZ\r\nM48\r\nM72\r\nINCH\r\n", "T01C0.04000", "X1234560Y-500000"},
    {kExcellonInch27, "; INCH 2.7 TZ\r\nM48\r\nM72\r\nINCH\r\n", "T01C0.04000", "X12345600Y-5000000"},
    {kExcellonMetric32, "; METRIC 3.2 TZ\r\nM48\r\nM72\r\nMETRIC\r\n", "T01C1.01600", "X03136Y-1270"},
    {kExcellonMetric33, "; METRIC 3.3 TZ\r\nM48\r\nM72\r\nMETRIC\r\n", "T01C1.01600", "X31358Y-12700"},
    {kExcellonMetric34, "; METRIC 3.4 TZ\r\nM48\r\nM72\r\nMETRIC\r\n", "T01C1.01600", "X313578Y-127000"},
    {kExcellonMetric25um, "; METRIC 0.025mm TZ\r\nM48\r\nM72\r\nMETRIC\r\n", "T01C1.01600", "X01254Y-0508"},
    {0x12345, "; INCH 2.5 \r\nM48\r\nM72\r\nINCH\r\n", "T01C0.04000", "X1.23456Y-0.50000"},
};

std::string CodeText(const CodeCase& c) {
    return DrillLayerFiles({Hit(0.04, 1.23456, -0.5)}, nullptr, c.code, "L", {}, false).excellon;
}

// The frame is the default one, so origin and scale are fixed text here.
std::string CodeExpected(const CodeCase& c) {
    return std::string(
               "; Mivra v4.2.1.0.VRKE 'L'\r\n; Origin: (0.00000,0.00000) \r\n; Scale: (100.0000:100.0000) \r\n") +
           c.formatLine + c.tool + "\r\n%\r\nT01\r\n" + c.hole + "\r\nM30\r\n";
}

// Both locale tests run this same comparison, so a case added to a table is checked under the
// comma locale too. The case name or the code in hex tells which row failed.
void ExpectEveryTable() {
    for (const SaveCase& c : SaveCases()) EXPECT_EQ(SaveText(c), c.expected) << c.name;
    for (const MemberCase& c : MemberCases()) {
        const DrillLayerTexts texts = MemberTexts(c);
        EXPECT_EQ(texts.excellon, c.excellon) << c.name;
        if (c.drawing) {
            EXPECT_EQ(texts.drawing, c.drawing) << c.name;
        }
    }
    for (const CodeCase& c : kCodeCases) EXPECT_EQ(CodeText(c), CodeExpected(c)) << std::hex << c.code;
}

TEST(ExcellonWriter, WritesEveryTableCaseByteForByte) {
    ExpectEveryTable();
}

TEST(ExcellonWriter, WritesTheSameBytesUnderACommaLocale) {
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // into a string before the locale changes.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // A setlocale call that fails changes nothing, so the skip needs no restoring.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    // Shows that the locale really prints a comma. Without this check the comparison could pass
    // without having tested anything.
    char decimal[8];
    std::snprintf(decimal, sizeof decimal, "%.1f", 1.5);
    EXPECT_STREQ(decimal, "1,5");
    ExpectEveryTable();
    // The locale belongs to the whole process, so later tests would otherwise run under it. The
    // checks above are EXPECT, which do not return early, so this line is reached even after a
    // mismatch.
    std::setlocale(LC_ALL, saved.c_str());
}

// The line writer every Excellon text goes through: the same calls in each
// form a caller uses.
TEST(ExcellonWriter, LinesTakeTheirCallersForm) {
    // The two flags pad the tool number, the first where the tool is defined and the second where
    // it is selected: T1C0.0315 against T01. The number after them gives the decimals of the
    // diameter. In the inner braces a first value above 0 gives decimals, while 0 means integers
    // with a scale, a width and a sign flag: 1.5 * 10000 in width 7 with a sign is +015000.
    const struct {
        const char* name;
        ExcellonTextForm form;
        const char* expected;
    } cases[] = {
        {"padded, decimals",
         {"\r\n", true, true, 6, {6}},
         "M48\r\nINCH\r\nT01C0.031500\r\nT12C0.125000\r\n%\r\nT01\r\nX1.500000Y-0.250000\r\n"
         "X-0.000000Y2.000000G85X3.000000Y2.000000\r\nT12\r\nM30\r\n"},
        {"plain numbers, defined where selected padded",
         {"\r\n", false, true, 4, {5}},
         "M48\r\nINCH\r\nT1C0.0315\r\nT12C0.1250\r\n%\r\nT01\r\nX1.50000Y-0.25000\r\n"
         "X-0.00000Y2.00000G85X3.00000Y2.00000\r\nT12\r\nM30\r\n"},
        {"integers with a sign, line feeds",
         {"\n", true, false, 5, {0, 10000, 7, true}},
         "M48\nINCH\nT01C0.03150\nT12C0.12500\n%\nT1\nX+015000Y-002500\n"
         "X+000000Y+020000G85X+030000Y+020000\nT12\nM30\n"},
        {"zero-padded integers",
         {"\r\n", true, true, 5, {0, 1000, 5, false}},
         "M48\r\nINCH\r\nT01C0.03150\r\nT12C0.12500\r\n%\r\nT01\r\nX01500Y-0250\r\n"
         "X00000Y02000G85X03000Y02000\r\nT12\r\nM30\r\n"},
    };
    for (const auto& c : cases) {
        std::string text;
        ExcellonLines lines(text, c.form);
        // The calls follow the order of the file: header, tool definitions, end of header, then a
        // tool selection before its holes.
        lines.Header({"INCH"});
        lines.DefineTool(1, 0.0315);
        lines.DefineTool(12, 0.125);
        lines.EndHeader();
        lines.SelectTool(1);
        EXPECT_TRUE(lines.Hole(1.5, -0.25)) << c.name;
        // Negative zero keeps its sign in decimals, as -0.000000, but loses it as an integer, as
        // +000000 or 00000.
        EXPECT_TRUE(lines.Slot(-0.0, 2, 3, 2)) << c.name;
        lines.SelectTool(12);
        lines.End();
        EXPECT_EQ(text, c.expected) << c.name;
    }
    // What a reader could not take is told: no number, or an integer past 32 bits.
    std::string text;
    ExcellonLines decimals(text, {});
    EXPECT_FALSE(decimals.Hole(std::nan(""), 0));
    // Only the last coordinate is infinite, so this shows that the end point of a slot is checked
    // as well.
    EXPECT_FALSE(decimals.Slot(0, 0, 0, HUGE_VAL));
    ExcellonLines integers(text, {"\r\n", true, true, 5, {0, 100000, 7, false}});
    // Scaled by 100000 these are 2147483647 and -2147483648, the two ends of the 32-bit range, and
    // both are accepted. The next lines go one step past each end.
    EXPECT_TRUE(integers.Hole(21474.83647, -21474.83648));
    EXPECT_FALSE(integers.Hole(21474.83648, 0));
    EXPECT_FALSE(integers.Slot(0, 0, 0, -21474.83649));
}

TEST(ExcellonWriter, NamesAToolByItsHoleDiameter) {
    // Both diameters share key 315, so one tool remains. The list is not const because the call
    // writes the tool's diameter back into the holes. The tool's name rounds 0.03151 to three
    // decimals, 0.032.
    std::vector<DrillHole> holes = {ExcellonHole(0.0315, 0, 0), ExcellonHole(0.03151, 1, 1)};
    const std::vector<DrillToolEntry> tools = DrillToolsOfHoles(holes, nullptr);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_STREQ(tools[0].Name, "drill d=0.032");
    EXPECT_EQ(tools[0].Tool.Type, 0x20000);
    EXPECT_EQ(tools[0].Tool.Diameter, 0.03151);
    EXPECT_EQ(holes[0].Diameter, 0.03151);  // every hole takes its tool's diameter
}

TEST(ExcellonWriter, SavesTheDrillDataWholeAndNothingWithoutHoles) {
    mivra::test::TestEnvironment env;
    const std::string path = (env.root() / "out.drl").string();
    TDrill empty;
    TDrill drill;
    ASSERT_NE(drill.Holes(), nullptr);
    // The export below passes no title, no flags and no tool list, so the case at this index must
    // have none of them either.
    const SaveCase& slot = SaveCases()[3];
    for (size_t i = 0; i < slot.holes.size(); ++i) drill.Holes()->Put(&slot.holes[i], i + 1);
    ASSERT_TRUE(ExportExcellonFile(drill, path.c_str(), nullptr, 0));
    EXPECT_EQ(mivra::test::ReadFileBytes(path), slot.expected);
    // Removed so that the check below proves the export without holes made no file.
    std::filesystem::remove(path);
    EXPECT_FALSE(ExportExcellonFile(empty, path.c_str(), "x", 0));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(DrillLayerFiles({}, nullptr, kExcellonInch24, "x", {}, false).excellon.empty());
    // Only a router tool: listed, nothing to drill, no file.
    const auto routers = ToolList({{0.1, 0.1, 0x100000}});
    // The two texts are decided apart: the drill text is empty because no section is left to
    // write, but the drawing still shows the hit.
    const DrillLayerTexts routed = DrillLayerFiles({Hit(0.1, 0, 0)}, routers.get(), kExcellonInch24, "x", {}, false);
    EXPECT_TRUE(routed.excellon.empty());
    EXPECT_FALSE(routed.drawing.empty());
    // A coordinate beyond the format's 32-bit numbers writes nothing.
    EXPECT_TRUE(DrillLayerFiles({Hit(0.1, 300, 0)}, nullptr, kExcellonInch27, "x", {}, false).excellon.empty());
    // The parent folder does not exist, so the file cannot be opened and the export reports
    // failure.
    EXPECT_FALSE(ExportExcellonFile(drill, (env.root() / "missing" / "out.drl").string().c_str(), nullptr, 0));
}

// The extension is replaced whatever its case, and a final B is carried over, so DRLB gives GM9B.
// Only a dot in the last path part counts: the one in the folder b.c is left alone and board just
// gets .GM9 added.
TEST(ExcellonWriter, DrillDrawingSitsBesideTheDrillFile) {
    EXPECT_EQ(DrillDrawingPath("/a/b/board.DRL"), "/a/b/board.GM9");
    EXPECT_EQ(DrillDrawingPath("/a/b.c/board"), "/a/b.c/board.GM9");
    EXPECT_EQ(DrillDrawingPath("/a/b/board.DRLB"), "/a/b/board.GM9B");
    EXPECT_EQ(DrillDrawingPath("/a/b/board.drlb"), "/a/b/board.GM9B");
}

}  // namespace
