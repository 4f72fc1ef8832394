// Drill layers to Excellon: tools from the symbols, plating from ".drill"
// and the hole symbols, oval pads as slots, routed arcs as chords, inch
// output from millimetre files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/odbpp/OdbDrill.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbConversionRun.h"

namespace {

using namespace mivra::test;

// Returns the lines after the header, which ends at the first "%". The push is tested before the
// flag is set, so that "%" itself stays out, and M30 is dropped so that expected lists hold tool
// selections and holes alone. For M48, T1C0.01000, %, T01, X1.00000Y1.00000, M30 the result is T01
// and X1.00000Y1.00000.
std::vector<std::string> Body(const ConversionRun& run) {
    std::vector<std::string> body;
    bool inBody = false;
    for (const std::string& line : run.lines) {
        if (inBody && line != "M30") body.push_back(line);
        if (line == "%") inBody = true;
    }
    return body;
}

// Symbol sizes are mils, so r31.5 becomes a 0.0315 inch tool. For oval40x80 the narrow side gives
// the tool, 0.04, and the slot runs 80 - 40 = 40 mils between hole centres, 0.02 to either side of
// the pad. Unturned it lies along y, from 0.98 to 1.02 for the pad at (1, 1), and orientation code
// 1 lays it along x.
TEST(OdbDrill, ToolsSlotsAndOrder) {
    TODBpp converter;
    const ConversionRun run = RunDrill(converter,
                                       "$0 r31.5\n$1 oval40x80\n@0 .drill\n"
                                       "P 1 1 0 P 0 0 ;0=0\nP 2 1 0 P 0 0 ;0=0\n"
                                       "P 1 1 1 P 0 0 ;0=0\nP 3 3 1 P 0 1 ;0=0\nP 4 4 1 P 0 8 45 ;0=0\n",
                                       true);
    // A failed conversion ends the test here, before the first five lines are taken from the
    // output.
    ASSERT_TRUE(run.result);
    EXPECT_EQ(std::vector<std::string>(run.lines.begin(), run.lines.begin() + 5),
              (std::vector<std::string>{"M48", ";FILE_FORMAT=2:5", "INCH,LZ", "T1C0.03150", "T2C0.04000"}));
    // Half the slot length, 0.02, split over x and y at 45 degrees: d is about 0.01414, so the
    // slot at (4, 4) runs from 3.98586 to 4.01414 on both axes.
    const double d = 0.02 * std::sqrt(0.5);
    char turned[96];
    std::snprintf(turned, sizeof turned, "X%.5fY%.5fG85X%.5fY%.5f", 4 - d, 4 - d, 4 + d, 4 + d);
    // Holes of a tool in the reverse of their reading order; the oval's long
    // axis (0.04 long) turned by the pad.
    EXPECT_EQ(Body(run),
              (std::vector<std::string>{"T01", "X2.00000Y1.00000", "X1.00000Y1.00000", "T02", turned,
                                        "X2.98000Y3.00000G85X3.02000Y3.00000", "X1.00000Y0.98000G85X1.00000Y1.02000"}));
    // The two r31.5 pads count as holes and the three oval pads as slots; a slot is not counted as
    // a hole as well.
    EXPECT_EQ(run.counts.holes, 2);
    EXPECT_EQ(run.counts.slots, 3);
    // The attribute value 0 marks the hole as plated, so the pass for non-plated holes finds
    // nothing to write and returns false.
    EXPECT_FALSE(RunDrill(converter, "$0 r31.5\n@0 .drill\nP 1 1 0 P 0 0 ;0=0\n", false).result);
}

// An attribute value of 0 or 2 sends the pad to the plated pass and 1 to the other. Without a
// usable attribute, the letter in a hole symbol decides: p and v are plated, n is not. A plain
// round symbol with no attribute, or a value that is not known, ends up non-plated with a
// diagnostic.
TEST(OdbDrill, PlatingFromDrillAttributeAndHoleSymbols) {
    const struct {
        // The attribute number is taken from the "@n .drill" row and is not fixed at 0: in the
        // case with .geometry first, 0=8 is ignored and 1=1 makes the hole non-plated.
        const char* features;
        bool plated;  // where the pad goes
        const char* diagnostic;
    } cases[] = {
        {"@0 .drill\n$0 r10\nP 0 0 0 P 0 0 ;0=0", true, ""},
        {"@0 .drill\n$0 r10\nP 0 0 0 P 0 0 ;0=1", false, ""},
        {"@0 .drill\n$0 r10\nP 0 0 0 P 0 0 ;0=2", true, ""},
        {"@0 .geometry\n@1 .drill\n$0 r10\nP 0 0 0 P 0 0 ;0=8,1=1", false, ""},
        {"@0 .drill\n$0 hole25xpx2x2\nP 0 0 0 P 0 0", true, ""},
        {"@0 .drill\n$0 r10\nP 0 0 0 P 0 0 ;1=1", false, "missing .drill attribute 0 in ';1=1'"},
        {"$0 hole25xnx2x2\nP 0 0 0 P 0 0", false, ""},
        {"$0 hole25xvx2x2\nP 0 0 0 P 0 0", true, ""},
        {"$0 r10\nP 0 0 0 P 0 0", false, "drill feature has no resolved .drill attribute; treated as non-plated"},
        {"@0 .drill\n$0 r10\nP 0 0 0 P 0 0 ;0=7", false, "unknown .drill option value in ';0=7'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features);
        TODBpp converter;
        const std::string text = std::string(c.features) + "\n";
        // Both passes read the same text and must give opposite results, so a pad can neither be
        // lost between the two drill programs nor drilled in both.
        EXPECT_EQ(RunDrill(converter, text, true).result, c.plated);
        EXPECT_EQ(RunDrill(converter, text, false).result, !c.plated);
        EXPECT_NE(Diagnostics(converter).find(c.diagnostic), std::string::npos) << Diagnostics(converter);
    }
}

// A symbol may fail because its text does not parse, its hole type or size is invalid, its shape
// has no drill equivalent, or its size is beyond the limit. In each case the pad that uses it must
// be counted and not silently dropped.
TEST(OdbDrill, SymbolsThatDefineNoTool) {
    const struct {
        const char* symbol;
        const char* diagnostic;
    } cases[] = {
        {"$0 hole25", "drill symbol definition parse failed at line 1: $0 hole25"},
        {"$0 hole25xqx2x2", "invalid drill hole standard symbol 'hole25xqx2x2'"},
        {"$0 hole0xpx2x2", "invalid drill hole standard symbol 'hole0xpx2x2'"},
        {"$0 rect10x20", "unsupported drill standard symbol 'rect10x20'"},
        {"$0 oval40", "drill symbol definition parse failed at line 1: $0 oval40"},
        {"$0 r0", "drill symbol definition parse failed at line 1: $0 r0"},
        {"$0 oval10x1e300", "drill symbol 'oval10x1e300' is larger than 1000 inches; its holes are skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbol);
        TODBpp converter;
        // The pad has no .drill attribute and so belongs to the non-plated pass, the one in which
        // its loss must be counted.
        const ConversionRun run = RunDrill(converter, std::string(c.symbol) + "\nP 1 1 0 P 0 0\n", false);
        EXPECT_FALSE(run.result);
        EXPECT_NE(Diagnostics(converter).find(c.diagnostic), std::string::npos) << Diagnostics(converter);
        EXPECT_EQ(run.counts.skipped, 1) << "the hole without a tool is counted";
        // The line ending is part of the searched text, so a count such as 10 or 12 cannot pass
        // for 1.
        EXPECT_NE(Diagnostics(converter).find("drill holes whose symbol defines no tool left out: 1\r\n"),
                  std::string::npos);
    }
}

// Arcs are cut into chords at 500 to the inch of arc length, rounded up, with at most 512. A
// radius of 10 inches would give about 31,416 and is held at 512; the quarter circle of radius
// 0.05 is 0.0785 inch long, 39.3 chords, hence 40.
TEST(OdbDrill, RoutedArcsUnitsAndToolNumbers) {
    const struct {
        const char* features;
        int slots;
        // The chord that leaves the arc's start point. Its second point also shows the direction:
        // with Y (clockwise) y falls from 1 to 0.99801, with N it rises.
        const char* first;  // the first slot of the body
    } cases[] = {
        // A full circle of radius 0.05 inch: ceil(0.314... x 500) chords.
        {"$0 r10\nA 1.05 1 1.05 1 1 1 0 P 0 Y\n", 158, "X1.05000Y1.00000G85X1.04996Y0.99801"},
        {"$0 r10\nA 11 1 11 1 1 1 0 P 0 N\n", 512, "X11.00000Y1.00000G85X10.99925Y1.12272"},
        {"$0 r10\nA 1.05 1 1 1.05 1 1 0 P 0 N\n", 40, "X1.05000Y1.00000G85X1.04996Y1.00196"},
        // Millimetre files write inches; a symbol in inches ("I") in a millimetre file.
        {"UNITS=MM\n$0 r1000\nL 25.4 0 50.8 0 0 P 0\n", 1, "X1.00000Y0.00000G85X2.00000Y0.00000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features);
        TODBpp converter;
        const ConversionRun run = RunDrill(converter, c.features, false);
        EXPECT_EQ(run.counts.slots, c.slots);
        const std::vector<std::string> body = Body(run);
        // The checks below read the first entry and may read the last but one, so a tool line and
        // at least one slot must be there.
        ASSERT_GE(body.size(), 2u);
        EXPECT_EQ(body[0], "T01");
        // Reverse order: the last chord read is written first.
        EXPECT_EQ(body.back() == "M30" ? body[body.size() - 2] : body.back(), c.first);
    }
    TODBpp converter;
    // The tool number is the symbol number plus one, so $11 gives T12. The "I" makes r500 500
    // mils, 0.5 inch, although the file is in millimetres, while the pad at 25.4 mm still lands on
    // 1 inch.
    ConversionRun run = RunDrill(converter, "UNITS=MM\n$11 r500 I\nP 25.4 25.4 11 P 0 0\n", false);
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "T12C0.50000"), run.lines.end());
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "T12"), run.lines.end());
    EXPECT_NE(std::find(run.lines.begin(), run.lines.end(), "X1.00000Y1.00000"), run.lines.end());
    // Two definitions of one symbol number both reach the header under the same tool number. The
    // tool rows begin at index 3, after M48, the format comment and the unit line.
    run = RunDrill(converter, "$0 r10\n$0 r20\nP 0 0 0 P 0 0\n", false);
    EXPECT_EQ(std::vector<std::string>(run.lines.begin() + 3, run.lines.begin() + 6),
              (std::vector<std::string>{"T1C0.01000", "T1C0.02000", "%"}));
    // The start lies 1 inch from the centre and the end 3 inches, so no single radius fits and the
    // arc is refused.
    RunDrill(converter, "$0 r10\nA 1 0 3 0 0 0 0 P 0 Y\n", false);
    EXPECT_NE(Diagnostics(converter).find("invalid routed drill arc radius in: A 1 0 3 0 0 0 0 P 0 Y"),
              std::string::npos);
}

// Holes, slots and arcs beyond the coordinate range are left out with a
// line and counted: no number too long for the drill programs is written.
TEST(OdbDrill, CoordinatesOutOfRangeAreRefused) {
    const struct {
        const char* record;
        const char* diagnostic;
    } cases[] = {
        {"A 5e8 0 5e8 0 0 0 0 P 0 Y", "routed drill arc out of the coordinate range in: A 5e8 0 5e8 0 0 0 0 P 0 Y"},
        {"L 0 0 1e300 0 0 P 0", "drill feature at input line 3 is out of the coordinate range; skipped"},
        {"P 3000 0 0 P 0 0", "drill feature at input line 3 is out of the coordinate range; skipped"},
        {"P nan 0 0 P 0 0", "drill feature at input line 3 is out of the coordinate range; skipped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        TODBpp converter;
        const ConversionRun run = RunDrill(converter, std::string("$0 r10\nP 1 1 0 P 0 0\n") + c.record + "\n", false);
        // One bad record does not fail the conversion: the good hole at (1, 1) is still written.
        EXPECT_TRUE(run.result);
        EXPECT_EQ(Body(run), (std::vector<std::string>{"T01", "X1.00000Y1.00000"}));
        EXPECT_EQ(run.counts.skipped, 1);
        EXPECT_NE(Diagnostics(converter).find(c.diagnostic), std::string::npos) << Diagnostics(converter);
        // The plated pass holds none of these holes and counts none of them.
        EXPECT_EQ(RunDrill(converter, std::string("$0 r10\n") + c.record + "\n", true).counts.skipped, 0);
    }
}

// Results of 0 and above are the attribute's own value, -1 means the index is not in the list, and
// -2 means it is there with a value that is not known, such as 5. Indexes are compared whole, so
// "10=1" does not answer for index 0, and both commas and semicolons separate entries.
TEST(OdbDrill, DrillAttributeValues) {
    const struct {
        const char* attributes;
        int index;
        int value;
    } cases[] = {
        {";0=1", 0, 1}, {"0=2,1=0", 1, 0}, {"10=1,0=2", 0, 2}, {"0=5", 0, -2},
        {"1=0", 0, -1}, {"", 0, -1},       {"0=1", -1, -1},    {";3=0;0=0", 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(DrillAttributeValue(c.attributes, c.index), c.value) << c.attributes;
    // A record without an attribute string may pass null, which reads as "not present".
    EXPECT_EQ(DrillAttributeValue(nullptr, 0), -1);
}

}  // namespace
