// The vector text: the glyph table (the "A" glyph, the space, exactly the
// covered code units with strokes, the empty glyph), the layout's advances
// and line pitch, the settings handed in, the written program read back by
// the vector-program reader, and mvtool vtext.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/PncProgram.h"
#include "app/importers/VectorText.h"
#include "tests/support/CommandRun.h"

namespace {

using mivra::test::RunCommand;

// The code units that carry a glyph, as ranges.
std::set<uint32_t> CoveredUnits() {
    // Both ends of a range are included, so a single unit is written twice. Gaps matter too: 0x3A2
    // lies between two ranges and must have no glyph.
    const std::vector<std::pair<uint32_t, uint32_t>> ranges = {
        {0x20, 0x7F},     {0xA7, 0xA7},     {0xB0, 0xB0},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x391, 0x3A1},
        {0x3A3, 0x3A9},   {0x3B1, 0x3C9},   {0x3D5, 0x3D5},   {0x3F0, 0x3F0},   {0x3F4, 0x3F5},   {0x410, 0x44F},
        {0x2018, 0x2019}, {0x2020, 0x2021}, {0x2113, 0x2113}, {0x2190, 0x2193}, {0x2196, 0x2199}, {0x21BE, 0x21BE},
        {0x2202, 0x2203}, {0x2207, 0x2207}, {0x220A, 0x220A}, {0x220F, 0x220F}, {0x2211, 0x2213}, {0x2217, 0x2217},
        {0x2219, 0x221A}, {0x221D, 0x221E}, {0x2220, 0x2220}, {0x2225, 0x2225}, {0x222B, 0x222B}, {0x222E, 0x222E},
        {0x2234, 0x2234}, {0x223E, 0x223F}, {0x2260, 0x2261}, {0x2266, 0x2267}, {0x2282, 0x2283}, {0x2299, 0x2299},
        {0x22A5, 0x22A5}, {0x22C2, 0x22C3}, {0x22C5, 0x22C6}, {0x2329, 0x232A}, {0x2571, 0x2572}, {0x257C, 0x257D},
        {0x25A0, 0x25A1}, {0x25B2, 0x25B4}, {0x25B6, 0x25B6}, {0x25BC, 0x25BC}, {0x25C0, 0x25C0}, {0x25CB, 0x25CB},
        {0x25DC, 0x25E0}, {0x2604, 0x2605}, {0x2608, 0x2608}, {0x260A, 0x260B}, {0x263E, 0x264B}, {0x264D, 0x2653},
        {0x2661, 0x2662}, {0x2664, 0x2664}, {0x2667, 0x2667}, {0x266D, 0x266F}, {0x2721, 0x2721}, {0x2729, 0x2729},
        {0xFB01, 0xFB02}};
    std::set<uint32_t> units;
    for (auto [first, last] : ranges)
        for (uint32_t u = first; u <= last; ++u) units.insert(u);
    return units;
}

TEST(HersheyGlyphs, TheTableCoversExactlyTheListedUnits) {
    // Characters go in pairs, each an offset from 'R'. The first pair holds the left and right
    // bounds, here 'I' = -9 and '[' = +9. The rest are points, with " R" lifting the pen: RF to J[
    // runs from (0, -12) to (-8, 9), the first of three strokes.
    EXPECT_STREQ(HersheyGlyphString('A'), "I[RFJ[ RRFZ[ RMTWT");
    // Bounds only, -10 and +10, so a space advances without drawing. The C++ escape stands for a
    // single backslash.
    EXPECT_STREQ(HersheyGlyphString(' '), "H\\");
    EXPECT_STREQ(HersheyGlyphString(0x4E2D), "JZ");  // a CJK character: the empty glyph
    // The count is one past the last valid unit and gives null. The loop below builds a
    // std::string from each result, so it must stay under this limit.
    EXPECT_EQ(HersheyGlyphString(kHersheyGlyphCount), nullptr);
    const std::set<uint32_t> covered = CoveredUnits();
    // Checks the list in this test first, so that a slip in the ranges is not mistaken for a fault
    // in the table.
    ASSERT_EQ(covered.size(), 320u);
    EXPECT_EQ(HersheyGlyphUnitCount(), 320);
    std::set<uint32_t> withGlyph, withStrokes;
    for (uint32_t u = 0; u < kHersheyGlyphCount; ++u) {
        if (HersheyHasGlyph(u)) withGlyph.insert(u);
        const std::string glyph = HersheyGlyphString(u);
        // An odd length has to stop the test here, because the loop below reads glyph[i + 1] at
        // even positions.
        ASSERT_EQ(glyph.size() % 2, 0u) << std::hex << u;
        for (size_t i = 0; i < glyph.size(); ++i) {
            // The pen-up pair is exempt because a space lies 50 below 'R', far beyond the limit of
            // 20. A space in the second place of a pair is still rejected.
            if (!(glyph[i] == ' ' && i % 2 == 0 && glyph[i + 1] == 'R')) {
                ASSERT_LE(std::abs(glyph[i] - 'R'), 20) << std::hex << u << " " << glyph;
            }
        }
        // Two characters are just the bounds; anything longer has points to draw.
        if (glyph.size() > 2) withStrokes.insert(u);
    }
    EXPECT_EQ(withGlyph, covered);
    // The space is the one covered unit without strokes. Equality also proves that units outside
    // the list draw nothing.
    std::set<uint32_t> drawn = covered;
    drawn.erase(' ');
    EXPECT_EQ(withStrokes, drawn);
}

// Keeps the start point of each stroke in drawing order, so moves[0] belongs to the first glyph
// that draws something. Lines are only counted.
struct Recorder : VectorTextCanvas {
    std::vector<std::pair<int, int>> moves;
    int lines = 0;
    void MoveTo(int x, int y) override { moves.push_back({x, y}); }
    void LineTo(int, int) override { ++lines; }
};

TEST(VectorTextLayout, AdvancesExtentsAndLinePitch) {
    const VectorTextSettings start;
    VectorTextResult a;
    ASSERT_TRUE(RenderVectorText(u"A", start, nullptr, nullptr, &a));
    // The "A" has its centre 9 units, its left bound, to the right of the origin at 32. Its feet
    // at -8 and +8 are narrowed by 0.77 around that centre, giving 34.84 and 47.16. Heights are
    // not narrowed: 20 to 41.
    EXPECT_DOUBLE_EQ(a.minX, 32 + 9 - 0.77 * 8);
    EXPECT_DOUBLE_EQ(a.maxX, 32 + 9 + 0.77 * 8);
    EXPECT_DOUBLE_EQ(a.minY, 32 - 12);
    EXPECT_DOUBLE_EQ(a.maxY, 32 + 9);
    EXPECT_NEAR(a.widthIn, 0.77 * 16 * VectorTextScale(5) / 10000, 1e-12);

    // The empty glyph is 16 units wide and the space 20; times 0.77 that is 12.32 and 15.4, and
    // the whole-number shifts expected are 13 and 16. 0xFFFF advances like a space.
    struct Case {
        std::u16string prefix;
        int shift;  // of the "A" after the prefix
    } cases[] = {{u"\u4E2D", 13}, {u"\uFFFF", 16}, {u"\n", 0}, {u" ", 16}};
    Recorder plain;
    RenderVectorText(u"A", start, &plain, nullptr, nullptr);
    for (const Case& c : cases) {
        Recorder shifted;
        RenderVectorText(c.prefix + u"A", start, &shifted, nullptr, nullptr);
        // Equal counts show that the prefix drew no stroke, so moves[0] is the start of the "A" in
        // both recordings.
        ASSERT_EQ(shifted.moves.size(), plain.moves.size());
        EXPECT_EQ(shifted.moves[0].first - plain.moves[0].first, c.shift);
        // Holds for the lone "\n" as well: it neither advances nor starts a new line, whereas
        // "\r\n" below moves down by one pitch.
        EXPECT_EQ(shifted.moves[0].second, plain.moves[0].second);
    }
    Recorder twoLines;  // line spacing 8: trunc(32 x 1.08) = 34
    RenderVectorText(u"A\r\nA", start, &twoLines, nullptr, nullptr);
    // Three strokes for each "A", so moves[3] starts the second one.
    ASSERT_EQ(twoLines.moves.size(), 6u);
    EXPECT_EQ(twoLines.moves[3].second - twoLines.moves[0].second, 34);
    EXPECT_EQ(twoLines.moves[3].first, twoLines.moves[0].first);

    EXPECT_FALSE(RenderVectorText(u"", start, nullptr, nullptr, nullptr));
}

TEST(VectorTextLayout, SettingsHandedIn) {
    VectorTextSettings given;
    // Odd width, italic and line spacing go to the even number nearer zero, hence -3 becomes -2
    // and not -4. Spacing may stay odd.
    given.width = 101, given.italic = -3, given.lineSpacing = 9, given.spacing = 5;
    const VectorTextSettings even = EvenVectorTextSettings(given);
    EXPECT_EQ(even.width, 100);
    EXPECT_EQ(even.italic, -2);
    EXPECT_EQ(even.lineSpacing, 8);
    EXPECT_EQ(even.spacing, 5);
    EXPECT_EQ(ClampedFontSize(0.5), 1.0);
    EXPECT_EQ(ClampedFontSize(12.5), 12.5);
    EXPECT_EQ(ClampedFontSize(1000), 1000.0);
    // NaN compares false with every number, so a simple lower-bound test would let it through; it
    // has to end up as the minimum.
    EXPECT_EQ(ClampedFontSize(std::nan("")), 1.0);
}

TEST(VectorTextLayout, TheWrittenProgramReadsBackWithTextAndSettings) {
    VectorTextSettings settings;
    // These values are already even, so evening them out could not hide a difference after the
    // round trip.
    settings.italic = 10, settings.width = 120, settings.spacing = -4, settings.lineSpacing = 20;
    settings.fontSize = 12.5;
    const std::u16string text = u"Mivra \u03A9\r\n\u0416x";
    const std::string path = testing::TempDir() + "VTxtRoundTrip.PNC";
    VectorTextResult laid;
    ASSERT_TRUE(RenderVectorText(text, settings, nullptr, path.c_str(), &laid));
    std::ifstream in(path);
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string written = whole.str();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(written.rfind("MI\nTI\nU\nX", 0), 0u);
    // The text is stored as four hex digits per UTF-16 unit, for example 03A9 for the omega and
    // 000D000A for the line break. The break therefore cannot split the #Text line.
    EXPECT_NE(written.find("#Text=004D0069007600720061002003A9000D000A04160078\n#VFIS.i=10\n#VFIS.w=120\n#VFIS.s=-4\n"
                           "#VFIS.ls=20\n#VFIS.fs=12.500000\n\n"),
              std::string::npos);

    TPNCClass program(path.c_str());
    ASSERT_TRUE(program.Load());
    EXPECT_EQ(program.Text(), text);
    EXPECT_EQ(program.Settings().italic, 10);
    EXPECT_EQ(program.Settings().width, 120);
    EXPECT_EQ(program.Settings().spacing, -4);
    EXPECT_EQ(program.Settings().lineSpacing, 20);
    EXPECT_DOUBLE_EQ(program.Settings().fontSize, 12.5);
    // The program spans the laid-out size (file Y up, read back negated).
    EXPECT_NEAR(program.MaxX - program.MinX, laid.widthIn, 2e-4);
    EXPECT_NEAR(program.MaxY - program.MinY, laid.heightIn, 2e-4);
    EXPECT_GT(program.PathLength(), 0);
    std::remove(path.c_str());

    // A file that cannot be created makes the whole call fail, even though the same text was laid
    // out successfully above.
    EXPECT_FALSE(RenderVectorText(text, settings, nullptr, "/nonexistent/folder/VTxt.PNC", nullptr));
}

TEST(VectorTextCommand, PrintsTheProgramReadBackAndRefusesBadInput) {
    const std::string tool = MVTOOL_PATH;
    const std::string path = testing::TempDir() + "VTxtCommand.PNC";
    auto run = RunCommand(tool + " vtext 'Hi' --size 10 " + path);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // "H" is three strokes, "i" two (the dot is a small closed run).
    EXPECT_NE(run.output.find("strokes 5\n"), std::string::npos) << run.output;
    for (const char* key : {"segments ", "length-in ", "width-in ", "height-in "})
        EXPECT_NE(run.output.find(key), std::string::npos) << key;
    // Reading the file back shows that the text and --size reached the program itself, not just
    // the printed summary.
    TPNCClass program(path.c_str());
    ASSERT_TRUE(program.Load());
    EXPECT_EQ(program.Text(), u"Hi");
    EXPECT_DOUBLE_EQ(program.Settings().fontSize, 10);
    std::remove(path.c_str());

    // In turn: a width of 300, a fractional italic, empty text, no output file, a size that is not
    // a number, and a folder that does not exist. Each must give exit code 1 and output beginning
    // with "error ".
    for (const char* bad : {" vtext 'Hi' --width 300 x.PNC", " vtext 'Hi' --italic 1.5 x.PNC", " vtext '' x.PNC",
                            " vtext 'Hi'", " vtext 'Hi' --size abc x.PNC", " vtext 'Hi' /nonexistent/dir/x.PNC"}) {
        const auto refused = RunCommand(tool + bad);
        EXPECT_EQ(refused.exitCode, 1) << bad;
        EXPECT_EQ(refused.output.rfind("error ", 0), 0u) << bad << ": " << refused.output;
    }
}

}  // namespace
