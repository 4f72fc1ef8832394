/*
 * Checks how drill texts become tools and holes in a TDrill, in strict and lenient reads. A
 * typical test passes a text to the fixture's Read, which writes it to a file, builds a reader
 * over it and reads it; Tools and Holes then copy the results out as plain values. The number
 * format comes from the global ExcellonDefaults() unless the header or a tool report overrides it,
 * so a test changes those defaults before it reads. The fixture resets them before and after each
 * test. Positions and diameters are compared in inches, with Y negated against the file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>

#include "app/core/EConvertError.h"
#include "app/core/IniSettings.h"
#include "app/core/LayerMirror.h"
#include "app/importers/ExcellonText.h"
#include "tests/importers/ExcellonTestSupport.h"

using namespace excellon_test;

namespace {

// Inches in one millimetre, 1 / 25.4. The reader stores inches whatever unit the file uses, so
// metric expectations are multiplied by this: 0.8 mm becomes about 0.0315.
constexpr double kMm = 0.03937007874015748;

// Wraps body lines in a header with one 0.032 tool, already selected, and an end line. The header
// names no unit or digits, so ExcellonDefaults() decides how the numbers read. The lines must end
// in a newline, or M30 would run on from the last of them.
std::string Body(const std::string& lines) {
    return "M48\nT01C0.0320\n%\nT01\n" + lines + "M30\n";
}

}  // namespace

TEST_F(ExcellonTest, HeaderToolAndHoleUnderTheDefaults) {
    bool ok = false;
    auto drill = Read("M48\nT01C0.0320\n%\nT01\nX012345Y006789\nM30\n", false, 0, &ok);
    ASSERT_TRUE(ok);
    const auto tools = Tools(*drill);
    ASSERT_EQ(tools.size(), 1u);
    EXPECT_DOUBLE_EQ(tools[0].HoleDiameter, 0.032);
    EXPECT_EQ(tools[0].ToolIndex, 1);
    EXPECT_STREQ(tools[0].Name, "T01C0.0320");
    // Tools are keyed one above their index, so T01 sits under key 2.
    EXPECT_EQ(drill->Tools()->KeyAt(0), 2u);
    const auto holes = Holes(*drill);
    ASSERT_EQ(holes.size(), 1u);
    // The defaults are 2.4 digits in inches: "012345" splits into 01 and 2345, giving 1.2345.
    EXPECT_DOUBLE_EQ(holes[0].X, 1.2345);
    EXPECT_DOUBLE_EQ(holes[0].Y, -0.6789);
    EXPECT_EQ(holes[0].Slot, 0);
    EXPECT_DOUBLE_EQ(holes[0].Diameter, 0.032);
    EXPECT_EQ(holes[0].ToolIndex, 1);
    EXPECT_DOUBLE_EQ(drill->CentreMinY, 0.6789);  // extents keep the file's sign
    // MaxX reaches to the rim of the hole, the centre plus the radius of 0.032 / 2, while the
    // Centre extents stop at the hole's centre.
    EXPECT_DOUBLE_EQ(drill->MaxX, 1.2345 + 0.016);
    // Counts the digits as written, leading zero included: "012345" has six.
    EXPECT_EQ(drill->LongestIntegerPart, 6);
}

// With 'L' the digits are aligned at the right end of the field, so "1" in 2.4 is 0.0001; with 'T'
// or 0 they are aligned at the left, so "1" is 10.0. A written decimal point overrides both. A
// seventh digit in a six-digit field makes the number 0 under 'L', whereas 'T' drops it and reads
// 12.3456.
TEST_F(ExcellonTest, CoordinateFieldsFollowFormatAndZeroMode) {
    struct Case {
        int zeros, integer, decimal;
        const char* text;
        double x;
    } cases[] = {
        {'L', 2, 4, "X1", 0.0001},     {'T', 2, 4, "X1", 10.0},        {0, 2, 4, "X1", 10.0},
        {'L', 2, 4, "X12345", 1.2345}, {'T', 2, 4, "X12345", 12.345},  {'L', 2, 4, "X1.5", 1.5},
        {'T', 3, 3, "X-1.5", -1.5},    {'L', 2, 4, "X-000100", -0.01}, {'L', 3, 3, "X+1000", 1.0},
        {'T', 2, 4, "X0123", 1.23},    {'L', 2, 4, "X1234567", 0.0},   {'T', 2, 4, "X1234567", 12.3456},
    };
    for (const Case& c : cases) {
        // Must come before Read, because the text from Body says nothing about the format. The
        // last member chooses inches.
        ExcellonDefaults() = ExcellonFormat{c.zeros, c.integer, c.decimal, 1, 1};
        bool ok = false;
        auto drill = Read(Body(std::string(c.text) + "Y0\n"), false, 0, &ok);
        ASSERT_TRUE(ok) << c.text;
        const auto holes = Holes(*drill);
        ASSERT_EQ(holes.size(), 1u) << c.text;
        EXPECT_NEAR(holes[0].X, c.x, 1e-12) << c.text << " zeros " << c.zeros;
    }
}

TEST_F(ExcellonTest, TooLongNumberStopsTheStrictLineAndZeroesTheLenientOne) {
    // 2.4 with 'L': the seventh digit is too long.
    auto strict = Read(Body("X1234567Y5\n"));
    // The strict read still adds a hole for the broken line, with the values it has so far, which
    // are zeros here.
    ASSERT_EQ(Holes(*strict).size(), 1u);
    EXPECT_EQ(Holes(*strict)[0].Y, 0.0);  // the rest of the line is not read
    auto lenient = Read(Body("X1234567Y5\n"), true);
    ASSERT_EQ(Holes(*lenient).size(), 1u);
    EXPECT_EQ(Holes(*lenient)[0].X, 0.0);
    // The lenient read carries on after the bad X: "5" in 2.4 with 'L' is 0.0005, negated for
    // storage.
    EXPECT_DOUBLE_EQ(Holes(*lenient)[0].Y, -0.0005);
}

// The header word and the stored mode are opposites: TZ gives 'L' and LZ gives 'T'. A unit line
// without either leaves the default 'L', and a later unit line wins, so METRIC followed by M72
// ends in inches.
TEST_F(ExcellonTest, HeaderUnitAndZeroLines) {
    struct Case {
        const char* header;
        int zeros, inches;
    } cases[] = {
        {"METRIC,TZ", 'L', 0}, {"METRIC,LZ", 'T', 0}, {"INCH,LZ", 'T', 1}, {"INCH,TZ", 'L', 1},
        {"INCH", 'L', 1},      {"M71", 'L', 0},       {"G71", 'L', 0},     {"METRIC\nM72", 'L', 1},
    };
    for (const Case& c : cases) {
        bool ok = false;
        auto drill = Read(std::string("M48\n") + c.header + "\nT1C0.8\n%\nT1\nX1Y1\nM30\n", false, 0, &ok);
        ASSERT_TRUE(ok) << c.header;
        EXPECT_EQ(drill->ZeroMode, c.zeros) << c.header;
        EXPECT_EQ(drill->Inches, c.inches) << c.header;
        // The tool's C value follows the header's unit too, so the same 0.8 is stored unchanged
        // for inches and scaled for millimetres.
        EXPECT_NEAR(Tools(*drill)[0].HoleDiameter, c.inches ? 0.8 : 0.8 * kMm, 1e-12) << c.header;
    }
}

TEST_F(ExcellonTest, HeaderZeroPatternsSetTheDigits) {
    // Under the defaults (2.4, 'L', inches) unless the unit line names its
    // digits ("000.000": three integer and three decimal digits).
    struct Case {
        const char* header;
        const char* x;
        double inches;
        bool fromHeader;
    } cases[] = {
        {"METRIC,LZ,000.000", "X012345", 12.345 * kMm, true},  // EasyEDA's header
        {"METRIC,TZ,000.000", "X12345", 12.345 * kMm, true},
        {"INCH,TZ,00.0000", "X12345", 1.2345, true},
        {"METRIC,000.00", "X12345", 123.45 * kMm, true},
        {"METRIC,LZ", "X012345", 1.2345 * kMm, false},
        {"METRIC,LZ,0.0.0", "X012345", 1.2345 * kMm, false},
        {"INCH,LZ,00.00000000000", "X012345", 1.2345, false},  // more decimal digits than a field holds
    };
    for (const Case& c : cases) {
        bool ok = false;
        auto drill = Read(std::string("M48\n") + c.header + "\nT1C0.8\n%\nT1\n" + c.x + "Y0\nM30\n", false, 0, &ok);
        ASSERT_TRUE(ok) << c.header;
        ASSERT_EQ(Holes(*drill).size(), 1u) << c.header;
        EXPECT_NEAR(Holes(*drill)[0].X, c.inches, 1e-12) << c.header;
        // A malformed or too wide pattern is ignored as a whole: the default digits stay in force
        // and the flag stays false, though the line's unit and zero mode still apply.
        EXPECT_EQ(drill->DigitsFromHeader, c.fromHeader) << c.header;
    }
}

TEST_F(ExcellonTest, AFurtherHeaderBlockAddsItsToolsAndTheBodyGoesOn) {
    // The shape of a public test suite's file: a second M48 block, closed by
    // its own '%', between the first header and the holes.
    bool ok = false;
    auto drill = Read("M48\nINCH\nT1C0.02\n%\nG90\nM72\nM48\nT2C0.04\n%\nT1\nX010000Y010000\nT2\nX020000Y020000\nM30\n",
                      false, 0, &ok);
    ASSERT_TRUE(ok);
    const auto holes = Holes(*drill);
    ASSERT_EQ(holes.size(), 2u);
    EXPECT_DOUBLE_EQ(holes[0].X, 1.0);
    // T1 comes from the first header and T2 from the second, so both diameters being right shows
    // that the second block added to the tool list without clearing it.
    EXPECT_DOUBLE_EQ(holes[0].Diameter, 0.02);
    EXPECT_DOUBLE_EQ(holes[1].Y, -2.0);
    EXPECT_DOUBLE_EQ(holes[1].Diameter, 0.04);
}

TEST_F(ExcellonTest, RoutModeCutsAreSlots) {
    // KiCad's routed oblong hole, a plain hole after G05, then a path of two
    // cuts written without G words and an arc, which is not read.
    ExcellonDefaults() = ExcellonFormat{'L', 3, 3, 1, 0};
    bool ok = false;
    auto drill = Read(
        "M48\nMETRIC\nT3C0.900\n%\nG90\nG05\nT3\nG00X130000Y-105350\nM15\nG01X130000Y-106650\nM16\nG05\n"
        "X100000Y-100000\nG00X1000Y1000\nM15\nG01X2000\nY2000\nG03X3000Y3000A1000\nM17\nG05\nM30\n",
        false, 0, &ok);
    ASSERT_TRUE(ok);
    struct Expected {
        double x0, y0, x1, y1;  // mm, the file's sign
    } expected[] = {{130, -105.35, 130, -106.65}, {100, -100, 100, -100}, {1, 1, 2, 1}, {2, 1, 2, 2}};
    // G00 sets the start of a path, and each straight cut after M15 makes one slot that begins
    // where the last one ended. That is why the third and fourth entries share the point (2, 1).
    const auto holes = Holes(*drill);
    ASSERT_EQ(holes.size(), std::size(expected));
    for (size_t i = 0; i < holes.size(); ++i) {
        EXPECT_NEAR(holes[i].X, expected[i].x0 * kMm, 1e-12) << i;
        EXPECT_NEAR(-holes[i].Y, expected[i].y0 * kMm, 1e-12) << i;
        EXPECT_NEAR(holes[i].EndX, expected[i].x1 * kMm, 1e-12) << i;
        EXPECT_NEAR(-holes[i].EndY, expected[i].y1 * kMm, 1e-12) << i;
        // Only entry 1, drilled after G05 left rout mode, is a plain hole; its end equals its
        // start.
        EXPECT_EQ(holes[i].Slot, i == 1 ? 0 : 1) << i;
        EXPECT_NEAR(holes[i].Diameter, 0.9 * kMm, 1e-12) << i;
    }
    EXPECT_EQ(drill->RoutedSlots, 3);
    // The G03 arc adds no hole but is counted, and it does not fail the read.
    EXPECT_EQ(drill->UnreadRoutes, 1);
}

// A read succeeds only if it meets an end line: M30, M00 or a closing '%', alone or, for the M
// codes, after coordinates. Tool numbers out of range fail both kinds of read, while an undefined
// tool in the body fails only the strict one. A G00 move with M15 but no cut leaves no hole.
TEST_F(ExcellonTest, EndLinesDecideSuccess) {
    struct Case {
        const char* text;
        bool strict, lenient;
        size_t holes;
    } cases[] = {
        {"M48\nT1C0.8\n%\nT1\nX1Y1\nX2Y2\n", false, false, 2},  // no end line
        {"M48\nT1C0.8\n%\nT1\nX1Y1\nM00\n", true, true, 1},
        {"M48\nT1C0.8\n%\nT1\nX1Y1\n%\nX5Y5\n", true, true, 1},        // '%' ends the body
        {"M48\nT1C0.8\n%\nT1\nX1Y1\nX2Y2M30\nX3Y3\n", true, true, 2},  // coordinates then M30
        {"M48\nT1C0.8\n%\nT1\nX1Y1M00\n", true, true, 1},
        {"M48\nT1C0.8\n", false, false, 0},                             // the header never ends
        {"%\nT1C0.8\nX1Y1\nM30\n", true, true, 1},                      // first-line '%' ignored
        {"T1C0.8\nT1000\n%\nX1Y1\nM30\n", false, false, 0},             // header tool out of range
        {"M48\nT1C0.8\n%\nT-1\nX1Y1\nM30\n", false, false, 0},          // body tool out of range
        {"M48\nT1C0.8\n%\nT1\nX1Y1\nT5\nX2Y2\nM30\n", false, true, 2},  // undefined body tool
        {"M48\nT1C0.8\n%\nT0\nT1\nX1Y1\nG00X5Y5\nM15\nM30\n", true, true, 1},
    };
    for (const Case& c : cases) {
        bool strict = false, lenient = false;
        Read(c.text, false, 0, &strict);
        auto drill = Read(c.text, true, 0, &lenient);
        EXPECT_EQ(strict, c.strict) << c.text;
        EXPECT_EQ(lenient, c.lenient) << c.text;
        // Holes are counted on the lenient reader, and a failed read keeps what it had: the text
        // without an end line still yields two.
        EXPECT_EQ(Holes(*drill).size(), c.holes) << c.text;
    }
}

TEST_F(ExcellonTest, LenientBodyToolGetsPlaceholderDiameter) {
    auto inch = Read("M48\n%\nT5\nX1Y1\nM30\n", true);
    ASSERT_EQ(Tools(*inch).size(), 1u);
    EXPECT_DOUBLE_EQ(Tools(*inch)[0].HoleDiameter, 0.00006);
    auto metric = Read("M48\nMETRIC\n%\nT5C0\nX1Y1\nM30\n", true);
    EXPECT_DOUBLE_EQ(Tools(*metric)[0].HoleDiameter, 0.00006 * kMm);
    // A defined body tool needs its C in a strict read.
    bool ok = false;
    auto strict = Read("M48\n%\nT5C0.5\nX1Y1\nM30\n", false, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(Tools(*strict)[0].HoleDiameter, 0.5);
}

TEST_F(ExcellonTest, HeaderToolSkipsOtherParametersAndKeepsTheFirstDefinition) {
    auto drill = Read("M48\nT1F200S55C0.035\nT1C0.5\nT2C0.04F3\n%\nT2\nX1Y1\nM30\n");
    const auto tools = Tools(*drill);
    ASSERT_EQ(tools.size(), 2u);
    // F200 and S55 are passed over to reach C0.035, and the second T1 line does not change it.
    EXPECT_DOUBLE_EQ(tools[0].HoleDiameter, 0.035);
    EXPECT_DOUBLE_EQ(tools[1].HoleDiameter, 0.04);
    EXPECT_DOUBLE_EQ(Holes(*drill)[0].Diameter, 0.04);
}

TEST_F(ExcellonTest, RepeatAddsHolesFromTheLastPosition) {
    ExcellonDefaults().ZeroMode = 'T';
    auto drill = Read(Body("X1.0Y1.0\nR5X0.1\nR0X1\nR3\n"));
    const auto holes = Holes(*drill);
    // One drilled hole plus five from R5 make six. R0 has no count and R3 has no offset, so
    // neither adds any.
    ASSERT_EQ(holes.size(), 6u);
    for (int k = 1; k <= 5; ++k) {
        EXPECT_NEAR(holes[k].X, 1.0 + 0.1 * k, 1e-12);
        EXPECT_DOUBLE_EQ(holes[k].Y, -1.0);
    }
    // Hole keys count from 1, so the sixth hole has key 6.
    EXPECT_EQ(drill->Holes()->KeyAt(5), 6u);
}

TEST_F(ExcellonTest, RepeatsBeyondTheHoleLimitFailTheRead) {
    // The limit is static and outlives the reader, so it has to be put back at the end. The checks
    // in between are EXPECTs, which let the test run on to that line even when one fails.
    TDrill::SetHoleLimitForTesting(100);
    bool strict = true, lenient = true;
    // 1 + 50 + 49 holes fill the limit of 100 exactly and pass; the next text asks for 101, which
    // fails even a lenient read.
    auto drill = Read(Body("X1.0Y1.0\nR50X0.1\nR49Y0.1\n"), false, 0, &strict);
    EXPECT_TRUE(strict);
    EXPECT_EQ(Holes(*drill).size(), 100u);
    drill = Read(Body("X1.0Y1.0\nR50X0.1\nR50Y0.1\n"), true, 0, &lenient);
    EXPECT_FALSE(lenient);
    EXPECT_TRUE(drill->HoleLimitReached);
    TDrill::SetHoleLimitForTesting(TDrill::kMaxHoles);
}

TEST_F(ExcellonTest, SlotsRunFromTheG85Start) {
    auto drill = Read(Body("X1.0Y1.0G85X2.0Y1.0\nX1.0Y1.0G85X1.0Y1.0\nX3.0Y3.0G01X4.0\n"));
    const auto holes = Holes(*drill);
    ASSERT_EQ(holes.size(), 3u);
    EXPECT_EQ(holes[0].Slot, 1);
    EXPECT_DOUBLE_EQ(holes[0].X, 1.0);
    EXPECT_DOUBLE_EQ(holes[0].Y, -1.0);
    EXPECT_DOUBLE_EQ(holes[0].EndX, 2.0);
    EXPECT_DOUBLE_EQ(holes[0].EndY, -1.0);
    // A G85 whose end equals its start is stored as a plain hole, not as a slot of no length.
    EXPECT_EQ(holes[1].Slot, 0);
    EXPECT_EQ(holes[2].Slot, 0);  // other G codes are ignored
    // Outside rout mode the G01 is skipped and X4.0 overwrites X3.0, leaving one hole at (4, 3) in
    // the file's terms.
    EXPECT_DOUBLE_EQ(holes[2].X, 4.0);
}

// Under G91 an axis missing from a line keeps its value: the file positions are (1, 1), (1.5, 1)
// and (1.5, -1).
TEST_F(ExcellonTest, IncrementalCoordinatesAddUp) {
    ExcellonDefaults().ZeroMode = 'T';
    auto drill = Read("M48\nG91\nT1C0.8\n%\nT1\nX1.0Y1.0\nX0.5\nY-2.0\nM30\n");
    const auto holes = Holes(*drill);
    ASSERT_EQ(holes.size(), 3u);
    EXPECT_DOUBLE_EQ(holes[1].X, 1.5);
    EXPECT_DOUBLE_EQ(holes[2].Y, 1.0);  // file Y -1.0, negated
}

TEST_F(ExcellonTest, MirrorNegatesValuesAndExtentsFollow) {
    const std::string text = Body("X1.0Y2.0\nX3.0Y0.5\n");
    ExcellonDefaults().ZeroMode = 'T';
    auto plain = Read(text);
    // Both calls write the same file name, so the plain reader's path now holds this text. Its
    // second read further down relies on the two texts being equal.
    auto mirrored = Read(text, false, kMirrorNegateX | kMirrorNegateY);
    const auto a = Holes(*plain), b = Holes(*mirrored);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_DOUBLE_EQ(b[i].X, -a[i].X);
        EXPECT_DOUBLE_EQ(b[i].Y, -a[i].Y);
    }
    EXPECT_DOUBLE_EQ(mirrored->CentreMinX, -3.0);
    // The extents are taken after mirroring, in the file's sign: Y 2.0 and 0.5 become -2.0 and
    // -0.5, whose maximum is -0.5.
    EXPECT_DOUBLE_EQ(mirrored->CentreMaxY, -0.5);
    // Reading again with other flags keeps the tools and replaces the holes.
    ASSERT_TRUE(plain->ReadWithFlags(kMirrorNegateX));
    EXPECT_EQ(Holes(*plain).size(), 2u);
    EXPECT_DOUBLE_EQ(Holes(*plain)[0].X, -1.0);
    EXPECT_EQ(Tools(*plain).size(), 1u);
}

TEST_F(ExcellonTest, OverlongLineEndsTheFile) {
    bool ok = true;
    // A line of 16376 characters is one too many. Reading stops there, so M30 is never reached and
    // the read fails, but the hole before it stays.
    auto drill = Read("M48\nT1C0.8\n%\nT1\nX1Y1\n" + std::string(16376, '1') + "\nM30\n", false, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Holes(*drill).size(), 1u);
    // The semicolon and 16374 digits make 16375 characters, the longest line that fits.
    auto fits = Read("M48\nT1C0.8\n%\nT1\nX1Y1\n;" + std::string(16374, '1') + "\nM30\n", false, 0, &ok);
    EXPECT_TRUE(ok);
}

TEST_F(ExcellonTest, BlanksAndCarriageReturnsAreDropped) {
    bool ok = false;
    auto drill = Read("M48\r\nT 1 C 0.8\r\n%\r\nT1\r\nX 1 Y 1\r\nM 30\r\n", false, 0, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Holes(*drill).size(), 1u);
}

TEST_F(ExcellonTest, ToolReportSetsFormatAndToolsFirst) {
    const std::string report = Write("t.rep",
                                     "Drill report\nNC Drill Setup\n"
                                     "  Format:  3.3 / metric / leading / absolute\n"
                                     "T1  0.80mm\nT2 32th\nT02\t1.2\nT1000 1.0\nT3 0\n");
    // The header's T2C9.9 clashes with the report on purpose, while T4 is known only to the
    // header.
    TDrill drill(Write("t.drl", "M48\nT2C9.9\nT4C0.5\n%\nT2\nX1000Y1000\nT4\nX2000Y1000\nM30\n").c_str(), 0);
    drill.SetToolFilePath(report.c_str());
    ASSERT_TRUE(drill.Read());
    EXPECT_EQ(drill.Inches, 0);
    EXPECT_EQ(drill.ZeroMode, 'T');
    EXPECT_EQ(drill.IntegerDigitsX, 3);
    EXPECT_EQ(drill.DecimalDigitsY, 3);
    const auto tools = Tools(drill);
    // T1, T2 and T4 remain: T1000 is out of range and T3 has a zero diameter, so the report adds
    // neither.
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_NEAR(tools[0].HoleDiameter, 0.8 * kMm, 1e-12);
    EXPECT_NEAR(tools[1].HoleDiameter, 1.2 * kMm, 1e-12);  // the later line replaces; the header does not
    // The header's 0.5 is taken as millimetres because the report has already set the unit.
    EXPECT_NEAR(tools[2].HoleDiameter, 0.5 * kMm, 1e-12);
    EXPECT_NEAR(Holes(drill)[0].X, 100 * kMm, 1e-9);  // "1000" left-aligned in 3.3 is 100.0 mm
}

TEST_F(ExcellonTest, ToolReportInThousandths) {
    const std::string report = Write("t.rep", "NC Drill Setup\nFormat: 2.4 imperial\nT1 32th\nT2 12.5\nT3 0.04\n");
    TDrill drill(Write("t.drl", "M30\n").c_str(), 0);
    ASSERT_TRUE(drill.ReadToolFile(report.c_str()));
    const auto tools = Tools(drill);
    ASSERT_EQ(tools.size(), 3u);
    EXPECT_DOUBLE_EQ(tools[0].HoleDiameter, 0.032);
    // Without a suffix, 12.5 is taken as thousandths of an inch, while 0.04 on the next line is
    // small enough to be read as inches.
    EXPECT_DOUBLE_EQ(tools[1].HoleDiameter, 0.0125);
    EXPECT_DOUBLE_EQ(tools[2].HoleDiameter, 0.04);
    EXPECT_FALSE(drill.ReadToolFile(Write("none.rep", "T1 0.5\n").c_str()));  // no setup line
}

TEST_F(ExcellonTest, SettingsDigitCountsAreClamped) {
    IniWriteInt("ExcellonImport", "Ints", 40);
    IniWriteInt("ExcellonImport", "Decs", -3);
    // 84 is the character code of 'T'; the zero mode is stored as a number.
    IniWriteInt("ExcellonImport", "ZOF", 84);
    IniWriteInt("ExcellonImport", "Inches", 0);
    LoadExcellonImportSettings();
    EXPECT_EQ(ExcellonDefaults().IntegerDigits, 6);
    EXPECT_EQ(ExcellonDefaults().DecimalDigits, 0);
    EXPECT_EQ(ExcellonDefaults().ZeroMode, 'T');
    EXPECT_EQ(ExcellonDefaults().Inches, 0);
    // A wide field still reads inside the coordinate text.
    TDrill drill(Write("t.drl", "M48\n%\nT1C1\nX12345678901234567890Y1\nM30\n").c_str(), 0);
    // Set directly on the reader, these counts bypass the clamping that loaded settings go
    // through.
    drill.IntegerDigitsX = 1000;
    drill.DecimalDigitsX = 1000;
    EXPECT_TRUE(drill.ReadLenient());
    ExcellonDefaults() = ExcellonFormat{'L', 3, 3, 1, 1};
    SaveExcellonImportSettings();
    // Back to 2.4 first, so that the 3 expected below can only come from the saved settings.
    ExcellonDefaults() = ExcellonFormat{};
    LoadExcellonImportSettings();
    EXPECT_EQ(ExcellonDefaults().IntegerDigits, 3);
    EXPECT_EQ(ExcellonDefaults().ZeroMode, 'L');
}

TEST_F(ExcellonTest, InvalidPathThrowsAndMissingFileFails) {
    // The byte 0xFF cannot occur in UTF-8, so the constructor itself throws. A well-formed path to
    // a missing file is only noticed by Read, which returns false.
    EXPECT_THROW(TDrill("\xff.drl", 0), EConvertError);
    TDrill missing((env_.root() / "none.drl").string().c_str(), 0);
    EXPECT_FALSE(missing.Read());
}

// The longest valid number at the start counts and the rest is ignored, so "1.2.3" is 1.2; with no
// valid start, as in "+-1", the result is 0.
TEST(ExcellonText, NumbersAsStrtodReadsThem) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"1.5", 1.5}, {"-2", -2},  {"+3", 3},  {"+-1", 0},    {"", 0},
                 {".", 0},     {".5", 0.5}, {"1-2", 1}, {"1.2.3", 1.2}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ParseLeadingDouble(c.text), c.value) << c.text;
    EXPECT_EQ(TruncateToInt(2147483640.0), 2147483640);
    // Values too large for an int in either direction, and NaN, all give the same positive
    // 2147483640, so a caller cannot tell the sign of an overflow from the result.
    EXPECT_EQ(TruncateToInt(-3e9), 2147483640);
    EXPECT_EQ(TruncateToInt(NAN), 2147483640);
    EXPECT_EQ(TruncateToInt(-7.9), -7);
}
