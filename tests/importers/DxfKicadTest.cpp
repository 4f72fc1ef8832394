// The DXF conversion against KiCad: KiCad 6 plotted one of its demo boards
// both as DXF (outlines as contours, drill marks at their size) and as
// Gerber and Excellon (tests/data/kicad, made by make_kicad_plots.py).
// Our files made from the DXF plots, rendered at 1,000 dpi by gerbv (and the
// mill program also by our renderer), must
// draw what KiCad's own Gerbers draw, and the drill circles must give
// KiCad's drill file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/gerber/CNCGerber.h"
#include "app/importers/DxfConversion.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/importers/ExcellonHits.h"
#include "tests/support/CommandRun.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;
using mivra::test::CopperGrid;
using mivra::test::TestDataPath;

namespace {

constexpr int kDpi = 1000;

class DxfKicad : public ::testing::Test {
protected:
    void SetUp() override {
        if (!excellon_test::GerbvInstalled()) GTEST_SKIP() << "gerbv is not installed";
    }

    // A KiCad DXF plot below tests/data ("kicad/F_Cu" for the demo board's
    // layers), prepared as the dialog prepares it.
    static std::unique_ptr<DXF_CClass> Load(const std::string& plot) {
        const std::string name = plot.find('/') == std::string::npos ? "kicad/" + plot : plot;
        auto model = LoadDxfFile(TestDataPath(name + ".dxf").string());
        if (model) {
            model->PrepareEntities();
            model->Measure();
        }
        return model;
    }
    static DxfLayerTable AllLayers(const DXF_CClass& model) {
        DxfLayerTable table;
        for (const DxfLayerRecord& layer : model.layers) table[layer.id] = {};
        return table;
    }
    static DxfHoleTable AllHoles(const DXF_CClass& model) {
        DxfHoleTable table;
        for (const auto& [key, count] : model.holesByLayer) table[key] = {0x00FFFF, 1};
        return table;
    }
    // "Export Gerbers" of the layer: with `programLayers` as a top mill
    // program and every circle drilled, or with the layer cut; the path of
    // the file of the role ("cut", "mill-pos", ...).
    std::string Export(DXF_CClass& model, bool millProgram, const std::string& wanted) {
        DxfChoices choices;
        if (millProgram) {
            DxfMillProgram program;
            program.value = 0.01;
            program.name = DxfAddedProgramName(0.01, 1);
            program.layers = AllLayers(model);
            choices.programs[DxfProgramKey(0.01, 1)] = program;
            choices.drill = AllHoles(model);
        } else {
            choices.cut = AllLayers(model);
        }
        DxfOutputSet set;
        if (!DxfWriteGerberExport(model, choices, env_.root().string(), "board", set)) return "";
        for (const auto& [role, path] : set.files)
            if (role == wanted) return path;
        return "";
    }
    // gerbv's picture of a Gerber file at 1,000 dpi, without border.
    CopperGrid Render(const std::string& gerber) {
        const std::string picture = (env_.root() / ("picture" + std::to_string(++pictures_) + ".png")).string();
        const auto run = mivra::test::RunCommand("gerbv -x png -B 0 -D " + std::to_string(kDpi) +
                                                 " -b '#000000' -f '#ffffffff' -o '" + picture + "' '" + gerber +
                                                 "' 2>&1");
        if (run.exitCode != 0) return {};
        return mivra::test::GridFromPng(picture);
    }

    mivra::test::TestEnvironment env_;
    int pictures_ = 0;
};

// The grid with every cell within `reach` dots (Chebyshev) of a set cell set.
CopperGrid Widened(const CopperGrid& grid, int reach) {
    CopperGrid rows = grid, out = grid;
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            bool any = false;
            for (int dx = -reach; dx <= reach && !any; ++dx) any = grid.At(x + dx, y);
            rows.cells[static_cast<size_t>(y) * grid.width + x] = any;
        }
    for (int y = 0; y < grid.height; ++y)
        for (int x = 0; x < grid.width; ++x) {
            bool any = false;
            for (int dy = -reach; dy <= reach && !any; ++dy) any = rows.At(x, y + dy);
            out.cells[static_cast<size_t>(y) * grid.width + x] = any;
        }
    return out;
}

// Set cells of `inner` outside `outer`, `inner` moved by (shiftX, shiftY).
int64_t Outside(const CopperGrid& inner, const CopperGrid& outer, int shiftX, int shiftY) {
    int64_t outside = 0;
    for (int y = 0; y < inner.height; ++y)
        for (int x = 0; x < inner.width; ++x)
            if (inner.At(x, y) && !outer.At(x + shiftX, y + shiftY)) ++outside;
    return outside;
}

}  // namespace

TEST_F(DxfKicad, TheCutGerberOfTheEdgeFollowsKicadsEdgeStrokes) {
    auto model = Load("Edge_Cuts");
    ASSERT_TRUE(model);
    const std::string cut = Export(*model, false, "cut");
    ASSERT_FALSE(cut.empty());
    const CopperGrid ours = Render(cut);
    const CopperGrid kicad = Render(TestDataPath("kicad/Edge_Cuts.gbr").string());
    ASSERT_GT(ours.Count(), 0);
    ASSERT_GT(kicad.Count(), 0);
    // The DXF contours are the strokes' own edges: both pictures span the
    // board's outer edge, so their boxes coincide.
    const mivra::test::CopperBox ob = mivra::test::BoxOf(ours), kb = mivra::test::BoxOf(kicad);
    EXPECT_NEAR(ob.Width(), kb.Width(), 1);
    EXPECT_NEAR(ob.Height(), kb.Height(), 1);
    const int shiftX = kb.x0 - ob.x0, shiftY = kb.y0 - ob.y0;
    // Ours lies inside KiCad's strokes widened by one dot ...
    EXPECT_EQ(Outside(ours, Widened(kicad, 1), shiftX, shiftY), 0);
    // ... and reaches every stroke: no KiCad dot lies farther than the
    // stroke's half width (0.127 mm: 2.5 dots) and one dot from ours.
    EXPECT_EQ(Outside(kicad, Widened(ours, 4), -shiftX, -shiftY), 0);
}

TEST_F(DxfKicad, ThePositiveMillProgramOfTheCopperDrawsKicadsCopper) {
    // F.Cu holds pads only; B.Cu tracks over pads, each plotted as its own
    // contour, so overlapping contours must unite.
    for (const char* layer : {"F_Cu", "B_Cu"}) {
        SCOPED_TRACE(layer);
        auto model = Load(layer);
        ASSERT_TRUE(model);
        ASSERT_FALSE(model->holesByLayer.empty());
        const std::string pos = Export(*model, true, "mill-pos");
        ASSERT_FALSE(pos.empty());
        const CopperGrid kicad = Render(TestDataPath(std::string("kicad/") + layer + ".gbr").string());
        ASSERT_GT(kicad.Count(), 0);
        CNCGerber renderer(pos, true, false);
        ASSERT_TRUE(renderer.Parse(kDpi, 0, false, false, 0, false)) << renderer.failureText;
        const Raster1 own = renderer.Render(false, false);
        ASSERT_FALSE(own.IsNull());
        // Our file drawn by gerbv and by our own renderer.
        for (const CopperGrid& ours : {Render(pos), mivra::test::GridFromRendered(own)}) {
            const mivra::test::Comparison c = mivra::test::CompareCopper(ours, kicad, 2);
            EXPECT_EQ(c.farFromEdges, 0) << "first at " << c.firstFarX << "," << c.firstFarY;
            EXPECT_NEAR(static_cast<double>(c.oursCopper), static_cast<double>(c.referenceCopper),
                        0.005 * static_cast<double>(c.referenceCopper));
        }
    }
}

TEST_F(DxfKicad, TheDrillCirclesGiveKicadsDrillFile) {
    auto model = Load("F_Cu");
    ASSERT_TRUE(model);
    // KiCad's drill file keeps the board's coordinates, as the DXF does.
    model->useOrigin = true;
    const std::string ours = (env_.root() / "ours.drl").string();
    ASSERT_TRUE(model->ExportExcellon(ours, AllHoles(*model), 0));
    TDrill oursDrill(ours.c_str(), 0), kicadDrill(TestDataPath("kicad/Drill.drl").string().c_str(), 0);
    ASSERT_TRUE(oursDrill.Read());
    ASSERT_TRUE(kicadDrill.Read());
    const auto theirs = excellon_test::HitsOf(kicadDrill);
    EXPECT_EQ(theirs.size(), 33u);
    excellon_test::ExpectSameHits(theirs, excellon_test::HitsOf(oursDrill), 1e-4, 1e-4, "drill");
}

// The zone board (tests/data/kicad-zones, make_kicad_zone_board.py): KiCad
// plotted each copper layer as DXF in inches and in millimetres and as
// Gerber.  Inch plots hold thousands of outline pieces shorter than the
// joining distance (the round ends of tracks, the pours' rounded corners);
// the positive mill program made from either plot covers the copper of
// KiCad's Gerber, rendered by gerbv, within 0.5 %.
TEST_F(DxfKicad, TheCopperOfInchAndMillimetrePlotsWithPoursMatchesKicadsGerber) {
    for (const char* layer : {"F_Cu", "B_Cu"})
        for (const char* units : {"in", "mm"}) {
            const std::string plot = std::string("kicad-zones/") + layer + "-" + units;
            SCOPED_TRACE(plot);
            auto model = Load(plot);
            ASSERT_TRUE(model);
            const std::string pos = Export(*model, true, "mill-pos");
            ASSERT_FALSE(pos.empty());
            const CopperGrid kicad = Render(TestDataPath(std::string("kicad-zones/") + layer + ".gbr").string());
            const CopperGrid ours = Render(pos);
            ASSERT_GT(kicad.Count(), 0);
            const mivra::test::Comparison c = mivra::test::CompareCopper(ours, kicad, 2);
            std::printf("%s copper %.4f of KiCad's\n", plot.c_str(),
                        static_cast<double>(c.oursCopper) / static_cast<double>(c.referenceCopper));
            EXPECT_NEAR(static_cast<double>(c.oursCopper), static_cast<double>(c.referenceCopper),
                        0.005 * static_cast<double>(c.referenceCopper));
            EXPECT_EQ(c.farFromEdges, 0) << "first at " << c.firstFarX << "," << c.firstFarY;
        }
}
