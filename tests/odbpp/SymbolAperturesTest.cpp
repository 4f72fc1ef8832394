// The symbol aperture generator: standard apertures and macros line by
// line, the thermal and stencil-design macros, refusals that leave the
// Gerber text as it was, and the aperture numbers given out.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/odbpp/OdbSymbolNames.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/GerberTextLines.h"

namespace mivra::test {
namespace {

// Outcome of one definition in a converter of its own: the return value, the two text buffers
// split into lines, and whether the number was entered among the defined apertures. The lines are
// kept here as strings, so a test can read them after Define has destroyed its converter.
struct Defined {
    bool ok = false;
    std::vector<std::string> out;
    std::vector<std::string> diagnostics;
    bool registered = false;
};

// The name defined as aperture `number` at an orientation, alone in a
// converter's text.
Defined Define(const std::string& name, int orientation = 0, double angle = 0, bool millimetres = false,
               int number = 10) {
    // A new converter for each call: out then holds this symbol's lines alone, without a header,
    // and no aperture from an earlier case can be found in it.
    TODBpp converter;
    // SetUnits takes true for inches. Lengths in a symbol name are thousandths of the unit, so
    // rect20x10 is 0.02 by 0.01 inch here.
    converter.SetUnits(!millimetres);
    ODB_APERTURE_STRUCT symbol;
    symbol.dCode = number;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void, and this one returns its result.
    EXPECT_TRUE(ParseStandardSymbolName(name, symbol)) << name;
    Defined d;
    d.ok = converter.DefineAperture(&symbol, orientation, angle);
    d.out = TextLines(converter.out, converter.outLength);
    d.diagnostics = TextLines(converter.diagnostics, converter.diagLength);
    // Find gives a negative index for a number that is not in the table.
    d.registered = converter.definedApertures->Find(static_cast<uint64_t>(number)) >= 0;
    // Checked for every symbol that passes through here: a definition that succeeds is registered
    // and a refused one is not. The tests below rely on this and do not repeat it.
    EXPECT_EQ(d.ok, d.registered) << name;
    if (!d.ok) {
        EXPECT_TRUE(d.out.empty()) << name << ": a refusal writes nothing";
    }
    return d;
}

// Turns a braced list of literals into the type that TextLines results are compared with.
// Lines({}) is the empty list, used where no diagnostic is expected.
std::vector<std::string> Lines(std::initializer_list<const char*> lines) {
    return std::vector<std::string>(lines.begin(), lines.end());
}

// Compares the complete text, so a change in the number of decimals, the order of primitives or
// the macro name shows up here. Orientation codes 0 to 3 are quarter turns, 4 to 7 the same
// mirrored, 8 a free angle and 9 a free angle mirrored; the angle column counts for 8 and 9 alone.
TEST(SymbolApertures, StandardApertures) {
    struct Case {
        const char* name;
        int orientation;
        double angle;
        std::vector<std::string> out;
    };
    // A rectangle at 90 or 270 degrees stays a plain R aperture with its sides swapped, whether
    // the turn comes from the code or from the name's _90. Any other angle needs a macro: 30
    // degrees becomes 330 under code 8 and stays 30 under code 9. In oct20x10x3 the half sides 10
    // and 5 less the corner 3 give the coordinates 7 and 2, and the first vertex is repeated to
    // close the outline. The hole of donut_rc30x20x4 is 30 - 2*4 = 22 by 20 - 2*4 = 12.
    const Case cases[] = {
        {"rect20x10", 0, 0, Lines({"%ADD10R,0.02000X0.01000*%"})},
        {"rect20x10", 1, 0, Lines({"%ADD10R,0.01000X0.02000*%"})},
        {"rect20x10", 2, 0, Lines({"%ADD10R,0.02000X0.01000*%"})},
        {"rect20x10", 7, 0, Lines({"%ADD10R,0.01000X0.02000*%"})},
        {"rect20x10_90", 0, 0, Lines({"%ADD10R,0.01000X0.02000*%"})},
        {"rect20x10", 8, 30,
         Lines({"%AMRECTD10*", "21,1,0.020000,0.010000,0.00000,0.00000,330.000000*", "%", "%ADD10RECTD10*%"})},
        {"rect20x10", 9, 30,
         Lines({"%AMRECTD10*", "21,1,0.020000,0.010000,0.00000,0.00000,30.000000*", "%", "%ADD10RECTD10*%"})},
        {"s15", 3, 0, Lines({"%ADD10R,0.01500X0.01500*%"})},
        {"s15", 8, 45, Lines({"%AMSQD10*", "21,1,0.015000,0.015000,0,0,315.000000*", "%", "%ADD10SQD10*%"})},
        {"r120", 5, 0, Lines({"%ADD10C,0.12000*%"})},
        {"oval20x20", 8, 30, Lines({"%ADD10C,0.02000*%"})},
        {"donut_r20x10", 0, 0, Lines({"%ADD10C,0.02000X0.01000*%"})},
        // A hole not smaller than the pad is written as it stands.
        {"donut_r10x20", 0, 0, Lines({"%ADD10C,0.01000X0.02000*%"})},
        {"di20x10", 0, 0,
         Lines({"%AMDIAMONDD10*", "4,1,4,-0.010000,0,0,0.005000,0.010000,0,0,-0.005000,-0.010000,0,0.000000*", "%",
                "%ADD10DIAMONDD10*%"})},
        {"tri20x10", 1, 0,
         Lines({"%AMTRID10*", "4,1,3,-0.010000,-0.005000,0.010000,-0.005000,0,0.005000,-0.010000,-0.005000,270.000000*",
                "%", "%ADD10TRID10*%"})},
        {"oct20x10x3", 0, 0,
         Lines({"%AMOCTAGOND10*",
                "4,1,8,-0.010000,0.002000,-0.007000,0.005000,0.007000,0.005000,0.010000,0.002000,0.010000,-0.002000,"
                "0.007000,-0.005000,-0.007000,-0.005000,-0.010000,-0.002000,-0.010000,0.002000,0.000000*",
                "%", "%ADD10OCTAGOND10*%"})},
        {"donut_sr20x10", 0, 0,
         Lines({"%AMDONUTSRD10*", "21,1,0.020000,0.020000,0,0,0.000000*", "1,0,0.010000,0,0*", "%",
                "%ADD10DONUTSRD10*%"})},
        {"donut_s20x10", 1, 0,
         Lines({"%AMDONUTSD10*", "21,1,0.020000,0.020000,0,0,270.000000*", "21,0,0.010000,0.010000,0,0,270.000000*",
                "%", "%ADD10DONUTSD10*%"})},
        {"donut_rc30x20x4", 0, 0,
         Lines({"%AMDONUTRCD10*", "21,1,0.030000,0.020000,0,0,0.000000*", "21,0,0.022000,0.012000,0,0,0.000000*", "%",
                "%ADD10DONUTRCD10*%"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " at " << c.orientation << " " << c.angle);
        const Defined d = Define(c.name, c.orientation, c.angle);
        EXPECT_TRUE(d.ok);
        EXPECT_EQ(d.out, c.out);
        // Holds for the donut with the larger hole too: it is written without a warning.
        EXPECT_TRUE(d.diagnostics.empty());
    }
}

// Checks the frame that the macros share and not their geometry: the opening line with the macro's
// name, primitives that end in an asterisk, a closing percent line, then the aperture that refers
// to the same name.
TEST(SymbolApertures, MacroNames) {
    struct Case {
        const char* name;
        const char* macro;
    };
    // Several symbol kinds share one macro name, such as thr and ths. Two such symbols in one file
    // still do not clash, because the aperture number is part of the name.
    const Case cases[] = {
        {"rect20x10xr2", "RECTD10"},
        {"oval20x10", "OVALD10"},
        {"donut_o30x20x4", "DONUTOD10"},
        {"hex_l30x20x5", "HEXD10"},
        {"hex_s20x30x5", "HEXD10"},
        {"oval_h30x20", "HALFOVALD10"},
        {"el30x20", "ELLIPSED10"},
        {"thr60x40x45x4x10", "THERMD10"},
        {"ths60x40x45x4x10", "THERMD10"},
        {"s_ths60x40x45x4x5", "STHERMD10"},
        {"s_tho60x40x45x4x5", "SOPEND10"},
        {"s_thr60x40x45x4x5", "SOPEND10"},
        {"sr_ths60x40x45x4x5", "SQRTHD10"},
        {"rc_ths60x40x0x4x5x8", "RCTHD10"},
        {"rc_tho60x40x0x4x5x8", "RCOPEND10"},
        // The oval thermals' macro has no letter D before the number.
        {"o_ths60x40x0x4x5x8", "OTHERM10"},
        {"oblong_ths60x40x0x4x5x8xs", "OTHERM10"},
        {"hplate60x40x20", "STENCILD10"},
        {"dpack60x40x5x5x2x2", "STENCILD10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Code 8 with 12 degrees is no quarter turn, so a shape cannot fall back to a plain
        // aperture with swapped sides.
        const Defined d = Define(c.name, 8, 12);
        ASSERT_TRUE(d.ok);
        // Four lines are the least a macro can have: opening, one primitive, percent, aperture.
        // The assertion also keeps the index size() - 2 below within range.
        ASSERT_GE(d.out.size(), 4u);
        EXPECT_EQ(d.out.front(), std::string("%AM") + c.macro + "*");
        EXPECT_EQ(d.out[d.out.size() - 2], "%");
        EXPECT_EQ(d.out.back(), std::string("%ADD10") + c.macro + "*%");
        // Runs over the primitives alone, leaving out the first line and the last two. Writing i +
        // 2 < size() avoids subtracting from an unsigned size.
        for (size_t i = 1; i + 2 < d.out.size(); ++i) EXPECT_TRUE(d.out[i].back() == '*') << d.out[i];
    }
}

TEST(SymbolApertures, RoundedRectangles) {
    // A radius of half the smaller side leaves one centre bar.
    Defined d = Define("rect20x10xr5");
    ASSERT_TRUE(d.ok);
    int bars = 0, circles = 0;
    // rfind with position 0 looks at the start of the line alone, so each comparison is a prefix
    // test whose result adds 0 or 1.
    for (const std::string& line : d.out) bars += line.rfind("21,", 0) == 0, circles += line.rfind("1,1,", 0) == 0;
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(circles, 4);
    // Corner code 13: corners 1 and 3 round, 2 and 4 filled square; the
    // mirrored pad rounds what lies at corners 2 and 4.
    d = Define("rect20x10xr2x13");
    // With radius 2 the bars are 20 - 2*2 = 16 by 10 and 20 by 10 - 2*2 = 6. The corner circles
    // have diameter 4 and their centres lie at 10 - 2 = 8 and 5 - 2 = 3. A corner that is not
    // selected gets a square of side 2 instead, or the pad would have a notch there.
    EXPECT_EQ(d.out, Lines({"%AMRECTD10*", "21,1,0.016000,0.010000,0,0,0.000000*",
                            "21,1,0.020000,0.006000,0,0,0.000000*", "1,1,0.004000,0.008000,0.003000*",
                            "4,1,4,-0.008000,0.003000,-0.008000,0.005000,-0.010000,0.005000,-0.010000,0.003000,"
                            "-0.008000,0.003000,0*",
                            "1,1,0.004000,-0.008000,-0.003000*",
                            "4,1,4,0.008000,-0.003000,0.008000,-0.005000,0.010000,-0.005000,0.010000,-0.003000,"
                            "0.008000,-0.003000,0*",
                            "%", "%ADD10RECTD10*%"}));
    // Orientation 4 mirrors without turning. The lines keep the order of the corner positions;
    // what changes is which of them are round, since mirroring in X swaps corners 1 and 2 and
    // corners 3 and 4.
    d = Define("rect20x10xr2x13", 4);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out[3].rfind("4,1,4,", 0), 0u);
    EXPECT_EQ(d.out[4], "1,1,0.004000,-0.008000,0.003000*");
    EXPECT_EQ(d.out[5].rfind("4,1,4,", 0), 0u);
    EXPECT_EQ(d.out[6], "1,1,0.004000,0.008000,-0.003000*");
    // Chamfered corners are triangles.
    d = Define("rect20x10xc2x1");
    ASSERT_TRUE(d.ok);
    // The trailing x1 selects corner 1 alone. The triangle joins the inner point (8, 3) to the
    // ends of the two bars at (8, 5) and (10, 3), then returns to its start.
    EXPECT_EQ(d.out[3], "4,1,3,0.008000,0.003000,0.008000,0.005000,0.010000,0.003000,0.008000,0.003000,0*");
}

// An oval is a bar between two circles, laid out along X and then turned. The length of the bar is
// the long side less the short one, here 20 - 10 = 10, and the circles have the short side as
// diameter.
TEST(SymbolApertures, OvalsTurnTheirLongSide) {
    // Taller than wide: 90 degrees more.
    Defined d = Define("oval10x20");
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.out[1], "21,1,0.010000,0.010000,0.00000,0.00000,90.000000*");
    d = Define("oval20x10", 8, 30);
    EXPECT_EQ(d.out[1], "21,1,0.010000,0.010000,0.00000,0.00000,330.000000*");
    // The centre of the circle is turned by the writer itself: half the bar, 5, at 330 degrees
    // gives 5 * cos 30 = 4.330 and -5 * sin 30 = -2.5.
    EXPECT_EQ(d.out[3], "1,1,0.010000,0.004330,-0.002500*");
    // Mirrored, the two angles add up without a change of sign: 90 for the tall shape plus 30
    // gives 120.
    d = Define("oval10x20", 9, 30);
    EXPECT_EQ(d.out[1], "21,1,0.010000,0.010000,0.00000,0.00000,120.000000*");
}

// Define has already checked that a refusal leaves the text empty and the number unregistered, so
// this table is concerned with the diagnostic alone.
TEST(SymbolApertures, RefusalsWriteOneLineAndNothingElse) {
    struct Case {
        const char* name;
        const char* diagnostic;  // nullptr: refused without a line of its own
    };
    // Many rows sit on or just past a limit. The radius 6 of rect20x10xr6 exceeds half the smaller
    // side, 5; donut_rc20x10x5 would leave a hole of height 10 - 2*5 = 0; ths200x200 has a ring of
    // no width. Thermals with 0 and with 33 spokes are both refused.
    const Case cases[] = {
        {"rect20x10x5", "unsupported rectangle variant D10"},
        {"rect20x10xr6", "rounded/chamfered rectangle D10 has invalid corner size"},
        {"rect0x10", "rectangle D10 has invalid size"},
        {"rect20", "rectangle D10 has too few parameters"},
        {"oval0x10", "oval D10 has invalid size"},
        {"oct20x10", nullptr},
        {"donut_s10x20", "invalid square donut D10"},
        {"donut_s20x10xr11", "rounded square donut D10 has invalid radius"},
        {"donut_sr10x10", "invalid square/round donut D10"},
        {"donut_rc20x10x5", "invalid rectangle donut D10"},
        {"donut_rc20x10x2xr6", "rounded rectangle donut D10 has invalid radius"},
        {"donut_o20x10x5", "invalid oval donut D10"},
        {"hex_l20x10x11", "horizontal hexagon D10 has invalid corner size"},
        {"hex_s20x10x6", "vertical hexagon D10 has invalid corner size"},
        {"oval_h10x30", "invalid half-oval D10"},
        {"el0x10", "invalid ellipse D10"},
        {"thr200x150x0x0x20", "invalid round thermal D10"},
        {"thr200x150x0x33x20", "invalid round thermal D10"},
        {"ths200x200x0x4x20", "invalid round thermal D10"},
        {"thr200x150x0x4x190", "cannot build rounded round thermal D10"},
        {"ths200x150x0x4x190", "cannot build squared round thermal D10"},
        {"thr200x150x0x4", nullptr},
        {"s_ths100x120x0x4x10", "invalid square thermal D10"},
        {"s_tho100x80x0x4x-1", "invalid open/line square thermal D10"},
        {"sr_ths100x80x0x4x0", "invalid square-round thermal D10"},
        {"rc_ths100x80x0x4x10x40", "invalid rectangle thermal D10"},
        {"rc_tho100x80x0x4x10x40", "invalid open rectangle thermal D10"},
        {"o_ths100x80x0x4x10x40", "invalid oval/oblong thermal D10"},
        {"oblong_ths100x80x0x4x10x20", "oblong_ths D10 has no valid final r/s corner-style token; feature skipped"},
        {"dogbone200x150x40x50x50xsxra40", "stencil D10: invalid stencil dimensions or overlapping corner radii"},
        {"cross200x150x40x50x0x50xr",
         "stencil D10: stencil round-cap cross point outside straight skeleton is not supported in Group C V1"},
        {"r3000000", "symbol D10 has a size or angle that is not finite or out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Defined d = Define(c.name);
        EXPECT_FALSE(d.ok);
        // Compares the whole list, so a second line for the same refusal fails as well. A nullptr
        // row demands that nothing at all is reported.
        EXPECT_EQ(d.diagnostics, c.diagnostic ? Lines({c.diagnostic}) : Lines({}));
    }
}

// A warning and a refusal both go to the diagnostics; the return value tells them apart. These
// symbols are defined in spite of the line written about them.
TEST(SymbolApertures, ThermalWarningsDoNotStopTheDefinition) {
    struct Case {
        const char* name;
        const char* warning;  // nullptr: none
        int bars;             // outline primitives, -1 not counted
    };
    const Case cases[] = {
        {"s_thr100x80x45x4x10", nullptr, 4},
        {"s_thr100x80x30x4x10", "s_thr D10 normally requires angle=45 and 4 spokes; rendering best effort", 4},
        {"s_tho100x80x45x4x0", nullptr, 4},  // a gap of 0
        {"rc_tho100x80x0x2x10x10", "rc_tho D10 with 2 spokes rendered as four open-corner bars", 4},
        {"oblong_ths100x60x0x2x10x10xr", nullptr, -1},
        {"oblong_ths100x60x45x4x10x10xr", nullptr, -1},
        {"oblong_ths100x60x30x4x10x10xr", "oblong_ths D10 uses unusual angle/spoke combination; rendering best effort",
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Uses a converter directly, because OutlinePrimitives needs the raw text and its length,
        // which Define does not hand out.
        TODBpp converter;
        ODB_APERTURE_STRUCT symbol;
        symbol.dCode = 10;
        ASSERT_TRUE(ParseStandardSymbolName(c.name, symbol));
        ASSERT_TRUE(converter.DefineAperture(&symbol, 0, 0));
        EXPECT_EQ(TextLines(converter.diagnostics, converter.diagLength), c.warning ? Lines({c.warning}) : Lines({}));
        // The test for -1 has to come before the cast, which would turn it into a huge unsigned
        // count.
        if (c.bars >= 0) {
            EXPECT_EQ(OutlinePrimitives(converter.out, converter.outLength).size(), size_t(c.bars));
        }
    }
}

// Tells whether a macro has an outline vertex at (x, y), in inches. The lines in Defined carry no
// line ends, so they are put back before the text is parsed again.
bool HasVertex(const Defined& d, double x, double y) {
    std::string text;
    for (const std::string& line : d.out) text += line + "\r\n";
    for (const OutlinePoints& primitive : OutlinePrimitives(text.c_str(), static_cast<int32_t>(text.size())))
        for (const auto& point : primitive)
            if (std::fabs(point.first - x) < 1e-9 && std::fabs(point.second - y) < 1e-9) return true;
    return false;
}

// Looks for single corner points that exist in one variant of a shape and vanish in the other. In
// s_ths200x150 the inner square reaches (200 - 50) / 2 = 75 thousandths from the centre, and the
// ring is 25 wide on each side.
TEST(SymbolApertures, ThermalRingsFollowTheirOutlines) {
    // A corner radius under half the ring leaves the inner corners square.
    EXPECT_TRUE(HasVertex(Define("s_ths200x150x0x4x20xr20"), 0.075, 0.075));
    // The radius 40 is larger than the ring's 25, so the inner corner is rounded too and its sharp
    // point disappears; with 20 it stays.
    EXPECT_FALSE(HasVertex(Define("s_ths200x150x0x4x20xr40"), 0.075, 0.075));
    EXPECT_TRUE(HasVertex(Define("s_ths200x150x0x4x20"), 0.1, 0.1));
    // The oblong thermal's ring: rectangular with "s", oval with "r".
    EXPECT_TRUE(HasVertex(Define("oblong_ths250x150x0x4x20x30xs"), 0.125, 0.075));
    EXPECT_FALSE(HasVertex(Define("oblong_ths250x150x0x4x20x30xr"), 0.125, 0.075));
    // The ring is 30 wide, so the inner rectangle has the half sides 125 - 30 = 95 and 75 - 30 =
    // 45.
    EXPECT_TRUE(HasVertex(Define("rc_ths250x150x0x4x20x30"), -0.095, -0.045));
}

TEST(SymbolApertures, MillimetreLengthsAreWrittenInInches) {
    // 2540 thousandths of a millimetre are 2.54 mm, which is 0.1 inch.
    const Defined d = Define("rect2540x1270", 0, 0, true);
    EXPECT_EQ(d.out, Lines({"%ADD10R,0.10000X0.05000*%"}));
    // Of the five numbers only the diameters and the gap are lengths: 2540, 1524 and 254 become
    // 100, 60 and 10. The spoke angle 45 and the count 4 must stay as they are, or the two texts
    // would differ.
    const Defined turned = Define("thr2540x1524x45x4x254", 8, 10, true);
    const Defined inch = Define("thr100x60x45x4x10", 8, 10, false);
    EXPECT_EQ(turned.out, inch.out);
}

TEST(SymbolApertures, StepRotationTurnsTheMacros) {
    // The step placement is state outside the converter, so it affects the one that Define
    // creates.
    SetStepPlacement(0, 0, 30);
    const Defined d = Define("rect20x10");
    // Put back as soon as the text has been made; otherwise the 30 degrees would turn the symbols
    // of every test that runs afterwards.
    SetStepPlacement(0, 0, 0);
    EXPECT_EQ(d.out[1], "21,1,0.020000,0.010000,0.00000,0.00000,330.000000*");
}

// nextDCode stays one above the highest number defined so far. The same converter is used
// throughout, because each step depends on what the earlier ones left behind.
TEST(SymbolApertures, NumbersGivenOut) {
    TODBpp converter;
    EXPECT_EQ(converter.nextDCode, 10);
    ODB_APERTURE_STRUCT symbol;
    ASSERT_TRUE(ParseStandardSymbolName("r10", symbol));
    symbol.dCode = 25;
    ASSERT_TRUE(converter.DefineAperture(&symbol, 0, 0));
    EXPECT_EQ(converter.nextDCode, 26);
    symbol.dCode = 12;
    ASSERT_TRUE(converter.DefineAperture(&symbol, 0, 0));
    // A lower number than one already given out must not pull the counter back, or 25 could be
    // handed out twice.
    EXPECT_EQ(converter.nextDCode, 26);
    // Refused: not defined, and a selection of it is reported.
    ODB_APERTURE_STRUCT refused;
    ASSERT_TRUE(ParseStandardSymbolName("el0x10", refused));
    refused.dCode = 40;
    const int32_t before = converter.outLength;
    EXPECT_FALSE(converter.DefineAperture(&refused, 0, 0));
    EXPECT_EQ(converter.outLength, before);
    // The refused number 40 does not move the counter to 41.
    EXPECT_EQ(converter.nextDCode, 26);
    converter.GerberSelectAperture(40);
    // Number 12 was defined above, so selecting it adds no line; of the two selections only D40 is
    // reported.
    converter.GerberSelectAperture(12);
    EXPECT_EQ(TextLines(converter.diagnostics, converter.diagLength),
              Lines({"invalid ellipse D40", "undefined Gerber aperture D40 referenced; feature kept non-fatal"}));
    // No symbol: false without a word.
    EXPECT_FALSE(converter.DefineAperture(nullptr, 0, 0));
    // The length covers exactly the two earlier lines with their line ends, which shows that the
    // null symbol added nothing.
    EXPECT_EQ(converter.diagLength, static_cast<int32_t>(std::string("invalid ellipse D40\r\n").size() +
                                                         std::string("undefined Gerber aperture D40 referenced; "
                                                                     "feature kept non-fatal\r\n")
                                                             .size()));
}

TEST(SymbolApertures, UnknownKindIsReportedWithItsNumber) {
    TODBpp converter;
    // Puts text into the buffer first, so the check below shows that existing content is kept and
    // not merely that an empty buffer stays empty.
    converter.GerberHeader(nullptr);
    const int32_t before = converter.outLength;
    ODB_APERTURE_STRUCT symbol;
    ASSERT_TRUE(ParseStandardSymbolName("r10", symbol));
    // Changed after parsing, so that the parameters are those of a valid round pad and the kind
    // alone causes the refusal.
    symbol.kind = 99;
    symbol.dCode = 14;
    EXPECT_FALSE(converter.DefineAperture(&symbol, 0, 0));
    EXPECT_EQ(converter.outLength, before);
    EXPECT_EQ(TextLines(converter.diagnostics, converter.diagLength), Lines({"unsupported aperture type 99 (D14)"}));
    EXPECT_LT(converter.definedApertures->Find(14), 0);
    EXPECT_EQ(converter.nextDCode, 10);
}

// Puts values into the symbol that must not reach the Gerber text as numbers. They are set after a
// valid name has been parsed, so the refusal comes from DefineAperture and not from the parser.
TEST(SymbolApertures, ValuesThatCannotBeWrittenAreRefused) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        int position;  // the value replaced, -1 none
        double value;
        double angle;
    };
    const Case cases[] = {
        {"r10", 0, nan, 0},
        {"rect20x10", 1, std::numeric_limits<double>::infinity(), 0},
        {"rect20x10", -1, 0, nan},
        {"thr60x40x45x4x10", 2, nan, 0},  // the spoke angle
        {"rect20x10_30", 2, std::numeric_limits<double>::infinity(), 0},
        {"hplate60x40x20", 0, 2e6, 0},
    };
    for (const Case& c : cases) {
        TODBpp converter;
        ODB_APERTURE_STRUCT symbol;
        symbol.dCode = 10;
        ASSERT_TRUE(ParseStandardSymbolName(c.name, symbol));
        // In the row with -1 the sizes stay valid and the angle passed to DefineAperture is the
        // only bad value.
        if (c.position >= 0) symbol.params[c.position] = c.value;
        // Code 8 makes the angle argument count; under a quarter-turn code it would be ignored and
        // the NaN row would test nothing.
        EXPECT_FALSE(converter.DefineAperture(&symbol, 8, c.angle)) << c.name;
        EXPECT_EQ(converter.outLength, 0);
        EXPECT_EQ(TextLines(converter.diagnostics, converter.diagLength),
                  Lines({"symbol D10 has a size or angle that is not finite or out of range"}));
    }
    // 3,000 millimetres fit; 3,000 inches do not.
    EXPECT_TRUE(Define("r3000000", 0, 0, true).ok);
}

}  // namespace
}  // namespace mivra::test
