// Layers whose flashes, draws, arcs and regions are made under %LM, %LR and
// %LS, drawn by the reader against gerbv's picture of the same layer
// written without them: the test's own model puts each aperture's outline
// (and hole) where the Gerber format's transformation takes it (mirrored,
// then scaled, then turned counter-clockwise about the flash point) and
// writes it as regions; strokes take the scaled circle; regions stay as
// they are.  The three blocks stand in any order, before or after the
// aperture is selected.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/gerber/Gerber.h"
#include "tests/gerber/GerbvReference.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/gerber/RenderFixture.h"

using namespace mivra::test;

namespace {

using Outline = std::vector<std::pair<double, double>>;  // mm, y up

// One part of an aperture's image: dark or clear, in the aperture's frame.
struct Part {
    bool dark;
    Outline outline;
};

Outline Circle(double cx, double cy, double d) {
    Outline o;
    for (int k = 0; k < 360; ++k) {
        const double a = 2 * std::numbers::pi * k / 360;
        o.emplace_back(cx + d / 2 * std::cos(a), cy + d / 2 * std::sin(a));
    }
    return o;
}

// A w x h rectangle about (cx, cy), turned by `degrees` about the origin.
Outline Rectangle(double cx, double cy, double w, double h, double degrees = 0) {
    Outline o = {
        {cx - w / 2, cy - h / 2}, {cx + w / 2, cy - h / 2}, {cx + w / 2, cy + h / 2}, {cx - w / 2, cy + h / 2}};
    const double a = degrees * std::numbers::pi / 180;
    for (auto& [x, y] : o) {
        const double turned = x * std::cos(a) - y * std::sin(a);
        y = x * std::sin(a) + y * std::cos(a);
        x = turned;
    }
    return o;
}

Outline Stadium(double w, double h) {
    Outline o;
    const bool wide = w >= h;
    const double r = std::fmin(w, h) / 2, c = std::fabs(w - h) / 2;
    for (int k = 0; k <= 180; ++k) {
        const double a = std::numbers::pi * k / 180 + (wide ? -std::numbers::pi / 2 : 0);
        o.emplace_back((wide ? c : 0) + r * std::cos(a), (wide ? 0 : c) + r * std::sin(a));
    }
    for (int k = 0; k <= 180; ++k) {
        const double a = std::numbers::pi * k / 180 + (wide ? std::numbers::pi / 2 : std::numbers::pi);
        o.emplace_back((wide ? -c : 0) + r * std::cos(a), (wide ? 0 : -c) + r * std::sin(a));
    }
    return o;
}

Outline RegularPolygon(double d, int n, double degrees) {
    Outline o;
    for (int k = 0; k < n; ++k) {
        const double a = (degrees + 360.0 * k / n) * std::numbers::pi / 180;
        o.emplace_back(d / 2 * std::cos(a), d / 2 * std::sin(a));
    }
    return o;
}

// An aperture: its definition and its image as the format draws it.
struct ApertureCase {
    const char* name;
    std::string definition;  // after "%ADDnn"
    std::vector<Part> parts;
};

// The aperture macro of the macro case: an asymmetric outline, a circle off
// the origin, a turned centre line, a vector line and a pentagon, then a
// hole that erases within the flash only.
const char* kMacro =
    "%AMASYM*4,1,6,0,0,1.0,0,1.0,0.3,0.3,0.3,0.3,1.2,0,1.2,0,0,0*1,1,0.4,-0.5,0.6*"
    "21,1,0.8,0.2,-0.4,-0.5,30*20,1,0.15,0.2,-0.9,0.9,-0.6,0*5,1,5,0,0,0.5,15*1,0,0.16,0.15,0.7*%\n";

std::vector<ApertureCase> Apertures() {
    const Outline L = {{0, 0}, {1.0, 0}, {1.0, 0.3}, {0.3, 0.3}, {0.3, 1.2}, {0, 1.2}};
    Outline vector;
    {
        // From (0.2, -0.9) to (0.9, -0.6), 0.15 wide.
        const double dx = 0.7, dy = 0.3, n = std::hypot(dx, dy), hx = -dy / n * 0.075, hy = dx / n * 0.075;
        vector = {{0.2 + hx, -0.9 + hy}, {0.2 - hx, -0.9 - hy}, {0.9 - hx, -0.6 - hy}, {0.9 + hx, -0.6 + hy}};
    }
    return {
        {"circle", "C,1.0", {{true, Circle(0, 0, 1.0)}}},
        {"circle with a hole", "C,1.2X0.4", {{true, Circle(0, 0, 1.2)}, {false, Circle(0, 0, 0.4)}}},
        {"rectangle", "R,2.0X0.4", {{true, Rectangle(0, 0, 2.0, 0.4)}}},
        {"rectangle with a round hole",
         "R,1.6X0.8X0.4",
         {{true, Rectangle(0, 0, 1.6, 0.8)}, {false, Circle(0, 0, 0.4)}}},
        {"rectangle with a square hole",
         "R,1.4X0.6X0.5X0.2",
         {{true, Rectangle(0, 0, 1.4, 0.6)}, {false, Rectangle(0, 0, 0.5, 0.2)}}},
        {"obround", "O,2.0X0.6", {{true, Stadium(2.0, 0.6)}}},
        {"upright obround", "O,0.5X1.5", {{true, Stadium(0.5, 1.5)}}},
        {"pentagon", "P,1.6X5X10", {{true, RegularPolygon(1.6, 5, 10)}}},
        {"macro",
         "ASYM",
         {{true, L},
          {true, Circle(-0.5, 0.6, 0.4)},
          {true, Rectangle(-0.4, -0.5, 0.8, 0.2, 30)},
          {true, vector},
          {true, RegularPolygon(0.5, 5, 15)},
          {false, Circle(0.15, 0.7, 0.16)}}},
    };
}

struct Load {
    const char* mirror;  // N, X, Y, XY
    double degrees;
    double scale;

    std::pair<double, double> Apply(std::pair<double, double> p) const {
        auto [x, y] = p;
        const std::string m = mirror;
        if (m == "X" || m == "XY") x = -x;
        if (m == "Y" || m == "XY") y = -y;
        x *= scale;
        y *= scale;
        const double a = degrees * std::numbers::pi / 180;
        return {x * std::cos(a) - y * std::sin(a), x * std::sin(a) + y * std::cos(a)};
    }
    // The three blocks in an order the seed picks.
    std::string Blocks(std::mt19937& random) const {
        char text[3][64];
        std::snprintf(text[0], sizeof text[0], "%%LM%s*%%\n", mirror);
        std::snprintf(text[1], sizeof text[1], "%%LR%g*%%\n", degrees);
        std::snprintf(text[2], sizeof text[2], "%%LS%g*%%\n", scale);
        std::vector<std::string> blocks = {text[0], text[1], text[2]};
        std::shuffle(blocks.begin(), blocks.end(), random);
        return blocks[0] + blocks[1] + blocks[2];
    }
};

std::string Coordinate(double mm) {
    return std::to_string(std::lround(mm * 1e6));
}

std::string Point(double x, double y) {
    return "X" + Coordinate(x) + "Y" + Coordinate(y);
}

std::string Region(const Outline& outline) {
    std::string text = "G36*\n" + Point(outline[0].first, outline[0].second) + "D02*\n";
    for (size_t k = 1; k < outline.size(); ++k) text += Point(outline[k].first, outline[k].second) + "D01*\n";
    return text + Point(outline[0].first, outline[0].second) + "D01*\nG37*\n";
}

// The two files of one layer: with the blocks, and as the model draws it
// without them.
struct Layers {
    std::string source;
    std::string reference;
};

Layers TransformedLayer(std::mt19937& random) {
    const std::vector<ApertureCase> apertures = Apertures();
    const Load loads[] = {{"N", 90, 1},  {"N", 30, 1},  {"X", 0, 1},    {"Y", 0, 1},      {"XY", 0, 1},
                          {"N", 0, 0.5}, {"N", 0, 1.7}, {"X", 45, 1.3}, {"Y", -135, 0.8}, {"XY", 200, 1.5}};
    const std::string header = "%FSLAX46Y46*%\n%MOMM*%\n";
    Layers layers{header + kMacro, header};
    for (size_t a = 0; a < apertures.size(); ++a)
        layers.source += "%ADD" + std::to_string(10 + a) + apertures[a].definition + "*%\n";
    layers.source += "%ADD40C,0.3*%\n%ADD41R,0.8X0.3*%\n";
    // The reference's stroke apertures: the circle scaled by each factor.
    const double scales[] = {1, 0.5, 1.7, 1.3, 0.8, 1.5};
    for (size_t k = 0; k < std::size(scales); ++k) {
        char text[64];
        std::snprintf(text, sizeof text, "%%ADD%zuC,%g*%%\n", 50 + k, 0.3 * scales[k]);
        layers.reference += text;
    }
    layers.reference += "%ADD60R,0.8X0.3*%\n%ADD61R,0.3X0.8*%\n";

    // Every aperture flashed under every load, each in a cell of its own,
    // 5 mm apart.
    double y = 0;
    for (size_t a = 0; a < apertures.size(); ++a, y += 5) {
        double x = 0;
        for (const Load& load : loads) {
            const std::string select = "D" + std::to_string(10 + a) + "*\n";
            const bool selectFirst = random() % 2 == 0;
            layers.source += (selectFirst ? select : "") + load.Blocks(random) + (selectFirst ? "" : select) +
                             Point(x, y) + "D03*\n";
            for (const Part& part : apertures[a].parts) {
                Outline placed;
                for (const auto& p : part.outline) {
                    const auto [px, py] = load.Apply(p);
                    placed.emplace_back(px + x, py + y);
                }
                layers.reference += std::string(part.dark ? "%LPD*%\n" : "%LPC*%\n") + Region(placed);
            }
            layers.reference += "%LPD*%\n";
            x += 5;
        }
    }
    // Draws and arcs of the circle: the scale alone changes their image; a
    // rectangle's draw turns by quarter turns.  A region is made as written.
    const Load strokes[] = {{"N", 0, 1},     {"X", 30, 0.5}, {"Y", 90, 1.7},
                            {"XY", 45, 1.3}, {"N", 10, 0.8}, {"N", 0, 1.5}};
    for (size_t k = 0; k < std::size(strokes); ++k, y += 5) {
        const Load& load = strokes[k];
        const std::string scaled = "D" + std::to_string(50 + k) + "*\n";
        layers.source += "G01*\nD40*\n" + load.Blocks(random);
        layers.reference += "G01*\n" + scaled;
        const std::string line = Point(0, y) + "D02*\n" + Point(3, y + 1) + "D01*\n";
        const std::string arc = "G75*\n" + Point(7, y) + "D02*\nG03*\n" + Point(9, y + 2) + "I0J2000000D01*\nG01*\n";
        layers.source += line + arc;
        layers.reference += line + arc;
        const std::string region = Region({{12, y}, {14, y}, {13.5, y + 1.5}, {12.5, y + 1}});
        layers.source += region;
        layers.reference += region;
    }
    layers.source += "D41*\n%LMN*%%LS1*%%LR90*%\n" + Point(20, 0) + "D02*\n" + Point(24, 0) + "D01*\n";
    layers.reference += "D61*\n" + Point(20, 0) + "D02*\n" + Point(24, 0) + "D01*\n";
    layers.source += "M02*\n";
    layers.reference += "M02*\n";
    return layers;
}

TEST(LoadTransformRender, FlashesStrokesAndRegionsFollowTheLoadedTransformations) {
    if (!GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
    TestEnvironment env;
    std::mt19937 random(133);
    const Layers layers = TransformedLayer(random);
    const std::filesystem::path reference = env.root() / "reference.gbr";
    std::ofstream(reference, std::ios::binary) << layers.reference;
    const RenderedLayer ours = RenderGerberText(env, layers.source);
    ASSERT_TRUE(ours.ok) << ours.failure;
    const std::filesystem::path picture = env.root() / "reference.png";
    ASSERT_TRUE(GerbvPicture(reference, 1000, picture));
    const Comparison c = BestAligned(GridFromRendered(ours.raster), GridFromPng(picture.string()), 2);
    EXPECT_EQ(c.farFromEdges, 0) << "first at " << c.firstFarX << "," << c.firstFarY;
    EXPECT_NEAR(static_cast<double>(c.oursCopper), static_cast<double>(c.referenceCopper), 0.01 * c.referenceCopper);
}

// The blocks the reader applies say nothing; a value it cannot take, and a
// parameter that would change the image but is not applied, name the layer.
TEST(LoadTransformRender, BlocksThatAreNotAppliedNameTheLayer) {
    TestEnvironment env;
    static constexpr const char* kFlash = "%ADD10C,1*%\nD10*\nX0Y0D03*\n";
    const struct {
        const char* blocks;
        const char* warning;  // the start of the warning; empty: none
        const char* body = kFlash;
    } cases[] = {
        {"%LMXY*%%LR33.5*%%LS0.5*%%LPD*%%TF.Part,Single*%%TA.AperFunction,SMDPad*%%LNTOP*%%IR0*%%ASAXBY*%%IOA0B0*%",
         ""},
        {"%LMZ*%", "%LMZ (load mirroring, line 3) is not applied: its value is not N, X, Y or XY"},
        {"%LR*%", "%LR (load rotation, line 3) is not applied: its value is no angle"},
        {"%LS-2*%", "%LS-2 (load scaling, line 3) is not applied: its value is no factor above 0"},
        {"%IR90*%", "%IR90 (image rotation, line 3) is not applied: the layer is drawn without it"},
        {"%ASAYBX*%", "%ASAYBX (axis select, line 3) is not applied"},
        {"%IOA-2.0B-1.0*%", "%IOA-2.0B-1.0 (image offset, line 3) is not applied"},
        {"%KOCK0.5*%", "%KOCK0.5 (knockout, line 3) is not applied"},
        {"%ABD12*%", "%ABD12 (block aperture, line 3) is not applied"},
        {"%IFother.gbr*%", "%IFother.gbr (include file, line 3) is not applied"},
        {"%XY12*%", "%XY12 (a parameter this reader does not know, line 3) is not applied"},
        // A rectangle turned by a quarter turn draws as a rectangle; by
        // another angle it is no shape a stroke sweeps.
        {"%LR90*%", "", "%ADD10R,1X0.2*%\nD10*\nX0Y0D02*\nX1000000Y0D01*\n"},
        {"%LR30*%", "D10 draws with its shape as defined: under the %LM, %LR and %LS loaded (line 7) it is no shape",
         "%ADD10R,1X0.2*%\nD10*\nX0Y0D02*\nX1000000Y0D01*\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blocks);
        const std::string path = (env.root() / "layer.gbr").string();
        std::ofstream(path, std::ios::binary) << "%FSLAX46Y46*%\n%MOMM*%\n" << c.blocks << "\n" << c.body << "M02*\n";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        const Gerber layer(file, 1000, 0, false, false, false, 0, false);
        std::fclose(file);
        std::string warnings;
        for (const std::string& warning : layer.warnings) warnings += warning + "\n";
        if (*c.warning) {
            EXPECT_EQ(warnings.rfind(c.warning, 0), 0u) << warnings;
        } else {
            EXPECT_EQ(warnings, "");
        }
    }
}

}  // namespace
