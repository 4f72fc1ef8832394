// The CAM350 export reader: the layer and drill files of a hand-written
// export against goldens and against gerbv, and the record rules case by
// case.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/gerber/CNCGerber.h"
#include "app/importers/Cam350Export.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::test::RunCommand;
using mivra::test::TestDataPath;
using mivra::test::TestEnvironment;

namespace {

// Binary mode keeps the CR LF line ends, which are part of what the goldens and the expected texts
// compare.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Listed by layer index, 0 to 4. The names serve as file names in the output folder as well as in
// the golden folder.
const char* const kLayerFiles[] = {"TOP", "BOTTOM", "MECH", "FLASHES", "THERMAL"};

// An export of the given layer lines and sections (CR LF lines).
std::string Export(const std::string& layers, const std::string& rest) {
    // The settings and the layer list are the sections without which a parse fails, so tests give
    // only what they are about. Both arguments must use plain line feeds: every one becomes CR LF
    // here, and a CR already present would be doubled.
    std::string text = "*SETTINGS\nUNITS 12700000\n*END_SETTINGS\n*LAYERSWID4\n" + layers + "*END_LAYERS\n" + rest;
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
}

// Export units of a length in mils.
std::string U(double mils) {
    // The scale is 12,700,000 units an inch, so 12,700 a mil: U(100) is "1270000", which comes out
    // as X1000 in a layer file. Rounding keeps a product just under a whole number from losing a
    // unit.
    return std::to_string(static_cast<long long>(std::llround(mils * 12700)));
}

// One parser object serves all parses of a test. A second Parse therefore also checks that nothing
// of the first remains, such as layers or the drill path.
class Cam350Test : public ::testing::Test {
protected:
    // The parse of an export text into a fresh folder.
    bool Parse(const std::string& text) {
        // Every parse writes into its own folder (out1, out2, ...), so a check that a file is
        // absent cannot meet one from an earlier parse.
        folder_ = env_.root() / ("out" + std::to_string(++runs_));
        fs::create_directories(folder_);
        return parse_.ParseText(text, folder_.string());
    }
    std::string Stream(int layer) const { return parse_.LayerStream(layer); }

    TestEnvironment env_;
    Cam350Export parse_;
    fs::path folder_;
    int runs_ = 0;
};

// ---- the full fixture ----------------------------------------------------------

TEST_F(Cam350Test, LayerAndDrillFilesEqualTheGoldens) {
    ASSERT_TRUE(parse_.ParseExport(TestDataPath("cam350/board.cam").string(), (env_.root() / "out").string()));
    EXPECT_EQ(parse_.LayerCount(), 5);
    EXPECT_EQ(parse_.ApertureCount(), 27u);
    EXPECT_EQ(parse_.MacroCount(), 2);
    // Layers are counted from 0: 1 is BOTTOM and 3 is FLASHES. The 19 flashes of the latter are
    // the 19 areas summed in FlashAreaSquareMils.
    EXPECT_EQ(parse_.LayerFlashCount(1), 2);
    EXPECT_EQ(parse_.LayerFlashCount(3), 19);
    EXPECT_EQ(parse_.DrillToolCount(), 3);
    EXPECT_EQ(parse_.DrillHitCount(), 3);
    EXPECT_EQ(parse_.DrillPath(), (env_.root() / "out" / "Drill.drl").string());
    for (const char* name : kLayerFiles)
        EXPECT_EQ(ReadFile(env_.root() / "out" / name), ReadFile(TestDataPath(std::string("cam350/golden/") + name)))
            << name;
    EXPECT_EQ(ReadFile(env_.root() / "out" / "Drill.drl"), ReadFile(TestDataPath("cam350/golden/Drill.drl")));
    // Five layer files and the drill file make six. Counting the entries catches a stray file,
    // which the comparisons by name would miss.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(env_.root() / "out")) ++files;
    EXPECT_EQ(files, 6u);
}

TEST_F(Cam350Test, MvtoolPrintsTheCountsOrAnError) {
    // The same fixture through the command line: the printed counts must agree with those the
    // parser reports in the golden test.
    const auto run = RunCommand(std::string(MVTOOL_PATH) + " cam350 " + TestDataPath("cam350/board.cam").string() +
                                " " + (env_.root() / "tool").string());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output,
              "layers 5\napertures 27\nmacros 2\nlayer 0 TOP 0\nlayer 1 BOTTOM 2\nlayer 2 MECH 0\n"
              "layer 3 FLASHES 19\nlayer 4 THERMAL 0\ndrill-tools 3\ndrill-hits 3\n");
    // This export has layers but no settings section, so the tool must fail and write no layer
    // file.
    std::ofstream(env_.root() / "bad.cam") << "*LAYERSWID4\n1 TOP\n*END_LAYERS\n";
    const auto bad = RunCommand(std::string(MVTOOL_PATH) + " cam350 " + (env_.root() / "bad.cam").string() + " " +
                                (env_.root() / "bad").string());
    EXPECT_EQ(bad.exitCode, 1);
    // With position 0, rfind tests only the start of the output, which makes this a prefix check.
    EXPECT_EQ(bad.output.rfind("error ", 0), 0u) << bad.output;
    EXPECT_FALSE(fs::exists(env_.root() / "bad" / "TOP"));
}

// The flashes layer holds one flash of each measurable shape, apart.
double FlashAreaSquareMils() {
    const double pi = 3.14159265358979323846;
    // Square mils, worked out from the nominal sizes and not from the written file. Rounded
    // corners lose (4 - pi) * r * r together, about 343 for r = 20, and four chamfers of 20 lose 4
    // * 20 * 20 / 2 = 800. An obround of 200 by 100 is a 100 square plus a circle of radius 50. A
    // bullet is 150 by 100 plus half a circle of diameter 100. A flash added to the fixture's
    // layer needs its area here.
    const double areas[] = {
        pi * 75 * 75,  // round 150
        120 * 120,
        120 * 120,  // square, turned by 30
        200 * 100,
        200 * 100,  // rectangle at 90 and at 30
        100 * 100 + pi * 50 * 50,
        100 * 100 + pi * 50 * 50,              // obround at -90, oval at 45
        200 * 120 - (4 - pi) * 20 * 20,        // rounded corners r 20
        200 * 120 - 2 * 20 * 20,               // chamfers 20
        pi * (75 * 75 - 30 * 30),              // round donut
        150 * 150 - 60 * 60,                   // square donut
        2 * (std::sqrt(2.0) - 1) * 150 * 150,  // octagon 150 across flats
        1.5 * std::sqrt(3.0) * 75 * 75,        // hexagon of diameter 150
        150 * 120 / 2.0,                       // triangle
        200 * 120 / 2.0,                       // diamond
        pi * 100 * 60,                         // ellipse
        120 * (200 - 40),
        120 * (200 - 40),                       // hexagons with corners cut by 40
        100 * (200 - 50) + pi * 100 * 100 / 8,  // bullet
    };
    double sum = 0;
    for (double a : areas) sum += a;
    return sum;
}

TEST_F(Cam350Test, GerbvReadsEveryLayerAndAgreesWithOurRenderer) {
    if (!excellon_test::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    const fs::path out = env_.root() / "out";
    ASSERT_TRUE(parse_.ParseExport(TestDataPath("cam350/board.cam").string(), out.string()));
    for (const char* name : kLayerFiles) {
        // At 1000 dots an inch one pixel is one mil square, so the pixel count of a picture can be
        // compared directly with an area in square mils.
        const fs::path picture = env_.root() / (std::string(name) + ".png");
        // A border keeps turned macros whole: gerbv's box leaves their
        // rotation out.
        const auto run = RunCommand("gerbv -x png -B 10 -D 1000 -b '#000000' -f '#ffffffff' -o " + picture.string() +
                                    " " + (out / name).string() + " 2>&1");
        ASSERT_EQ(run.exitCode, 0) << name;
        // The only complaint besides the missing end code: the unknown shape.
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);) {
            // Only critical messages matter here, and those that name EOF are the known missing
            // end code. Whatever remains is allowed in TOP alone, and only about the undefined
            // aperture D31.
            if (line.find("CRITICAL") == std::string::npos || line.find("EOF") != std::string::npos) continue;
            EXPECT_TRUE(std::string(name) == "TOP" &&
                        (line.find("Undefined aperture") != std::string::npos || line.find("D31") != std::string::npos))
                << name << ": " << line;
        }
        const mivra::test::CopperGrid reference = mivra::test::GridFromPng(picture.string());
        // An empty reference would mean that gerbv drew nothing, and comparing with it would prove
        // little. THERMAL gets this check too, before it is skipped below.
        ASSERT_GT(reference.Count(), 0) << name;
        if (std::string(name) == "FLASHES") {
            // One percent leaves room for the pixels along the edges. The sum holds because the
            // shapes do not touch each other.
            EXPECT_NEAR(static_cast<double>(reference.Count()), FlashAreaSquareMils(), 0.01 * FlashAreaSquareMils());
        }

        // gerbv draws the thermal primitive as a filled square turned by its
        // rotation, without the ring's hole.
        if (std::string(name) == "THERMAL") continue;
        // The 1000 is the resolution given to gerbv above, so that both grids have the same scale.
        CNCGerber renderer((out / name).string(), true, false);
        ASSERT_TRUE(renderer.Parse(1000, 0, false, false, 0, false)) << name << ": " << renderer.failureText;
        Raster1 ours = renderer.Render(false, false);
        ASSERT_FALSE(ours.IsNull()) << name;
        const mivra::test::Comparison c = mivra::test::CompareCopper(mivra::test::GridFromRendered(ours), reference, 1);
        // Two renderers may round an edge differently; only a difference away from the edges
        // counts as a fault, and the first one is named to help find it.
        EXPECT_EQ(c.farFromEdges, 0) << name << ": first at " << c.firstFarX << "," << c.firstFarY;
    }
}

TEST_F(Cam350Test, TheDrillFileGivesTheSameHolesThroughOurReaderAndGerbv) {
    if (!excellon_test::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    ASSERT_TRUE(parse_.ParseExport(TestDataPath("cam350/board.cam").string(), (env_.root() / "out").string()));
    // Reads back the file that the export wrote, so writer and reader are tested together.
    TDrill drill(parse_.DrillPath().c_str(), 0);
    ASSERT_TRUE(drill.Read());
    const std::vector<excellon_test::Hit> ours = excellon_test::HitsOf(drill);
    ASSERT_EQ(ours.size(), 3u);
    // The fixed numbers, in inches, are needed beside the comparison: a wrong value in the file
    // would be read alike by both programs and pass.
    EXPECT_NEAR(ours[2].x0, 0.9, 1e-6);
    EXPECT_NEAR(ours[2].diameter, 0.125, 1e-6);
    const auto theirs = excellon_test::GerbvHits(parse_.DrillPath(), env_.root());
    // Must hold before the value is used in the next line.
    ASSERT_TRUE(theirs.has_value());
    excellon_test::ExpectSameHits(*theirs, ours, 1e-5, 1e-4, "Drill.drl");
}

// ---- apertures -----------------------------------------------------------------

TEST(Cam350Apertures, IdsBecomeDCodes) {
    // Ids 0 to 9 become 10 to 19, 12 to 21 become 20 to 29 and 24 to 63 become 30 to 69. The ids
    // left between those ranges go behind them: 10, 11, 22 and 23 become 70 to 73, and 64 follows
    // as 74. The table has both ends of each range, where a shift by one would let two ids share a
    // D code. A negative id comes back unchanged.
    const std::pair<int, int> cases[] = {{-5, -5}, {0, 10},  {9, 19},  {10, 70}, {11, 71}, {12, 20},
                                         {21, 29}, {22, 72}, {23, 73}, {24, 30}, {63, 69}, {64, 74}};
    for (const auto& [id, dcode] : cases) EXPECT_EQ(ApertureIdToDCode(id), dcode) << id;
}

TEST(Cam350Apertures, ShapesBecomeDefinitions) {
    // The rows cover plain definitions, macros, an unknown shape and lines that do not read.
    struct Case {
        std::string line;
        std::string definition;  // its start, or the whole when it ends in "*%" or is a comment
    };
    // A quarter turn swaps the sides (200 by 100 mils at -90 is 0.1 by 0.2 inch) and a half turn
    // changes nothing, while other angles need a macro of their own. The octagon is given across
    // its flats: 1 inch divided by the cosine of 22.5 degrees is 1.08239, and its turn is 10 +
    // 22.5 = 32.5. Shape names are matched without regard to case. The number in the line is used
    // as it stands, without the mapping tested above. An unknown shape gives a comment, and a bad
    // number or a missing shape gives nothing.
    const Case cases[] = {
        {"10 Oblong w:" + U(200) + " h:" + U(100) + " a:-90", "%ADD10O,0.10000X0.20000*%"},
        {"10 Oblong w:" + U(200) + " h:" + U(100) + " a:180", "%ADD10O,0.20000X0.10000*%"},
        {"11 Oblong w:" + U(200) + " h:" + U(100) + " a:45", "%AMOVAL_Mivra11_200x100_a45*\r\n"},
        {"12 Rectangle Sq w:" + U(200) + " h:" + U(100) + " a:90", "%ADD12R,0.10000X0.20000*%"},
        {"13 Rectangle Sq w:" + U(200) + " h:" + U(100) + " a:30",
         "%AMRECTANGLE_SQ_Mivra13_200x100_a30*\r\n4,1,4,-0.10000,-0.05000,0.10000,-0.05000,0.10000,0.05000,"
         "-0.10000,0.05000,-0.10000,-0.05000,30.00000*\r\n%%ADD13RECTANGLE_SQ_Mivra13_200x100_a30*%"},
        {"14 Octagon Reg w:12700000 a:10", "%ADD14P,1.08239X8X32.50000*%"},
        {"15 Thermal Rnd od:" + U(60) + " id:" + U(40) + " sa:45 n:4 g:" + U(10) + " a:30",
         "%ADD15THERMAL_ROUND_Mivra4,0.06000X0.04000X45.00000X30.00000X0.01000*%"},
        {"16 Thermal Rnd od:1 id:1 sa:0 n:12 g:1 a:0", "%ADD16THERMAL_ROUND_Mivra12,"},
        {"17 Blob x:1", "G04 !!! APERTURE '17 - Blob' !!! *"},
        {"18 Custom nm:MYPAD a:45", "%ADD18MYPAD*%"},
        {"19 rOUND d:" + U(10), "%ADD19C,0.01000*%"},
        {"20 Square s:" + U(50) + " a:270", "%ADD20R,0.05000X0.05000*%"},
        {"21 Donut Rnd od:" + U(50) + " id:" + U(20), "%ADD21C,0.05000X0.02000*%"},
        {"22 Rectangle Cham w:" + U(50) + " h:" + U(40) + " c:" + U(5) + " a:0",
         "%ADD22RECT_CHAM_Mivra,0.05000X0.04000X0.00500X180.00000*%"},
        {"100000 Round d:1", ""},
        {"-1 Round d:1", ""},
        {"x1 Round d:1", ""},
        {"23", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        const std::string got = Cam350ApertureDefinition(c.line);
        // An empty expectation needs a full comparison, because an empty start would match every
        // result.
        if (c.definition.empty())
            EXPECT_EQ(got, "") << c.line;
        else
            EXPECT_EQ(got.substr(0, c.definition.size()), c.definition) << c.line;
        // The other rows compare only the beginning, so the end is checked here for every
        // definition. Comments for unknown shapes end differently and are left out.
        if (!got.empty() && got.rfind("G04", 0) != 0) {
            EXPECT_EQ(got.substr(got.size() - 2), "*%") << c.line;
        }
    }
    EXPECT_EQ(Cam350ShapeIndex("Moire"), 20);
    // Text after the shape's name does not disturb the match, and -1 stands for an unknown name.
    EXPECT_EQ(Cam350ShapeIndex("Rectangle Rnd w:1"), 1);
    EXPECT_EQ(Cam350ShapeIndex("Blob"), -1);
}

TEST(Cam350Apertures, AnEllipseOfTwoMilsStepsTwiceAsFar) {
    // w / 98 is below 0.001 inch: the doubled step gives 49 upper points
    // and the end point instead of 99 and the end point.
    auto corners = [](const std::string& definition) {
        // Adds up the outline strips of a macro by the point count that follows "4,1,". A single
        // strip that states 100 gives 100 / 2 - 1 = 49, and the end point added at the return
        // makes 50.
        int total = 0;
        for (size_t at = definition.find("4,1,"); at != std::string::npos; at = definition.find("4,1,", at + 1))
            total += std::atoi(definition.c_str() + at + 4) / 2 - 1;  // upper points of a strip less the shared one
        return total + 1;
    };
    EXPECT_EQ(corners(Cam350ApertureDefinition("30 Ellipse w:" + U(2) + " h:" + U(1) + " a:0")), 50);
    // Here 0.2 inch / 98 is about 0.002 inch, above the bound, so the step is not doubled.
    EXPECT_EQ(corners(Cam350ApertureDefinition("31 Ellipse w:" + U(200) + " h:" + U(100) + " a:0")), 100);
}

TEST(Cam350Apertures, MoireRingsAreBounded) {
    // The count comes from the input. Without a bound, two thousand million rings would be built
    // as text.
    const std::string many = Cam350ApertureDefinition("40 Moire rw:10 rg:10 n:2000000000 lw:1 le:5 a:0");
    size_t rings = 0;
    // The line feed in the pattern ties it to the start of a line, so the same characters inside a
    // row of numbers are not counted.
    for (size_t at = many.find("\n1,1,"); at != std::string::npos; at = many.find("\n1,1,", at + 1)) ++rings;
    EXPECT_EQ(rings, static_cast<size_t>(kCam350MaxMoireRings));
}

// ---- records ---------------------------------------------------------------------

TEST_F(Cam350Test, GraphicRecordsFollowTheirRules) {
    // One stream of records runs through several rules in turn, so their order is part of the
    // test. A record whose numbers run short may continue on the next line, but is dropped when
    // another record begins first. The huge count has only four numbers behind it and must draw
    // nothing, and layer -1 does not exist.
    const std::string text = Export("1 TOP\n2 BOTTOM\n",
                                    "*GRAPHIC\nLAYER 0\nAPERID 10\n"
                                    "LINE 2 " +
                                        U(100) + " " + U(100) + "\n " + U(100) + " " + U(100) +
                                        "\n"  // equal points, continued
                                        "LINE 3 0 0 " +
                                        U(10) +
                                        " 0\n"  // one number short, then dropped
                                        "FILL 128\nFILL 129\n"
                                        "POLYGON 3 0 0 " +
                                        U(10) + " 0 0 " + U(10) +
                                        "\n"
                                        "FILL 0\n"
                                        " 1 2\n"  // nothing pending
                                        "LINE 2000000000 0 0 1 1\n"
                                        "LAYER -1\n"
                                        "LAYER 1\nAPERID 64\nLINE 2 0 0\n " +
                                        U(10) + " " + U(20) +
                                        "\n"
                                        "*END_GRAPHIC\n");
    ASSERT_TRUE(Parse(text));
    // The line of two equal points becomes a flash (D03) at 0.1 inch, written 1000. The two FILL
    // lines, 128 and 129, leave a single switch to clear polarity, and dark returns after the
    // polygon. The outline ends with an extra move to its first point, which closes it.
    EXPECT_EQ(Stream(0),
              "G54D70*\r\nG01X1000Y1000D03*\r\nG01%LPC*%\r\nG36*\r\nX0Y0D02*\r\nG01X100Y0D01*\r\nX0Y100D01*\r\n"
              "X0Y0D01*\r\nG37*\r\n%LPD*%\r\n");
    // The aperture in use carries over to the next layer: D70 is selected first and D74 (id 64)
    // follows. The line itself was read across two text lines.
    EXPECT_EQ(Stream(1), "G54D70*\r\nG54D74*\r\nG01X0Y0D02*\r\nX100Y200D01*\r\n");
}

TEST_F(Cam350Test, MacroBlocksCarryTheirExposureAndWidth) {
    // A second FILL 3 turns the exposure back: the first circle of A has 1, the second 0. CIRC
    // gives a radius and the macro a diameter, so 5 mils become 0.0100. The graphic line at the
    // end puts a record on TOP, whose file is then read for the macros.
    const std::string text =
        Export("1 TOP\n", "*CAP_LIBRARY\n*CAP A\nFILL 3\nWIDTH " + U(10) + "\nLINE 2 0 0 " + U(20) + " 0\nCIRC 0 0 " +
                              U(5) + "\nFILL 3\nCIRC 0 0 " + U(2) + "\n*END_CAP\n*CAP B\nCIRC 0 0 " + U(5) +
                              "\nPOLYGON 3 0 0\n " + U(10) + " 0 0 " + U(10) +
                              "\n*END_CAP\n*END_CAP_LIBRARY\n"
                              "*GRAPHIC\nLAYER 0\nLINE 2 0 0 1 1\n*END_GRAPHIC\n");
    ASSERT_TRUE(Parse(text));
    EXPECT_EQ(parse_.MacroCount(), 2);
    const std::string file = ReadFile(folder_ / "TOP");
    // Searched as one piece, so the order of the macros and the comments around them are checked
    // too. The triangle of B states 3 but lists four points, the last equal to the first.
    EXPECT_NE(file.find("G04 Begin Macro Apertures *\r\n%AMA*\r\n20,1,0.0100,0.0000,0.0000,0.0200,0.0000,0.0000*\r\n"
                        "1,1,0.0100,0.0000,0.0000*\r\n1,0,0.0040,0.0000,0.0000*\r\n%\r\n%AMB*\r\n"
                        "1,0,0.0100,0.0000,0.0000*\r\n4,0,3,0.0000,0.0000,0.0100,0.0000,0.0000,0.0100,0.0000,0.0000,"
                        "0.0000*\r\n%\r\nG04 End Macro Apertures *\r\n"),
              std::string::npos)
        << file;
    // A LINE whose count does not read ends the parse in a macro block.
    EXPECT_FALSE(Parse(Export("1 TOP\n", "*CAP_LIBRARY\n*CAP A\nLINE x\n*END_CAP\n*END_CAP_LIBRARY\n")));
    // The parse before this one had a layer; a failed parse must not leave it readable.
    EXPECT_EQ(parse_.LayerCount(), 0);
}

TEST_F(Cam350Test, PadsFlashOnTheirLayerAlsoWithoutGraphics) {
    // The third number is the layer's index from 0, so 1 is BOTTOM although its line starts with
    // 2. The fourth is the aperture id: 3 becomes D13, as 5 becomes D15. The last pad has a letter
    // for its layer and is dropped, which leaves two flashes.
    const std::string text = Export("1 TOP\n2 BOTTOM\n3 EMPTY\n",
                                    "*PADS2\n" + U(100) + " " + U(200) + " 1 3\n" + U(300) + " " + U(200) +
                                        " 1 3\n1 2 x 3\n*END_PADS\n*GRAPHIC\nLAYER 0\nAPERID 5\n*END_GRAPHIC\n");
    ASSERT_TRUE(Parse(text));
    // The aperture in use is selected again after the pads.
    EXPECT_EQ(Stream(1), "G54D13*\r\nG01X1000Y2000D03*\r\nG01X3000Y2000D03*\r\nG04 end flash *\r\nG54D15*\r\n");
    EXPECT_EQ(parse_.LayerFlashCount(1), 2);
    // Being selected is enough for TOP to get a file, though nothing is drawn on it. EMPTY is only
    // listed, so it gets none.
    EXPECT_TRUE(parse_.LayerFileWritten(0));
    EXPECT_TRUE(parse_.LayerFileWritten(1));
    EXPECT_FALSE(parse_.LayerFileWritten(2));
    EXPECT_FALSE(fs::exists(folder_ / "EMPTY"));
}

TEST_F(Cam350Test, ToolsAreDefinedOnceAndOnlyPlatedPathsDrilled) {
    // Tool 5 is defined twice, with 20 and then 30 mils, and the first size stays. Tool 6 comes
    // without the colon and is read all the same. Its only hit is on a non-plated path, so it
    // appears in the header but drills nothing.
    const std::string text =
        Export("1 TOP\n", "*NC_TOOL_TBLS\nNC_TOOL_TBL 1\nNC_TOOL: 5 0 0 " + U(20) + "\nNC_TOOL: 5 0 0 " + U(30) +
                              "\nEND_NC_TOOL_TBL\nNC_TOOL_TBL 2\nNC_TOOL 6 0 0 " + U(40) +
                              "\nEND_NC_TOOL_TBL\n*END_NC_TOOL_TBLS\n*NC_PATHS\nPLATED_DRILL_PATH 1 2 5\nNC_LOC HIT: " +
                              U(100) + " " + U(200) +
                              "\nEND_NC_LOCS\nNON_PLATED_DRILL_PATH 1 2 6\nNC_LOC HIT: 1 1\n"
                              "END_NC_LOCS\n*END_NC_PATHS\n");
    ASSERT_TRUE(Parse(text));
    // Hits are in inches with five decimals: 100 and 200 mils are 0.10000 and 0.20000.
    EXPECT_EQ(ReadFile(folder_ / "Drill.drl"),
              "M48\r\nINCH\r\nVER,1\r\nFMAT,2\r\nT5C0.0200\r\nT6C0.0400\r\n%\r\nT5\r\nX0.10000Y0.20000\r\nM30\r\n");
    EXPECT_EQ(parse_.DrillName(), "Drill.drl");
    // Without NC sections no drill file is written.
    ASSERT_TRUE(Parse(Export("1 TOP\n", "")));
    // The parse before set a path, so the empty one shows that it was reset.
    EXPECT_EQ(parse_.DrillPath(), "");
    EXPECT_FALSE(fs::exists(folder_ / "Drill.drl"));
}

TEST_F(Cam350Test, LayerNamesAreListedAsReadAndFilesNamedSafely) {
    // A layer's index is its place in the list; the number at the start of the line does not set
    // it. The graphic section selects all nine layers, so that each gets a file and its name is
    // put to use.
    const std::string text = Export("2 BOTTOM\n\n../a\nDrill.drl\n7 Drill.drl\n8 TOP\n9 top\n10 ..\n11 a/b\n",
                                    "*GRAPHIC\nLAYER 0\nLAYER 1\nLAYER 2\nLAYER 3\nLAYER 4\nLAYER 5\nLAYER 6\n"
                                    "LAYER 7\nLAYER 8\nAPERID 1\n*END_GRAPHIC\n");
    ASSERT_TRUE(Parse(text));
    // A line that is empty or lacks its number is listed by its place counted from 1, so the
    // second line is "Layer [2]".
    const std::vector<std::string> names = {"BOTTOM", "Layer [2]", "Layer [3]", "Layer [4]", "Drill.drl",
                                            "TOP",    "top",       "..",        "a/b"};
    // Blanks, brackets and slashes become underscores, and ".." becomes "_.". Two names are
    // replaced by the index instead: "Drill.drl" would take the name of the drill file, and "top"
    // differs from "TOP" only in case, which would be one file on systems that ignore case.
    const std::vector<std::string> files = {"BOTTOM", "Layer__2_",   "Layer__3_", "Layer__4_", "Layer-4.gbr",
                                            "TOP",    "Layer-6.gbr", "_.",        "a_b"};
    EXPECT_EQ(parse_.LayerNames(), names);
    EXPECT_EQ(parse_.LayerFileNames(), files);
    for (const auto& entry : fs::directory_iterator(folder_))
        EXPECT_EQ(entry.path().parent_path(), folder_) << entry.path();
    // The export has no NC sections, so such a file could only be the layer of that name.
    EXPECT_FALSE(fs::exists(folder_ / "Drill.drl"));
    // The raw name "../a" would have ended here, outside the output folder.
    EXPECT_FALSE(fs::exists(folder_.parent_path() / "a"));
}

TEST_F(Cam350Test, MissingSectionsFailAndUnitLinesAreOnlyLogged) {
    EXPECT_FALSE(parse_.ParseExport(""));
    EXPECT_FALSE(parse_.ParseExport((env_.root() / "absent.cam").string()));
    // Settings are missing here, and the layers in the next case. After that both markers stand on
    // one line, which does not count as a section.
    EXPECT_FALSE(Parse("*LAYERSWID4\n1 TOP\n*END_LAYERS\n"));
    EXPECT_FALSE(Parse("*SETTINGS\nX\n*END_SETTINGS\n"));
    EXPECT_FALSE(Parse("*SETTINGS*END_SETTINGS\n*LAYERSWID4\n1 TOP\n*END_LAYERS\n"));
    EXPECT_EQ(parse_.LayerCount(), 0);
    // Another unit is logged; the fixed scale still holds.
    ASSERT_TRUE(
        Parse("*SETTINGS\nUNITS 25400000\n*END_SETTINGS\n*LAYERSWID4\n1 TOP\n*END_LAYERS\n*GRAPHIC\n"
              "LAYER 0\nLINE 2 0 0 12700000 0\n*END_GRAPHIC\n"));
    // At the fixed scale 12,700,000 units are one inch, written X10000. Had the UNITS line been
    // applied, it would be X5000.
    EXPECT_EQ(Stream(0), "G01X0Y0D02*\r\nX10000Y0D01*\r\n");
}

}  // namespace
