// TEXT features in the standard font and BARCODE features: the text
// variables (the ISO week against the C library's), the clockwise turn
// with mirror, where the strokes land, what is reported, and Code 39.

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <map>
#include <string>

#include "app/odbpp/OdbBarcode.h"
#include "app/odbpp/OdbText.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbConversionRun.h"
#include "tests/odbpp/OdbJobFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace mivra::test;

// Tests text and barcode features at two levels: the helper functions directly, and whole feature
// records that RunFeatures converts into Gerber lines. InkOf reduces the lines of a text to a
// bounding box and a stroke count, while barcodes are measured through their filled regions. A
// converter gathers its diagnostics over several runs, so tests that reuse one search only the
// part added since a remembered position. Date builds the calendar time for the variables and lets
// mktime fill in the weekday and the day of the year, which the week number and day name need.
std::tm Date(int year, int month, int day) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = 13;
    t.tm_min = 5;
    t.tm_sec = 9;
    std::mktime(&t);
    return t;
}

TEST(OdbText, VariablesExpand) {
    // A Sunday, day 63 of a year that began on a Monday, so it is the last day of ISO week 9.
    const std::tm date = Date(2024, 3, 3);
    // Coordinates are in inches: an x of 1 prints as 25.400000 for $$X_MM, and 1e-7 rounds to
    // 0.000000. A variable that cannot be replaced stays in the text as written and sets a flag,
    // but the call still succeeds. $$XY is unknown as a whole, not $$X followed by a Y.
    const struct {
        const char* text;
        const char* layer;
        double x;
        const char* expected;
        unsigned flags;
    } cases[] = {
        {"$$DATE-DDMMYYYY", "top", 0, "03/03/2024", 0},
        {"$$DATE-MMDDYY/$$YYYY", "top", 0, "03/03/24/2024", 0},
        {"$$WEEK-DAY $$TIME", "top", 0, "Sunday 13:05:09", 0},
        {"x=$$X_MM", "top", 1, "x=25.400000", 0},
        {"$$X,$$Y", "top", 1e-7, "0.000000,0.000000", 0},
        {"$$XY stays", "top", 0, "$$XY stays", kTextUnknownVariable},
        {"$$LAYER/$$STEP/$$JOB", "", 0, "$$LAYER/pcb/job", kTextMissingContext},
        {"$$X", "top", NAN, "$$X", kTextInvalidCoordinate},
        {"$$DD.$$MM.$$YY $$WW", "top", 0, "03.03.24 09", 0},
        {"cost $5 $", "top", 0, "cost $5 $", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[64];
        // Starts at a value no case expects, so a flag word left unset would show.
        unsigned flags = 99;
        EXPECT_TRUE(ExpandTextVariables(c.text, out, sizeof out, "job", "pcb", c.layer, date, c.x, 0, flags));
        EXPECT_STREQ(out, c.expected);
        EXPECT_EQ(flags, c.flags);
    }
    // The expanded date has ten characters and needs eleven bytes with its terminator: eight are
    // refused, and the eleven of the buffer below are just enough.
    char small[8];
    unsigned flags = 0;
    EXPECT_FALSE(ExpandTextVariables("$$DATE-DDMMYYYY", small, sizeof small, "", "", "", date, 0, 0, flags));
    EXPECT_STREQ(small, "");
    char exact[11];
    EXPECT_TRUE(ExpandTextVariables("$$DATE-DDMMYYYY", exact, sizeof exact, "", "", "", date, 0, 0, flags));
}

TEST(OdbText, IsoWeekAgreesWithTheCLibrary) {
    // 1 January 2021 was a Friday, so it still belongs to week 53 of 2020.
    EXPECT_EQ(IsoWeekNumber(Date(2021, 1, 1)), 53);
    char out[8];
    unsigned flags = 0;
    ASSERT_TRUE(ExpandTextVariables("$$WW", out, sizeof out, "", "", "", Date(2021, 1, 1), 0, 0, flags));
    EXPECT_STREQ(out, "53");
    // The years cover each pairing of first weekday with common or leap year, which together
    // decide the ISO week of a date.
    for (int year = 1995; year <= 2045; ++year) {
        for (int day = 1; day <= 366; ++day) {
            std::tm t{};
            t.tm_year = year - 1900;
            t.tm_mday = day;
            // Noon keeps a daylight saving shift in mktime from moving the date.
            t.tm_hour = 12;
            // The month stays January and mktime carries the surplus days over: day 60 becomes 29
            // February or 1 March.
            std::mktime(&t);
            // In a common year day 366 rolls over into the next year.
            if (t.tm_year != year - 1900) continue;
            char reference[8];
            std::strftime(reference, sizeof reference, "%V", &t);
            ASSERT_EQ(IsoWeekNumber(t), std::atoi(reference)) << year << "-" << t.tm_mon + 1 << "-" << t.tm_mday;
        }
    }
}

TEST(OdbText, RotateMirrorPointTurnsClockwiseThenMirrors) {
    // The order shows in (1,0) at 90 degrees with mirror: turning gives (0,-1), and negating X
    // leaves it there. Mirroring first would end at (0,1).
    const struct {
        double x, y, angle;
        bool mirror;
        double ex, ey;
    } cases[] = {
        {1, 0, 90, false, 0, -1}, {0, 1, 90, false, 1, 0}, {1, 2, 180, false, -1, -2},
        {1, 0, 0, true, -1, 0},   {1, 0, 90, true, 0, -1}, {0, 1, 90, true, -1, 0},
    };
    for (const auto& c : cases) {
        double x, y;
        RotateMirrorPoint(c.x, c.y, c.angle, c.mirror, x, y);
        EXPECT_NEAR(x, c.ex, 1e-12) << c.x << "," << c.y << " " << c.angle << " " << c.mirror;
        EXPECT_NEAR(y, c.ey, 1e-12) << c.x << "," << c.y << " " << c.angle << " " << c.mirror;
    }
}

// The ink of a Gerber text: every stroke's end points widened by half its
// aperture.
struct Ink {
    // The limits start inside out so that the first point sets all four; without strokes they stay
    // that way.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    int strokes = 0;
};

// Follows the lines as a plotter would, keeping the selected aperture and the current position
// between them. A D01 line draws from the old position to the new one, a D02 line only moves, and
// a lone D03 counts as one stroke at the current position.
Ink InkOf(const std::vector<std::string>& lines) {
    std::map<int, double> diameters;
    Ink ink;
    int aperture = 0;
    double x = 0, y = 0;
    auto add = [&](double px, double py) {
        const double r = diameters[aperture] / 2;
        ink.minX = std::fmin(ink.minX, px - r);
        ink.maxX = std::fmax(ink.maxX, px + r);
        ink.minY = std::fmin(ink.minY, py - r);
        ink.maxY = std::fmax(ink.maxY, py + r);
    };
    for (const std::string& line : lines) {
        // In %ADD10C,0.012*% the number after %ADD gives 10 and the one after "C," gives 0.012;
        // atoi and atof stop at the first character that does not fit. Only round apertures are
        // recorded.
        if (line.rfind("%ADD", 0) == 0 && line.find("C,") != std::string::npos)
            diameters[std::atoi(line.c_str() + 4)] = std::atof(line.c_str() + line.find("C,") + 2);
        if (line.rfind("G54D", 0) == 0) aperture = std::atoi(line.c_str() + 4);
        if (line.rfind("G01", 0) == 0) {
            // Saved first because ReadCoordinates overwrites x and y.
            const double fromX = x, fromY = y;
            ReadCoordinates(line, x, y);
            if (line.find("D01") != std::string::npos) {
                add(fromX, fromY);
                add(x, y);
                ++ink.strokes;
            }
        }
        if (line == "D03*") {
            add(x, y);
            ++ink.strokes;
        }
    }
    return ink;
}

class OdbTextFont : public ::testing::Test {
protected:
    // The path must be set before a test converts its first TEXT record, since the converter loads
    // the font from there.
    void SetUp() override {
        WriteText(env.root() / "standard", FixtureStandardFont());
        converter.standardFontPath = (env.root() / "standard").string();
    }
    TestEnvironment env;
    TODBpp converter;
};

TEST_F(OdbTextFont, VersionZeroPutsTheLowestStrokeOnTheOriginAfterLeadingSpaces) {
    const ConversionRun run = RunFeatures(converter, "T 1 2 standard P 0 0.1 0.2 1 '  AM' 0\n");
    const Ink ink = InkOf(run.lines);
    // The origin is at X 1 and each of the two leading spaces advances by the X size of 0.1, so
    // the ink starts at 1.2.
    EXPECT_NEAR(ink.minX, 1.2, 2e-6);
    EXPECT_NEAR(ink.minY, 2.0, 2e-6);
    EXPECT_EQ(ink.strokes, 7);
    EXPECT_EQ(run.counts.features, 1);
}

TEST_F(OdbTextFont, VersionOneSpansTheYSizeWithTheCapitalAndLetsDescendersReachBelow) {
    const Ink capital = InkOf(RunFeatures(converter, "T 1 2 standard P 0 0.1 0.2 1 'M' 1\n").lines);
    // The Y size of 0.2 is measured over the ink, stroke width included: from 2.0 to 2.2.
    EXPECT_NEAR(capital.minY, 2.0, 2e-6);
    EXPECT_NEAR(capital.maxY, 2.2, 2e-6);
    EXPECT_NEAR(capital.minX, 1.0, 2e-6);
    const Ink descender = InkOf(RunFeatures(converter, "T 1 2 standard P 0 0.1 0.2 1 'g' 1\n").lines);
    EXPECT_LT(descender.minY, 1.96);
    // Turned by code 1 (90 degrees clockwise): the capital lies below the
    // origin, from X 2 to 2.2.
    const Ink turned = InkOf(RunFeatures(converter, "T 1 2 standard P 1 0.1 0.2 1 'M' 1\n").lines);
    // Clockwise, the text's upward direction becomes +X, so the height of 0.2 spans X 1.0 to 1.2
    // and the letter's width runs down from Y 2.
    EXPECT_NEAR(turned.minX, 1.0, 2e-6);
    EXPECT_NEAR(turned.maxX, 1.2, 2e-6);
    EXPECT_NEAR(turned.maxY, 2.0, 2e-6);
}

TEST_F(OdbTextFont, ReportsAndSkipsWhatItCannotDraw) {
    // A byte of 200 draws nothing but still advances.
    const ConversionRun spaced = RunFeatures(converter, "T 0 0 standard P 0 0.1 0.2 1 'A B' 1\n");
    // The literal is split after \xC8 because a hex escape takes in all the hex digits that
    // follow, and B is one.
    const ConversionRun coded = RunFeatures(converter,
                                            "T 0 0 standard P 0 0.1 0.2 1 'A\xC8"
                                            "B' 1\n");
    EXPECT_EQ(spaced.lines, coded.lines);
    EXPECT_NE(Diagnostics(converter).find("ODB++ standard font has no glyph for ASCII 200; character skipped"),
              std::string::npos);
    // Two texts of one stroke width: two apertures.
    const ConversionRun two =
        RunFeatures(converter, "T 0 0 standard P 0 0.1 0.2 1 'H' 1\nT 1 0 standard P 0 0.1 0.2 1 'H' 1\n");
    EXPECT_EQ(DefinedApertures(two.lines).size(), 2u);
    ExpectSelectionsDefined(two.lines);
    // Not each diagnostic drops the feature: an unresolved variable or an unknown version is
    // reported but not counted as skipped.
    const struct {
        const char* record;
        const char* diagnostic;
        int skipped;
    } cases[] = {
        {"T 0 0 standard P 0 0.1 0.01 1 'H' 1", "capital height must exceed its stroke width", 1},
        {"T 0 0 other P 0 0.1 0.2 1 'H' 1", "unsupported ODB++ TEXT font 'other'; feature skipped", 1},
        {"T 0 0 standard P 0 0.1 0.2 1 '$$LAYER' 1", "flags=2): '$$LAYER'", 0},
        {"T 0 0 standard P 0 0.1 0.2 1 'H' 7", "ODB++ TEXT version 7 is unknown", 0},
        {"T 0 0 standard P 10 0.1 0.2 1 'H' 1", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        // Where this case's diagnostics will begin; searching from here keeps an earlier case's
        // message from matching.
        const int before = static_cast<int>(Diagnostics(converter).size());
        const ConversionRun run = RunFeatures(converter, std::string(c.record) + "\n", "");
        EXPECT_NE(Diagnostics(converter).find(c.diagnostic, static_cast<size_t>(before)), std::string::npos);
        EXPECT_EQ(run.counts.skipped, c.skipped);
    }
}

TEST(OdbText, AMissingFontIsReportedOncePerConverter) {
    TODBpp converter;
    converter.standardFontPath = "/nonexistent/fonts/standard";
    // Three text records over two runs on one converter: the failed load is reported once, yet
    // each record still reports that it was not drawn.
    RunFeatures(converter, "T 0 0 standard P 0 0.1 0.2 1 'H' 1\nT 1 0 standard P 0 0.1 0.2 1 'H' 1\n");
    RunFeatures(converter, "T 0 0 standard P 0 0.1 0.2 1 'H' 1\n");
    const std::string diagnostics = Diagnostics(converter);
    EXPECT_EQ(CountOf(diagnostics, "cannot load ODB++ standard font"), 1);
    EXPECT_EQ(CountOf(diagnostics, "cannot render ODB++ TEXT feature: T "), 3);
}

TEST(OdbBarcode, Code39Expansion) {
    // Plain Code 39 turns lower case into upper case and lets $ / + % through. Full ASCII writes
    // such characters as pairs: a becomes +A and $ becomes /D. The asterisk is the start and stop
    // character, so plain text cannot hold it, while full ASCII spells it /J.
    const struct {
        const char* text;
        bool fullAscii;
        const char* expected;  // null: cannot be encoded
    } cases[] = {
        {"ab", false, "AB"},        {"ab", true, "+A+B"},    {"A*B", false, nullptr}, {"A*B", true, "A/JB"},
        {"a b-.", true, "+A +B-."}, {"~@`", true, "%S%V%W"}, {"\x01", true, nullptr}, {"12345", false, "12345"},
        {"$/+%", false, "$/+%"},    {"$", true, "/D"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        char out[32];
        const bool encoded = Code39Expand(c.text, c.fullAscii, out, sizeof out);
        EXPECT_EQ(encoded, c.expected != nullptr);
        if (c.expected && encoded) {
            EXPECT_STREQ(out, c.expected);
        }
    }
    // Room for two characters and the terminator, so AB fits and ABC does not.
    char tiny[3];
    EXPECT_FALSE(Code39Expand("ABC", false, tiny, sizeof tiny));
    EXPECT_TRUE(Code39Expand("AB", false, tiny, sizeof tiny));
    // Every character: nine elements, three of them wide.
    for (int index = 0; index < 44; ++index) {
        // Code39Element adds 1 for a wide element and 0 for a narrow one. The 44 indices are the
        // 43 characters of Code 39 and the asterisk.
        int wide = 0;
        for (int e = 0; e < 9; ++e) wide += Code39Element(index, e);
        EXPECT_EQ(wide, 3) << index;
    }
}

TEST(OdbBarcode, BarsBackgroundAndWidth) {
    TODBpp converter;
    // One character: three symbol characters of 15 w and two gaps.
    const ConversionRun one = RunFeatures(converter, "B 1 1 UPC39 standard P 0 E 0.01 0.5 N N N N B 'A'\n");
    std::vector<GerberRegion> bars = Regions(one.lines);
    // The start and stop characters make it *A*, with five bars each; the spaces between bars
    // produce no regions.
    ASSERT_EQ(bars.size(), 15u);
    double minX = 1e9, maxX = -1e9, area = 0;
    for (const GerberRegion& bar : bars) {
        EXPECT_TRUE(bar.dark);
        for (const auto& p : bar.points) minX = std::fmin(minX, p.first), maxX = std::fmax(maxX, p.first);
        area += bar.Area();
    }
    // A wide element is three narrow ones, so a character takes 3 x 3 + 6 = 15 widths. Three
    // characters and two gaps of one width make 47 x 0.01 = 0.47. Of each character's 15 widths, 2
    // x 3 + 3 = 9 are bars, hence the 27 in the area below.
    EXPECT_NEAR(maxX - minX, 0.47, 1e-6);
    EXPECT_NEAR(minX, 1.0, 1e-6);
    // Bars: 3 characters x (2 wide + 3 narrow, or 1 wide + 4 narrow) at 0.5 high.
    EXPECT_NEAR(area, 27 * 0.01 * 0.5, 1e-6);  // "*A*": two wide and three narrow bars each
    // With the background the bars are clear on a dark rectangle.
    const ConversionRun background = RunFeatures(converter, "B 1 1 UPC39 standard P 0 E 0.01 0.5 N Y Y N B 'A'\n");
    bars = Regions(background.lines);
    ASSERT_EQ(bars.size(), 21u);  // the background and "*AA*" (A's check character is A)
    EXPECT_TRUE(bars[0].dark);
    EXPECT_NEAR(bars[0].Area(), (4 * 15 + 3) * 0.01 * 0.5, 1e-6);
    // The background must come first: clear regions erase only what was drawn before them.
    for (size_t i = 1; i < bars.size(); ++i) EXPECT_FALSE(bars[i].dark) << i;

    // A wrong reserved field and a text with $$X only warn, and the bars are still made. Variables
    // are not expanded in barcodes, so A$$X is encoded as it stands.
    const struct {
        const char* record;
        const char* diagnostic;
        int skipped;
    } cases[] = {
        {"B 0 0 EAN13 standard P 0 E 0.01 0.5 N N N N B 'A'", "unsupported ODB++ BARCODE type 'EAN13'", 1},
        {"B 0 0 UPC39 other P 0 E 0.01 0.5 N N N N B 'A'", "unsupported ODB++ BARCODE font 'other'", 1},
        {"B 0 0 UPC39 standard P 0 X 0.01 0.5 N N N N B 'A'", "reserved field is 'X', expected E; continuing", 0},
        {"B 0 0 UPC39 standard P 0 E 0.01 0.5 N N N N B 'A$$X'", "rendered literally: 'A$$X'", 0},
        {"B 0 0 UPC39 standard P 0 E 0.01 0.5 N N N N B 'a*'", "cannot encode text 'a*' (full_ascii=N)", 1},
        {"B 0 0 UPC39 standard P 0 E 0 0.5 N N N N B 'A'", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const size_t before = Diagnostics(converter).size();
        const ConversionRun run = RunFeatures(converter, std::string(c.record) + "\n");
        EXPECT_NE(Diagnostics(converter).find(c.diagnostic, before), std::string::npos);
        EXPECT_EQ(run.counts.skipped, c.skipped);
    }
}

}  // namespace
