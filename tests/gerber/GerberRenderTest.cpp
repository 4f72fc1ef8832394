// Small layers rendered at 1000 dpi (one dot a mil), checked against
// hand-worked rasters or against geometric properties.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/EConvertError.h"
#include "app/gerber/CNCGerber.h"
#include "app/gerber/Gerber.h"
#include "tests/gerber/GerberTestSupport.h"
#include "tests/gerber/GerbvReference.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/gerber/RenderFixture.h"

using namespace mivra::test;

namespace {


std::string FlashLayer(const std::string& aperture) {
    return InchLayer("%ADD10" + aperture + "*%\nD10*\nX0Y0D03*\n");
}

TEST(GerberRender, StandardAperturesMatchHandCheckedRasters) {
    struct Case {
        const char* aperture;
        std::vector<std::string> art;
    };
    const Case cases[] = {
        // 4 x 5 dots exactly.
        {"R,0.004X0.005", {"####", "####", "####", "####", "####"}},
        // A traced rim of radius 2 (diameter less half a dot on each side).
        {"C,0.005", {".###.", "#####", "#####", "#####", ".###."}},
        // Diameter 1: a single dot.
        {"C,0.001", {"#"}},
        // An upright obround 3 x 7: its ends round to full rows.
        {"O,0.003X0.007", {"###", "###", "###", "###", "###", "###", "###"}},
        // 4 x 8 exactly, with round ends, not a dot larger each way.
        {"O,0.004X0.008", {".##.", "####", "####", "####", "####", "####", "####", ".##."}},
        // A 9-dot circle with a 5-dot square hole (x and y within 2).
        {"C,0.009X0.005X0.005",
         {"..#####..", ".#######.", "##.....##", "##.....##", "##.....##", "##.....##", "##.....##", ".#######.",
          "..#####.."}},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        RenderedLayer layer = RenderGerberText(env, FlashLayer(c.aperture));
        ASSERT_TRUE(layer.ok) << c.aperture << ": " << layer.failure;
        EXPECT_EQ(CopperArt(layer), c.art) << c.aperture;
    }
}

// A pad with a hole is the same pad less a hole that sits where a flash of
// the hole's own size would; what lies under the hole stays.  Even and odd
// outer and hole sizes, round and square holes, on circles, obrounds,
// rectangles and polygons, plain and mirrored.
TEST(GerberRender, PadsWithAHoleAreThePadLessTheHole) {
    struct Case {
        const char* holed;  // the aperture with its hole
        const char* plain;  // the same without
        const char* hole;   // a flash the size of the hole
    };
    const Case cases[] = {
        {"C,0.010X0.004", "C,0.010", "C,0.004"},
        {"C,0.011X0.004", "C,0.011", "C,0.004"},
        {"C,0.012X0.005", "C,0.012", "C,0.005"},
        {"C,0.025X0.013", "C,0.025", "C,0.013"},
        {"C,0.014X0.006X0.006", "C,0.014", "R,0.006X0.006"},
        {"O,0.010X0.016X0.004", "O,0.010X0.016", "C,0.004"},
        {"R,0.012X0.010X0.005", "R,0.012X0.010", "C,0.005"},
        {"R,0.013X0.013X0.004X0.006", "R,0.013X0.013", "R,0.004X0.006"},
        {"P,0.016X6X0X0.006", "P,0.016X6X0", "C,0.006"},
    };
    for (const Case& c : cases) {
        // Flashes 50 dots apart: a dot with the holed pad over it, the plain
        // pad, the hole's size alone, the holed pad alone, the dot alone.
        const std::string text = InchLayer(std::string("%ADD10") + c.holed + "*%\n%ADD11" + c.plain + "*%\n%ADD12" +
                                           c.hole + "*%\n%ADD13C,0.008*%\n" +
                                           "D13*\nX0Y0D03*\nD10*\nX0Y0D03*\nD11*\nX0500Y0D03*\n"
                                           "D12*\nX1000Y0D03*\nD10*\nX1500Y0D03*\nD13*\nX2000Y0D03*\n");
        for (int bits : {0, 1, 2}) {
            TestEnvironment env;
            RenderOptions options;
            options.mirrorBits = bits;
            const RenderedLayer layer = RenderGerberText(env, text, options);
            ASSERT_TRUE(layer.ok) << c.holed << ": " << layer.failure;
            const double sx = bits & 1 ? -1 : 1;
            const int x0 = layer.DotX(0), y0 = layer.DotY(0);
            const int step = layer.DotX(sx * 50) - x0;
            auto at = [&](int flash, int dx, int dy) { return layer.Copper(x0 + flash * step + dx, y0 + dy); };
            int holeDots = 0, shown = 0;
            for (int dy = -12; dy <= 12; ++dy)
                for (int dx = -12; dx <= 12; ++dx) {
                    const bool plain = at(1, dx, dy), hole = at(2, dx, dy), holed = at(3, dx, dy), dot = at(4, dx, dy);
                    holeDots += hole;
                    shown += hole && dot;
                    EXPECT_EQ(holed, plain && !hole) << c.holed << " mirror " << bits << " at " << dx << "," << dy;
                    EXPECT_EQ(at(0, dx, dy), holed || (hole && dot))
                        << c.holed << " over a dot, mirror " << bits << " at " << dx << "," << dy;
                }
            EXPECT_GT(holeDots, 8) << c.holed;
            EXPECT_GT(shown, 8) << c.holed;
        }
    }
}

TEST(GerberRender, ApertureAreasStayWithinTheRasterRounding) {
    struct Case {
        std::string aperture;
        double area;       // dots²
        double perimeter;  // dots
        double band;       // dots of rim, in or out, per dot of outline
    };
    std::vector<Case> cases;
    for (double d : {2.0, 3.0, 7.0, 10.0, 13.0, 25.0, 50.0, 121.0, 250.0}) {
        char text[64];
        std::snprintf(text, sizeof text, "C,%.4f", d / 1000);
        cases.push_back({text, std::numbers::pi * d * d / 4, std::numbers::pi * d, 0.5});
    }
    for (auto [w, h] : {std::pair{24.0, 86.0}, {119.2, 59.6}, {40.0, 10.0}}) {
        char text[64];
        std::snprintf(text, sizeof text, "O,%.4fX%.4f", w / 1000, h / 1000);
        double r = std::min(w, h) / 2;
        cases.push_back(
            {text, std::numbers::pi * r * r + (std::max(w, h) - 2 * r) * 2 * r, 2 * std::numbers::pi * r + 2 * (std::max(w, h) - 2 * r), 1});
    }
    for (int k : {3, 4, 5, 6, 8, 12}) {
        double d = 60;
        char text[64];
        std::snprintf(text, sizeof text, "P,%.4fX%d", d / 1000, k);
        cases.push_back({text, k / 2.0 * (d / 2) * (d / 2) * std::sin(2 * std::numbers::pi / k), k * d * std::sin(std::numbers::pi / k), 1});
    }
    for (const Case& c : cases) {
        TestEnvironment env;
        RenderedLayer layer = RenderGerberText(env, FlashLayer(c.aperture));
        ASSERT_TRUE(layer.ok) << c.aperture;
        // Circles trace their rim half a dot inside the outline, so their rim
        // dots fall in or out evenly; obrounds and polygons trace it on the
        // outline and keep every rim dot.
        EXPECT_NEAR(static_cast<double>(layer.copper), c.area, c.perimeter * c.band + 2) << c.aperture;
    }
}

TEST(GerberRender, GrowthWidensDarkAndNarrowsClearApertures) {
    // A 10.2-dot square is 10 dots, dark or as a clear cut; a 10.7-dot one 11.
    TestEnvironment env;
    RenderedLayer dark = RenderGerberText(env, FlashLayer("R,0.0102X0.0102"));
    EXPECT_EQ(dark.copper, 100);
    RenderedLayer cut =
        RenderGerberText(env, InchLayer("%ADD10R,0.020X0.020*%\n%ADD11R,0.0102X0.0102*%\nD10*\nX0Y0D03*\n"
                                        "%LPC*%\nD11*\nX0Y0D03*\n"));
    EXPECT_EQ(cut.copper, 400 - 100);
    RenderedLayer wider =
        RenderGerberText(env, InchLayer("%ADD10R,0.020X0.020*%\n%ADD11R,0.0107X0.0107*%\nD10*\nX0Y0D03*\n"
                                        "%LPC*%\nD11*\nX0Y0D03*\n"));
    EXPECT_EQ(wider.copper, 400 - 121);

    // With a growth of 2 dots a 20-dot circle is drawn 22 dots wide and a
    // 10-dot clear circle 8 dots wide.
    RenderOptions grown;
    grown.growth = 2;
    RenderedLayer circle = RenderGerberText(env, FlashLayer("C,0.020"), grown);
    EXPECT_NEAR(static_cast<double>(circle.copper), std::numbers::pi * 22 * 22 / 4, std::numbers::pi * 22 / 2 + 2);
    RenderedLayer ring = RenderGerberText(
        env, InchLayer("%ADD10C,0.040*%\n%ADD11C,0.010*%\nD10*\nX0Y0D03*\n%LPC*%\nD11*\nX0Y0D03*\n"), grown);
    EXPECT_NEAR(static_cast<double>(ring.copper), std::numbers::pi * (42 * 42 - 8 * 8) / 4, std::numbers::pi * 50 / 2 + 4);
}

TEST(GerberRender, StrokesCoverTheNearestWholeNumberOfDotsWhereverTheyLie) {
    // Horizontal and vertical draws of round apertures, their ends at any
    // tenth of a dot: the rows (or columns) they cover are the nearest
    // whole number to the aperture's size.
    for (double width : {3.9, 5.0, 7.9, 8.0, 10.2, 11.8}) {
        for (int tenth : {0, 3, 5, 7}) {
            // Coordinates in tenths of a dot.
            char text[256];
            std::snprintf(text, sizeof text, "%%ADD10C,%.5f*%%\nD10*\nX%dY%dD02*\nX%dY%dD01*\nX%dY%dD02*\nX%dY%dD01*\n",
                          width / 1000, tenth, tenth, 3000 + tenth, tenth, tenth, 1000 + tenth, tenth, 4000 + tenth);
            TestEnvironment env;
            RenderedLayer layer = RenderGerberText(env, InchLayer(text));
            ASSERT_TRUE(layer.ok) << layer.failure;
            const int nearest = static_cast<int>(std::floor(width + 0.5));
            int rows = 0, columns = 0;
            for (int k = -20; k <= 20; ++k) {
                rows += layer.Copper(layer.DotX(150), layer.DotY(0) + k);
                columns += layer.Copper(layer.DotX(0) + k, layer.DotY(250));
            }
            EXPECT_EQ(rows, nearest) << width << " at ." << tenth;
            EXPECT_EQ(columns, nearest) << width << " at ." << tenth;
        }
    }
}

TEST(GerberRender, SlantedStrokesAndArcsKeepTheirWidth) {
    // Stamping a disc at whole dots along a slanted path widens it; the
    // swept disc keeps the area of the true stroke (width x length plus the
    // round ends), up to the dots along its outline.
    struct Case {
        const char* name;
        const char* data;
        double area;
    };
    const double width = 7.9;
    const double ends = std::numbers::pi * width * width / 4;
    const Case cases[] = {
        {"slope 0.57", "X0Y0D02*\nX03000Y01700D01*\n", width * std::hypot(300, 170) + ends},
        {"45 degrees", "X0Y0D02*\nX02500Y02500D01*\n", width * std::hypot(250, 250) + ends},
        {"full circle", "G75*\nX01000Y0D02*\nG03X01000Y0I-01000J0D01*\n", width * 2 * std::numbers::pi * 100},
        {"quarter arc", "G75*\nX01000Y0D02*\nG03X0Y01000I-01000J0D01*\n", width * std::numbers::pi / 2 * 100 + ends},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        RenderedLayer layer = RenderGerberText(env, InchLayer(std::string("%ADD10C,0.0079*%\nD10*\n") + c.data));
        ASSERT_TRUE(layer.ok) << c.name << ": " << layer.failure;
        EXPECT_NEAR(static_cast<double>(layer.copper), c.area, 0.025 * c.area) << c.name;
    }
}

TEST(GerberRender, RegionGrowthMovesEveryEdgeByHalfTheGrowth) {
    const std::string square =
        InchLayer("G36*\nX0Y0D02*\nX01000Y0D01*\nX01000Y01000D01*\nX0Y01000D01*\nX0Y0D01*\nG37*\n");
    TestEnvironment env;
    EXPECT_EQ(RenderGerberText(env, square).copper, 100 * 100);
    RenderOptions grown;
    grown.growth = 4;
    // The growth as the layer takes it (hundredths, less a trace), round
    // corners of that radius.
    const double g = 4 - 0.0053333;
    const double area = (100 + g) * (100 + g) - (4 - std::numbers::pi) * g * g / 4;
    EXPECT_NEAR(static_cast<double>(RenderGerberText(env, square, grown).copper), area, 4 * 100 * 0.5);
}

TEST(GerberRender, RepeatedStampAfterOtherDrawingIsStampedAgain) {
    // A circle with a hole is stamped as a footprint; a clear cut over it,
    // then the same flash again, must bring the copper back.
    TestEnvironment env;
    RenderedLayer layer =
        RenderGerberText(env, InchLayer("%ADD10C,0.020X0.006*%\n%ADD11R,0.040X0.040*%\nD10*\nX0Y0D03*\n"
                                        "%LPC*%\nD11*\nX0Y0D03*\n%LPD*%\nD10*\nX0Y0D03*\nX0Y0D03*\n"));
    ASSERT_TRUE(layer.ok) << layer.failure;
    EXPECT_NEAR(static_cast<double>(layer.copper), std::numbers::pi * (100 - 9), std::numbers::pi * 26 / 2 + 4);
    EXPECT_TRUE(layer.Copper(layer.DotX(8), layer.DotY(0)));
    EXPECT_FALSE(layer.Copper(layer.DotX(0), layer.DotY(0)));
}

TEST(GerberRender, OutlineRunsThroughEveryPointGiven) {
    // Three points announced after the start, and a last point that does
    // not return to the start: the square still closes through all four.
    TestEnvironment env;
    RenderedLayer layer = RenderGerberText(
        env, InchLayer("%AMQ*\n4,1,3,0,0,0,0.020,0.020,0.020,0.020,0,0*%\n%ADD10Q*%\nD10*\nX0Y0D03*\n"));
    ASSERT_TRUE(layer.ok) << layer.failure;
    EXPECT_EQ(layer.copper, 20 * 20);
}

TEST(GerberRender, TinyArcWithAWideApertureStillDraws) {
    // An arc of half a dot's radius drawn with a 10-dot aperture is a blob
    // about that wide (the radius is taken to the whole dot), not nothing.
    TestEnvironment env;
    RenderedLayer layer =
        RenderGerberText(env, InchLayer("%ADD10C,0.010*%\nD10*\nG75*\nX0005Y0D02*\nG03X-0005Y0I-0005J0D01*\n"));
    ASSERT_TRUE(layer.ok) << layer.failure;
    EXPECT_GT(layer.copper, std::numbers::pi * 25 - 10);
    EXPECT_LT(layer.copper, std::numbers::pi * 36);
}

TEST(GerberRender, LargeGrowthStrokesOutlinesAndInvertedStampingStampsTwice) {
    TestEnvironment env;
    // An outline primitive takes no growth itself; above 1.5 dots of growth
    // its edges are stroked afterwards.
    const std::string outline = InchLayer("%AMT*\n4,1,3,0,0,0.040,0,0,0.040,0,0,0*%\n%ADD10T*%\nD10*\nX0Y0D03*\n");
    auto copperWithGrowth = [&](double growth, bool inverted, const std::string& text) {
        RenderOptions options;
        options.growth = growth;
        options.invertedStamping = inverted;
        RenderedLayer layer = RenderGerberText(env, text, options);
        EXPECT_TRUE(layer.ok) << layer.failure;
        return layer.copper;
    };
    const int64_t plain = copperWithGrowth(0, false, outline);
    EXPECT_EQ(copperWithGrowth(1.5, false, outline), plain);
    EXPECT_GT(copperWithGrowth(1.6, false, outline), plain + 60);

    // Inverted stamping turns every stamp round, so a draw before a region
    // is filled over; from a growth of 1 dot a second pass stamps every
    // object again over the region fills.
    const std::string drawThenRegion = InchLayer(
        "%ADD10C,0.010*%\nD10*\nX-0200Y0500D02*\nX01200Y0500D01*\nG36*\nX0Y0D02*\nX01000Y0D01*\n"
        "X01000Y01000D01*\nX0Y01000D01*\nX0Y0D01*\nG37*\n");
    EXPECT_EQ(copperWithGrowth(0.5, true, drawThenRegion), 100 * 100);
    EXPECT_NEAR(static_cast<double>(copperWithGrowth(2, true, drawThenRegion)), 100 * 100 - 12 * 100, 150);
}

// The flash point of a macro layer and a probe relative to it (x right,
// y up, in dots).
struct MacroProbe {
    int dx;
    int dy;
    bool copper;
};

TEST(GerberRender, MacroPrimitivesDrawTheirShapes) {
    struct Case {
        const char* name;
        const char* primitives;  // the body of %AMM*...%
        std::vector<MacroProbe> probes;
        double area;  // expected copper, or < 0 for none
        double tolerance;
    };
    const Case cases[] = {
        {"circle off centre",
         "1,1,0.010,0.005,0",
         {{5, 0, true}, {9, 0, true}, {-1, 0, false}, {11, 0, false}},
         std::numbers::pi * 25,
         std::numbers::pi * 5 + 2},
        {"vector line", "20,1,0.004,0,0,0.020,0,0", {{10, 0, true}, {10, 3, false}, {22, 0, false}}, 80, 28},
        {"vector line, old code 2", "2,1,0.004,0,0,0.020,0,0", {{10, 0, true}, {10, 3, false}, {22, 0, false}}, 80, 28},
        {"vector line turned 90", "20,1,0.004,0,0,0.020,0,90", {{0, 10, true}, {3, 10, false}, {10, 0, false}}, 80, 28},
        {"centre line turned 30", "21,1,0.020,0.004,0,0,30", {{0, 0, true}, {8, 4, true}, {8, -4, false}}, 80, 40},
        {"lower-left line", "22,1,0.010,0.004,0,0,0", {{5, 2, true}, {-2, 2, false}, {5, -2, false}}, 40, 16},
        {"outline triangle",
         "4,1,3,0,0,0.020,0,0,0.020,0,0,0",
         {{4, 4, true}, {15, 15, false}, {-2, -2, false}},
         200,
         40},
        {"macro polygon",
         "5,1,6,0,0,0.020,0",
         {{0, 0, true}, {9, 0, true}, {12, 0, false}},
         1.5 * std::sqrt(3.0) * 100,
         62},
        {"thermal gaps on the axes",
         "7,0,0,0.040,0.024,0.006,0",
         {{16, 0, false},
          {0, 16, false},
          {-16, 0, false},
          {0, -16, false},
          {11, 11, true},
          {-11, -11, true},
          {0, 0, false}},
         std::numbers::pi * (400 - 144) - 4 * 6 * 8,
         150},
        {"thermal turned 45", "7,0,0,0.040,0.024,0.006,45", {{16, 0, true}, {0, 16, true}, {11, 11, false}}, -1, 0},
        {"moire rings and cross hair",
         "6,0,0,0.050,0.004,0.004,3,0.002,0.060,0",
         {{16, 16, true},
          {13, 13, false},
          {11, 11, true},
          {8, 8, false},
          {5, 5, true},
          {28, 0, true},
          {0, -28, true},
          {20, 20, false}},
         -1,
         0},
        {"clear circle inside a dark one",
         "1,1,0.020,0,0*\n1,0,0.010,0,0",
         {{0, 0, false}, {7, 0, true}},
         std::numbers::pi * (100 - 25),
         std::numbers::pi * 15 + 4},
        {"exposure 2 toggles the last exposure",
         "1,1,0.020,0,0*\n1,2,0.010,0,0",
         {{0, 0, false}, {7, 0, true}},
         std::numbers::pi * (100 - 25),
         std::numbers::pi * 15 + 4},
        {"unknown primitive draws nothing", "9,1,0.020*\n1,1,0.004,0,0", {{0, 0, true}, {4, 0, false}}, std::numbers::pi * 4, 8},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        std::string text = InchLayer(std::string("%AMM*\n") + c.primitives + "*%\n%ADD10M*%\nD10*\nX0Y0D03*\n");
        RenderedLayer layer = RenderGerberText(env, text);
        ASSERT_TRUE(layer.ok) << c.name << ": " << layer.failure;
        const int x0 = layer.DotX(0);
        const int y0 = layer.DotY(0);
        for (const MacroProbe& probe : c.probes)
            EXPECT_EQ(layer.Copper(x0 + probe.dx, y0 - probe.dy), probe.copper)
                << c.name << " at " << probe.dx << "," << probe.dy;
        if (c.area >= 0) {
            EXPECT_NEAR(static_cast<double>(layer.copper), c.area, c.tolerance) << c.name;
        }
    }
}

TEST(GerberRender, ClearMacroPrimitivesEraseOnlyWithinTheirFlash) {
    TestEnvironment env;
    const std::filesystem::path file = TestDataPath("gerber/MacroClearOverPads.gbx");
    std::ostringstream text;
    text << std::ifstream(file, std::ios::binary).rdbuf();
    RenderedLayer layer = RenderGerberText(env, text.str());
    ASSERT_TRUE(layer.ok) << layer.failure;
    struct Site {
        const char* name;
        int x;  // dots
        std::vector<MacroProbe> probes;
        double copper;  // within 60 dots of the site
        double tolerance;
    };
    const Site sites[] = {
        {"donut over a pad", 0, {{0, 0, true}, {15, 0, true}, {25, 25, true}, {35, 0, false}}, 3600, 0},
        {"thermal of a dark circle and clear bars",
         200,
         {{0, 0, false}, {15, 0, false}, {33, 0, true}, {-33, 0, true}, {0, 33, true}, {23, 23, false}, {45, 0, false}},
         std::numbers::pi * (38 * 38 - 28 * 28) - 4 * 20 * 10,
         250},
        {"the thermal over a larger pad", 400, {{0, 0, true}, {23, 23, true}, {33, 0, true}, {45, 45, true}}, 10000, 0},
        {"lone clear circle over a pad", 600, {{0, 0, true}, {15, 0, true}}, 3600, 0},
    };
    for (const Site& site : sites) {
        const int x0 = layer.DotX(site.x);
        const int y0 = layer.DotY(0);
        for (const MacroProbe& probe : site.probes)
            EXPECT_EQ(layer.Copper(x0 + probe.dx, y0 - probe.dy), probe.copper)
                << site.name << " at " << probe.dx << "," << probe.dy;
        int64_t copper = 0;
        for (int y = y0 - 60; y <= y0 + 60; ++y)
            for (int x = x0 - 60; x <= x0 + 60; ++x) copper += layer.Copper(x, y);
        EXPECT_NEAR(static_cast<double>(copper), site.copper, site.tolerance) << site.name;
    }

    // Under clear polarity the composed donut is cut out: its ring, not its
    // hole.  (gerbv clears its whole picture for such a flash, so this one
    // is checked here alone.)
    RenderedLayer cut =
        RenderGerberText(env, InchLayer("%AMDONUT*1,1,0.040,0,0*1,0,0.020,0,0*%\n%ADD10R,0.060X0.060*%\n%ADD12DONUT*%\n"
                                        "D10*X0Y0D03*\n%LPC*%\nD12*X0Y0D03*\n"));
    ASSERT_TRUE(cut.ok) << cut.failure;
    for (const MacroProbe& probe :
         std::vector<MacroProbe>{{0, 0, true}, {15, 0, false}, {0, -15, false}, {25, 25, true}})
        EXPECT_EQ(cut.Copper(cut.DotX(probe.dx), cut.DotY(probe.dy)), probe.copper)
            << "clear donut at " << probe.dx << "," << probe.dy;
    EXPECT_NEAR(static_cast<double>(cut.copper), 3600 - std::numbers::pi * (20 * 20 - 10 * 10), 100);

    if (!GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    const std::filesystem::path picture = env.root() / "reference.png";
    ASSERT_TRUE(GerbvPicture(file, 1000, picture));
    Comparison c = CompareCopper(GridFromRendered(layer.raster), GridFromPng(picture.string()), 2);
    EXPECT_EQ(c.farFromEdges, 0) << "first at " << c.firstFarX << "," << c.firstFarY;
    EXPECT_NEAR(static_cast<double>(c.oursCopper), static_cast<double>(c.referenceCopper), 0.01 * c.referenceCopper);
}

TEST(GerberRender, MalformedMacroPrimitivesDrawNothingAndKeepTheRest) {
    const char* cases[] = {
        "4,1,3,0,0,0.020,0",                               // outline: three corners announced, one given
        "4,1,300000,0,0,0.020,0,0,0.020,0,0,0",            // outline: a wild corner count
        "5,1,2,0,0,0.020,0",                               // macro polygon with two corners
        "5,1,1000000000,0,0,0.020,0",                      // a polygon with a wild corner count is bounded
        "6,0,0,0.050,0.004,-0.010,1000000,0.002,0.060,0",  // moire rings that never move inward
        "20,1,0,0,0,0.020,0,0",                            // line of no width
    };
    for (const char* primitive : cases) {
        TestEnvironment env;
        std::string text = InchLayer(std::string("%AMM*\n") + primitive +
                                     "*%\n%ADD10M*%\n%ADD11C,0.004*%\nD10*\nX0Y0D03*\nD11*\nX01000Y0D03*\n");
        RenderedLayer layer = RenderGerberText(env, text);
        ASSERT_TRUE(layer.ok) << primitive << ": " << layer.failure;
        EXPECT_TRUE(layer.Copper(layer.DotX(100), layer.DotY(0))) << primitive;
    }
}

TEST(GerberRender, ArcsInBothQuadrantModes) {
    struct Case {
        const char* name;
        const char* data;            // radius 20 dots about (0, 0), aperture 4 dots
        std::vector<int> quadrants;  // 1 .. 4 counterclockwise from +x, +y
    };
    const Case cases[] = {
        {"multi-quadrant counterclockwise", "G75*\nX0200Y0D02*\nG03X0Y0200I-0200J0D01*\n", {1}},
        {"multi-quadrant clockwise", "G75*\nX0200Y0D02*\nG02X0Y0200I-0200J0D01*\n", {2, 3, 4}},
        {"single-quadrant clockwise", "G74*\nX0Y0200D02*\nG02X0200Y0I0200J0D01*\n", {1}},
        {"single-quadrant counterclockwise", "G74*\nX-0200Y0D02*\nG03X0Y-0200I0200J0D01*\n", {3}},
        {"full circle", "G75*\nX0200Y0D02*\nG03X0200Y0I-0200J0D01*\n", {1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        TestEnvironment env;
        // A dot far away fixes where the centre lands.
        RenderedLayer layer = RenderGerberText(
            env, InchLayer(std::string("%ADD10C,0.004*%\nD10*\nX-0400Y-0400D03*\nX0400Y0400D03*\n") + c.data));
        ASSERT_TRUE(layer.ok) << c.name << ": " << layer.failure;
        const int cx = layer.DotX(0);
        const int cy = layer.DotY(0);
        int inQuadrant[5] = {};
        for (int y = cy - 30; y <= cy + 30; ++y)
            for (int x = cx - 30; x <= cx + 30; ++x) {
                if (!layer.Copper(x, y)) continue;
                const double dx = x - cx, dy = cy - y;
                const double r = std::hypot(dx, dy);
                ASSERT_NEAR(r, 20, 3.5) << c.name << " dot at " << dx << "," << dy;
                if (std::fabs(dx) < 3 || std::fabs(dy) < 3) continue;  // the ends
                ++inQuadrant[dx > 0 ? (dy > 0 ? 1 : 4) : (dy > 0 ? 2 : 3)];
            }
        for (int q = 1; q <= 4; ++q) {
            bool expected = std::find(c.quadrants.begin(), c.quadrants.end(), q) != c.quadrants.end();
            EXPECT_EQ(inQuadrant[q] > 40, expected) << c.name << " quadrant " << q << ": " << inQuadrant[q];
            if (!expected) {
                EXPECT_EQ(inQuadrant[q], 0) << c.name << " quadrant " << q;
            }
        }
    }
}

TEST(GerberRender, RegionsWithHolesAndClearPolarity) {
    TestEnvironment env;
    // A dark square of 100 dots and a clear square of 40 dots in it: both
    // exact.
    RenderedLayer hole = RenderGerberText(env, InchLayer("G36*\nX0Y0D02*\nX01000Y0D01*\nX01000Y01000D01*\n"
                                                         "X0Y01000D01*\nX0Y0D01*\nG37*\n%LPC*%\n"
                                                         "G36*\nX0300Y0300D02*\nX0700Y0300D01*\nX0700Y0700D01*\n"
                                                         "X0300Y0700D01*\nX0300Y0300D01*\nG37*\n"));
    ASSERT_TRUE(hole.ok) << hole.failure;
    EXPECT_EQ(hole.copper, 100 * 100 - 40 * 40);
    EXPECT_FALSE(hole.Copper(hole.DotX(50), hole.DotY(50)));
    EXPECT_TRUE(hole.Copper(hole.DotX(20), hole.DotY(50)));

    // One contour that cuts in to an inner square and back out: the inner
    // square is a hole by the even-odd rule.
    RenderedLayer cutIn = RenderGerberText(env, InchLayer("G36*\nX0Y0D02*\nX01000Y0D01*\nX01000Y01000D01*\n"
                                                          "X0Y01000D01*\nX0Y0D01*\nX0300Y0300D01*\nX0300Y0700D01*\n"
                                                          "X0700Y0700D01*\nX0700Y0300D01*\nX0300Y0300D01*\n"
                                                          "X0Y0D01*\nG37*\n"));
    ASSERT_TRUE(cutIn.ok) << cutIn.failure;
    EXPECT_FALSE(cutIn.Copper(cutIn.DotX(50), cutIn.DotY(50)));
    EXPECT_TRUE(cutIn.Copper(cutIn.DotX(80), cutIn.DotY(50)));
    EXPECT_NEAR(static_cast<double>(cutIn.copper), 10000 - 1600, 500);

    // A clear draw 10 dots wide across a dark region cuts a band through it.
    RenderedLayer band = RenderGerberText(env, InchLayer("%ADD10C,0.010*%\nG36*\nX0Y0D02*\nX01000Y0D01*\n"
                                                         "X01000Y01000D01*\nX0Y01000D01*\nX0Y0D01*\nG37*\n"
                                                         "%LPC*%\nD10*\nX-0200Y0500D02*\nX01200Y0500D01*\n"));
    ASSERT_TRUE(band.ok) << band.failure;
    EXPECT_FALSE(band.Copper(band.DotX(50), band.DotY(50)));
    EXPECT_TRUE(band.Copper(band.DotX(50), band.DotY(40)));
    EXPECT_EQ(band.copper, 100 * 100 - 10 * 100);
}

TEST(GerberRender, RegionsNeverRunIntoEachOther) {
    // The second contour starts with an arc too small to draw; the first must
    // still be closed on its own, so a thin sliver stays thin.
    TestEnvironment env;
    RenderedLayer layer =
        RenderGerberText(env, InchLayer("G75*\nG36*\nX0Y0D02*\nX01000Y0D01*\nX0Y01000D01*\nX0Y0D01*\nG37*\n"
                                        "G36*\nX03000Y0D02*\nG03X03003Y0003I0J0003D01*\nG01X03003Y01000D01*\n"
                                        "G03X03000Y0997I-0003J0D01*\nG01X03000Y0D01*\nG37*\n"));
    ASSERT_TRUE(layer.ok) << layer.failure;
    // The triangle and a sliver at most a few dots wide, nothing between.
    EXPECT_LT(layer.copper, 5100 + 100 * 4);
    EXPECT_FALSE(layer.Copper(layer.DotX(200), layer.DotY(50)));
}

TEST(GerberRender, NegativeImageCountsItsPadding) {
    TestEnvironment env;
    RenderedLayer layer = RenderGerberText(env, InchLayer("%IPNEG*%\n%ADD10R,0.010X0.010*%\nD10*\nX0Y0D03*\n"));
    ASSERT_TRUE(layer.ok) << layer.failure;
    // Everything but the 10 x 10 flash is copper, right-hand padding included.
    EXPECT_EQ(layer.copper, static_cast<int64_t>(layer.raster.Width()) * layer.raster.Height() - 100);
    EXPECT_FALSE(layer.Copper(layer.DotX(0), layer.DotY(0)));
}

TEST(GerberRender, BitmapSizeFollowsTheLayer) {
    // A region 97 x 47 dots, stroked with its one-dot aperture (extent 1.5
    // dots round it): the layer is 100 x 50 dots.
    TestEnvironment env;
    std::string path = (env.root() / "box.gbx").string();
    std::ofstream(path) << InchLayer("G36*\nX0Y0D02*\nX0970Y0D01*\nX0970Y0470D01*\nX0Y0470D01*\nX0Y0D01*\nG37*\n");
    CNCGerber renderer(path, true, false);
    Raster1 raster;
    ASSERT_TRUE(renderer.LoadAndRender(1000, 0, raster, false, false, 0, false)) << renderer.failureText;
    EXPECT_EQ(raster.Width(), 128);
    EXPECT_EQ(raster.Height(), 54);
    EXPECT_EQ(raster.Stride(), 16);

    // With the margin of the settings (0.15 in) on every side.
    CNCGerber withMargin(path, false, false);
    ASSERT_TRUE(withMargin.LoadAndRender(1000, 0, raster, false, false, 0, false));
    EXPECT_EQ(raster.Height(), 54 + 300);
    // Inverted stamping leaves the margin out.
    ASSERT_TRUE(withMargin.LoadAndRender(1000, 0, raster, false, true, 0, false));
    EXPECT_EQ(raster.Height(), 54);
}

TEST(GerberRender, BadInputFailsWithAReason) {
    TestEnvironment env;
    struct Case {
        const char* name;
        std::string text;
        double dpi;
    };
    const Case cases[] = {
        {"resolution below 1", InchLayer("%ADD10C,0.010*%\nD10*\nX0Y0D03*\n"), 0.5},
        {"no objects", InchLayer("%ADD10C,0.010*%\n"), 1000},
        {"bitmap beyond 2 GB", InchLayer("%ADD10C,0.010*%\nD10*\nX0Y0D03*\nX99999999Y99999999D03*\n"), 1000},
        {"only an oversized flash", InchLayer("%ADD10C,45.0*%\nD10*\nX0Y0D03*\n"), 1000},
    };
    for (const Case& c : cases) {
        RenderOptions options;
        options.dpi = c.dpi;
        RenderedLayer layer = RenderGerberText(env, c.text, options);
        EXPECT_FALSE(layer.ok) << c.name;
        EXPECT_FALSE(layer.failure.empty()) << c.name;
        EXPECT_TRUE(layer.raster.IsNull()) << c.name;
    }
    EXPECT_THROW(CNCGerber("\xff\xfe.gbx", true, false), EConvertError);
    CNCGerber missing((env.root() / "absent.gbx").string(), true, false);
    Raster1 raster;
    EXPECT_FALSE(missing.LoadAndRender(1000, 0, raster, false, false, 0, false));
    EXPECT_NE(missing.failureText.find("cannot open"), std::string::npos);
}

TEST(GerberRender, OversizedObjectLeavesTheBoundingBoxToTheOthers) {
    // A 45-inch flash first: the box still takes in everything after it.
    std::string text = InchLayer(
        "%ADD10C,45.0*%\n%ADD11C,0.010*%\nD10*\nX0Y0D03*\nD11*\nX01000Y0D03*\n"
        "X02000Y01000D03*\n");
    std::unique_ptr<Gerber> layer = ReadGerberText(text);
    ASSERT_FALSE(layer->failed);
    EXPECT_NEAR(layer->minX, 100 - 6, 0.01);
    EXPECT_NEAR(layer->maxX, 200 + 6, 0.01);
    EXPECT_NEAR(layer->minY, -100 - 6, 0.01);
}

TEST(GerberRender, DrawingTwiceGivesTheSameBitmap) {
    // A second draw of one layer, into another bitmap of other row bytes,
    // stamps whole footprints again.
    std::unique_ptr<Gerber> layer =
        ReadGerberText(InchLayer("%ADD10C,0.020*%\nD10*\nX0Y0D02*\nX0400Y0D01*\nX0400Y0200D01*\n"));
    ASSERT_FALSE(layer->failed);
    auto draw = [&](int rowBytes) {
        const int width = 80, height = 40;
        std::vector<uint8_t> bits(static_cast<size_t>(rowBytes) * height, 0);
        layer->Draw(bits.data(), rowBytes, 15, 30, width, height, rowBytes * height);
        int64_t set = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set += (bits[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        return set;
    };
    const int64_t first = draw(12);
    EXPECT_GT(first, 1000);
    EXPECT_EQ(draw(12), first);
    EXPECT_EQ(draw(16), first);
}

TEST(GerberRender, DrawingIsClippedToTheBitmap) {
    // Objects partly and wholly outside a small bitmap, at huge offsets too:
    // nothing is written outside it and the drawing ends.
    std::string text = InchLayer(
        "%ADD10C,0.050*%\n%ADD11R,0.080X0.030*%\nD10*\nX0Y0D03*\nX-5000Y0D02*\nX5000Y0500D01*\n"
        "G75*\nX0Y0D02*\nG03X0Y0I01000J0D01*\nD11*\nX0300Y-0200D03*\nG36*\nX-9000Y-9000D02*\n"
        "X9000Y-9000D01*\nX9000Y9000D01*\nX-9000Y9000D01*\nX-9000Y-9000D01*\nG37*\n");
    for (double offset : {0.0, 40.0, -1e9, 3e9}) {
        std::unique_ptr<Gerber> layer = ReadGerberText(text);
        ASSERT_FALSE(layer->failed);
        constexpr int kGuard = 256;
        const int width = 64, height = 40, rowBytes = 8;
        std::vector<uint8_t> memory(kGuard * 2 + rowBytes * height, 0);
        layer->Draw(memory.data() + kGuard, rowBytes, offset, offset, width, height, rowBytes * height);
        for (int k = 0; k < kGuard; ++k) {
            ASSERT_EQ(memory[k], 0) << offset;
            ASSERT_EQ(memory[memory.size() - 1 - k], 0) << offset;
        }
        EXPECT_FALSE(layer->failed) << offset;
    }
}

}  // namespace
