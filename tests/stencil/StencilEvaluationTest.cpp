// The analyzer's values against closed forms, the apertures of a layer's
// polygons, and real paste layers plotted by KiCad 6 through mvtool stencil
// against pcbnew's own pad data.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "app/stencil/ContourGeometry.h"
#include "tests/stencil/StencilTestSupport.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace {

using namespace StencilReport;
using namespace mivra::test;

constexpr double kScale = 1e6;  // units per mm, as the paste layers

TEST(AnalyzeAperture, AreaRatioVolumeAndOpening) {
    Analysis analysis;
    analysis.settings = DefaultSettings(StencilUserValues{}, kScale);  // 1.5, 0.7, 0.125 mm, 5 %
    Evaluation e;
    ASSERT_TRUE(AnalyzeAperture(Rectangle(0, 0, 1e6, 5e5), analysis, e, nullptr));
    const TStencilContourParams& p = e.params;
    EXPECT_NEAR(p.area, 0.5, 1e-12);
    EXPECT_NEAR(p.perimeter, 3, 1e-12);
    EXPECT_NEAR(p.volume, 0.0625, 1e-12);
    EXPECT_NEAR(p.areaRatio, 0.5 / (3 * 0.125), 1e-12);
    EXPECT_TRUE(p.areaRatioPass);
    // The opening rounds the four corners by r = 1.5 × 0.125 / 2.
    const double r = 0.09375;
    EXPECT_DOUBLE_EQ(p.offsetRadius, r);
    EXPECT_NEAR(p.lostArea, (4 - M_PI) * r * r, 2e-5);
    EXPECT_NEAR(p.lostAreaPercent, 100 * (4 - M_PI) * r * r / 0.5, 4e-3);
    EXPECT_EQ(p.lostPieceCount, 4u);
    EXPECT_TRUE(p.offsetPass);
    EXPECT_TRUE(e.valid && e.offsetEvaluated && p.pass);

    // A slot narrower than 2r vanishes in the opening.
    ASSERT_TRUE(AnalyzeAperture(Rectangle(0, 0, 2e6, 1.5e5), analysis, e, nullptr));
    EXPECT_NEAR(e.params.lostAreaPercent, 100, 1e-9);
    EXPECT_FALSE(e.params.offsetPass);
    EXPECT_FALSE(e.params.areaRatioPass);  // 0.3 / (4.3 × 0.125) < 0.7

    EXPECT_FALSE(AnalyzeAperture(PathOf({{0, 0}, {5, 0}, {10, 0}}), analysis, e, nullptr));
    EXPECT_FALSE(e.valid);
}

TEST(AddApertures, OuterRingsInOrderAndHoledRingsAsFillHoles) {
    MvVCalcBIB::Paths polygons{Rectangle(0, 0, 1000, 1000), Rectangle(5000, 0, 1000, 1000)};
    Path hole = Rectangle(5200, 200, 200, 200);
    MvVCalcBIB::ReversePath(hole);
    polygons.push_back(hole);
    Analysis analysis;
    AddApertures(analysis, polygons);
    ASSERT_EQ(analysis.contours.size(), 2u);
    EXPECT_EQ(analysis.contours[0].role, RoleAperture);
    EXPECT_EQ(analysis.contours[1].role, RoleFillHoleBoundary);
    EXPECT_EQ(analysis.contours[1].orderKey, 1u);
}

// One pad of a .pads file.
struct Pad {
    double x, y;  // mm, Y up
    std::string kind;
    double area;
};

std::vector<Pad> ReadPads(const std::string& file) {
    std::vector<Pad> pads;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        if (fields.size() == 6)
            pads.push_back({std::stod(fields[2]), std::stod(fields[3]), fields[4], std::stod(fields[5])});
    }
    return pads;
}

TEST(StencilCommand, KiCadPasteLayersGiveOneAperturePerPadAndGroupsByKind) {
    for (const char* board : {"StickHub", "coldfire"}) {
        SCOPED_TRACE(board);
        const std::vector<Pad> pads =
            ReadPads(TestDataPath(std::string("stencil/") + board + "-F_Paste.pads").string());
        ASSERT_GT(pads.size(), 100u);
        const std::string gerber = TestDataPath(std::string("stencil/") + board + "-F_Paste.gbr").string();
        const CommandResult result =
            RunCommand(std::string(MVTOOL_PATH) + " stencil " + gerber + " --thickness 0.125 --threads 4 --apertures");
        ASSERT_EQ(result.exitCode, 0) << result.output;
        std::istringstream lines(result.output);
        size_t apertures = 0, groupCount = 0;
        std::map<int, std::string> kindOfGroup;
        std::map<int, int> groupSize;
        std::vector<bool> padUsed(pads.size(), false);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string key;
            words >> key;
            if (key == "apertures") words >> apertures;
            if (key == "groups") words >> groupCount;
            if (key != "aperture") continue;
            size_t index;
            int code, group;
            double area, x, y;
            words >> index >> code >> area >> x >> y >> group;
            // The layer's frame: Gerber millimetres with Y down.
            size_t nearest = 0;
            double distance = 1e300;
            for (size_t i = 0; i < pads.size(); ++i) {
                const double d = std::hypot(pads[i].x - x, pads[i].y + y);
                if (d < distance) distance = d, nearest = i;
            }
            const Pad& pad = pads[nearest];
            EXPECT_LT(distance, 0.001) << line;
            EXPECT_FALSE(padUsed[nearest]) << line;
            padUsed[nearest] = true;
            EXPECT_NEAR(area, pad.area, 0.005 * pad.area) << line << " " << pad.kind;
            EXPECT_LE(code, ResultBothFail) << line;
            // Every member of a group has the kind of its first member.
            auto [it, first] = kindOfGroup.emplace(group, pad.kind);
            EXPECT_EQ(it->second, pad.kind) << line;
            ++groupSize[group];
        }
        EXPECT_EQ(apertures, pads.size());
        // As many groups as kinds, and a kind in one group only.
        std::set<std::string> kinds;
        for (const Pad& p : pads) kinds.insert(p.kind);
        EXPECT_EQ(groupCount, kinds.size());
        std::set<std::string> groupKinds;
        for (const auto& [g, kind] : kindOfGroup) EXPECT_TRUE(groupKinds.insert(kind).second) << kind;
    }
}

TEST(StencilCommand, OutputLinesAndErrors) {
    const std::string gerber = TestDataPath("stencil/StickHub-F_Paste.gbr").string();
    CommandResult result =
        RunCommand(std::string(MVTOOL_PATH) + " stencil " + gerber + " --thickness 0.125 --threads 1 --lost-area 0");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("apertures 112\n"), std::string::npos);
    EXPECT_NE(result.output.find("result 0 112\nresult 1 0\nresult 2 0\nresult 3 0\nresult 4 0\nresult 5 0\n"),
              std::string::npos);
    EXPECT_NE(result.output.find("groups 5\ngroup R001 14 1.8000 1.2000\n"), std::string::npos) << result.output;
    for (const char* bad : {" --thickness 0", " --thickness 0.1 --threads 9", " --threads 2", " --thickness x"}) {
        result = RunCommand(std::string(MVTOOL_PATH) + " stencil " + gerber + bad);
        EXPECT_EQ(result.exitCode, 1) << bad;
        EXPECT_EQ(result.output.rfind("error ", 0), 0u) << result.output;
    }
    result = RunCommand(std::string(MVTOOL_PATH) + " stencil /nonexistent.gbr --thickness 0.1");
    EXPECT_EQ(result.exitCode, 1);
}

// A pad the evaluation cannot hold is no reason to evaluate the others as if
// the layer were whole; a layer cut before its end code is evaluated and
// said to be cut short.
TEST(StencilCommand, AFarApertureIsRefusedAndACutLayerIsReported) {
    const std::string far = TestDataPath("stencil/far-aperture.gbr").string();
    CommandResult result = RunCommand(std::string(MVTOOL_PATH) + " stencil " + far + " --thickness 0.125");
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_EQ(result.output,
              "error " + far + " draws 2200.5 mm from its origin, beyond the 2147 mm the evaluation holds\n");

    const std::string cut = TestDataPath("stencil/cut-short.gbr").string();
    result = RunCommand(std::string(MVTOOL_PATH) + " stencil " + cut + " --thickness 0.125");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.rfind("warning the file ends before its end code (M02): it is cut short\napertures 4\n", 0),
              0u)
        << result.output;
    // The whole StickHub layer says nothing of the kind.
    result = RunCommand(std::string(MVTOOL_PATH) + " stencil " + TestDataPath("stencil/StickHub-F_Paste.gbr").string() +
                        " --thickness 0.125");
    EXPECT_EQ(result.output.rfind("apertures 112\n", 0), 0u) << result.output;
}

}  // namespace

namespace {

// A rectangle pad flashed as it is, turned by %LR and mirrored by %LM,
// scaled by %LS, and an asymmetric macro as it is and mirrored: each pad
// joins the group of its shape as the Gerber format's transformations give
// it (a turned copy is the same shape, a scaled or mirrored asymmetric one
// another), with the area they give it.
TEST(StencilCommand, PadsUnderLoadedTransformationsGroupByTheShapeTheyTake) {
    TestEnvironment env;
    const std::string gerber = (env.root() / "paste.gbr").string();
    struct Pad {
        double x, y;  // mm, the flash point
        const char* blocks;
        int shape;    // the model's shape class
        double area;  // mm²
    };
    // The L: 1.0 x 0.3 with an upright 0.3 x 0.9 on it.
    const double rectangle = 1.0 * 0.4, l = 1.0 * 0.3 + 0.3 * 0.9;
    const Pad pads[] = {
        {0, 0, "D10*", 0, rectangle},
        {5, 0, "%LR90*%", 0, rectangle},
        {10, 0, "%LR37*%", 0, rectangle},
        {15, 0, "%LMX*%%LR-120*%", 0, rectangle},
        {0, 5, "%LMN*%%LR0*%%LS2*%", 1, 4 * rectangle},
        {5, 5, "%LMY*%%LR15*%", 1, 4 * rectangle},
        {0, 10, "%LMN*%%LR0*%%LS1*%D11*", 2, l},
        {5, 10, "%LR90*%", 2, l},
        {10, 10, "%LMX*%", 3, l},
        {15, 10, "%LS1.5*%", 4, 2.25 * l},
    };
    std::ofstream layer(gerber, std::ios::binary);
    layer << "%FSLAX46Y46*%\n%MOMM*%\n%AML*4,1,6,0,0,1.0,0,1.0,0.3,0.3,0.3,0.3,1.2,0,1.2,0,0,0*%\n"
             "%ADD10R,1.0X0.4*%\n%ADD11L*%\n";
    for (const Pad& pad : pads)
        layer << pad.blocks << "\nX" << std::lround(pad.x * 1e6) << "Y" << std::lround(pad.y * 1e6) << "D03*\n";
    layer << "M02*\n";
    layer.close();
    const CommandResult result =
        RunCommand(std::string(MVTOOL_PATH) + " stencil " + gerber + " --thickness 0.125 --threads 1 --apertures");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::map<int, int> shapeOfGroup, groupOfShape;
    std::istringstream lines(result.output);
    int seen = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        size_t index;
        int code, group;
        double area, x, y;
        if (!(words >> key) || key != "aperture" || !(words >> index >> code >> area >> x >> y >> group)) continue;
        // The pad whose flash point is nearest (Y down in the layer's frame).
        const Pad* pad = &pads[0];
        for (const Pad& p : pads)
            if (std::hypot(p.x - x, p.y + y) < std::hypot(pad->x - x, pad->y + y)) pad = &p;
        ASSERT_LT(std::hypot(pad->x - x, pad->y + y), 1.5) << line;
        ++seen;
        EXPECT_NEAR(area, pad->area, 0.01 * pad->area) << line;
        EXPECT_EQ(shapeOfGroup.emplace(group, pad->shape).first->second, pad->shape) << line;
        EXPECT_EQ(groupOfShape.emplace(pad->shape, group).first->second, group) << line;
    }
    EXPECT_EQ(seen, static_cast<int>(std::size(pads))) << result.output;
    EXPECT_EQ(shapeOfGroup.size(), 5u) << result.output;
}

}  // namespace
