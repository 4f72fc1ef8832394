// The layer set on plain item records: which items each member takes, the
// members' bytes (also under a comma-decimal locale), what a job without
// drills writes, whole output paths, and the target mark's layer text.

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/mainwindow/LayerSetExport.h"
#include "app/writers/DrillData.h"
#include "platform/ProcessStart.h"
#include "tests/geometry/GerbvRaster.h"
#include "tests/gerber/RasterCompare.h"
#include "tests/gerber/RenderFixture.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

namespace fs = std::filesystem;

// A vector layer whose output transform gives a hole's file coordinates.
std::unique_ptr<CNCVector> Layer() {
    auto layer = std::make_unique<CNCVector>(0, nullptr, nullptr, nullptr, "layer", nullptr, 0, 0, 0, 0);
    // At 1000 dots per inch the 20-dot circle of FakeBody measures 0.02 inch, and one inch of the
    // target mark's position counts 1000 dots.
    layer->Resolution = 1000;
    layer->LayerHeight = 0;
    return layer;
}

// Each body writes one flash with its own 20-dot circle (D10, shared).
long FakeBody(CNCVector& layer, GerberApertureTable& apertures, uint32_t, int pass, std::string& text) {
    // Returning 0 reports that this pass has no items, which is how a caller that asks for pass
    // after pass finds the end.
    if (pass > 0) return 0;
    apertures.Select(20.0);
    // PositionX serves as a tag that tells the bodies apart in the output: tag 7 prints X7. The
    // cast to int keeps a decimal sign, and with it the locale, out of the text.
    text += "G54D10*\r\nX" + std::to_string(static_cast<int>(layer.PositionX)) + "Y0D03*\r\n";
    return 1;
}

// Takes Y up in inches and stores it negated, as the drill structures count it. Start and end
// coincide, so the entry is a round hole with no length.
void AddHole(TDrill& drill, double diameter, double x, double y) {
    DrillHole hole{};
    hole.Diameter = diameter;
    hole.X = hole.EndX = x;
    hole.Y = hole.EndY = -y;
    // Put gets a position counted from 1, so Count() + 1 appends: the first hole of an empty list
    // goes to 1.
    drill.Holes()->Put(&hole, static_cast<uint64_t>(drill.Holes()->Count()) + 1);
}

// Builds item records whose plain pointers lead into layers_ and drills_. The fixture owns those
// objects, so an item or an exporter made from it may be used only while the test runs.
class LayerSetTest : public ::testing::Test {
protected:
    LayerSetItem Copper(int side, double tag = 0) {
        layers_.push_back(Layer());
        layers_.back()->PositionX = tag;
        LayerSetItem item;
        item.kind = LayerKind::kCopper;
        item.side = side;
        item.firstVector = layers_.back().get();
        return item;
    }
    // Starts from a copper item, so a drill item carries a vector layer as well as its holes. Each
    // hole is given as diameter, x, y with Y up.
    LayerSetItem Drill(int side, std::vector<std::array<double, 3>> holes) {
        LayerSetItem item = Copper(side);
        item.kind = LayerKind::kDrill;
        drills_.push_back(std::make_unique<TDrill>());
        for (const auto& h : holes) AddHole(*drills_.back(), h[0], h[1], h[2]);
        item.drill = drills_.back().get();
        return item;
    }

    // Held by unique_ptr so that growing the vectors moves only the pointers; the addresses
    // already stored in earlier items stay valid.
    std::vector<std::unique_ptr<CNCVector>> layers_;
    std::vector<std::unique_ptr<TDrill>> drills_;
    mivra::test::TestEnvironment env_;
};

TEST_F(LayerSetTest, GerberMembersTakeTheirKindsAndSides) {
    // One record serves all rows, so the loop has to set each field the rows vary; otherwise a
    // value would carry over from the row before.
    LayerSetItem item;
    auto layer = Layer();
    item.firstVector = layer.get();
    // Here visible belongs to the item while hidden is the caller's wish to include invisible
    // items. The filter 2 rows show copper also collecting kinds 6 and 8, and filter 7 going by
    // the stencil flag instead of the kind.
    const struct {
        const char* name;
        int32_t kind;
        int32_t side;
        bool visible;
        bool stencil;
        bool firstVector;
        int32_t filter;
        int32_t wantSide;
        bool hidden;
        bool takes;
    } cases[] = {
        {"copper", 2, 0, true, false, true, 2, 0, false, true},
        {"outline under copper", 6, 0, true, false, true, 2, 0, false, true},
        {"vector text under copper", 8, 0, true, false, true, 2, 0, false, true},
        {"other side", 2, 1, true, false, true, 2, 0, false, false},
        {"hidden, not included", 2, 0, false, false, true, 2, 0, false, false},
        {"hidden, included", 2, 0, false, false, true, 2, 0, true, true},
        {"second vector only", 2, 0, true, false, false, 2, 0, false, true},
        {"stencil only under paste", 2, 0, true, true, true, 2, 0, false, false},
        {"paste takes a stencil of any kind", 2, 0, true, true, true, 7, 0, false, true},
        {"paste takes no plain paste kind", 7, 0, true, false, true, 7, 0, false, false},
        {"silk top exactly", 14, 0, true, false, true, 14, 0, false, true},
        {"mechanical is not silk", 5, 0, true, false, true, 14, 0, false, false},
    };
    for (const auto& c : cases) {
        item.kind = LayerKindOf(c.kind);
        item.side = c.side;
        item.visible = c.visible;
        item.stencil = c.stencil;
        // Exactly one of the two pointers is set in each row, so the row with only the second
        // vector proves that either one is enough.
        item.firstVector = c.firstVector ? layer.get() : nullptr;
        item.secondVector = c.firstVector ? nullptr : layer.get();
        EXPECT_EQ(GerberMemberTakes(item, LayerKindOf(c.filter), c.wantSide, c.hidden), c.takes) << c.name;
    }
    // Side 0 and visible are left from the last row, so with copper and no stencil the missing
    // vector layers are the only reason left to refuse.
    item.firstVector = item.secondVector = nullptr;
    item.kind = LayerKind::kCopper;
    item.stencil = false;
    EXPECT_FALSE(GerberMemberTakes(item, LayerKind::kCopper, 0, true)) << "no vector layer";
}

// The version comes from WriterVersionText, so a new version number does not break the comparison.
// The rest is fixed text, including the CRLF line ends.
std::string ExpectedCopper(const char* scale, const char* aperture, const std::string& body) {
    return "G04 Mivra v" + WriterVersionText() + " 'Top Layer' *\r\nG04 Origin: (0.00000,0.00000) *\r\nG04 Scale: (" +
           scale + ") *\r\n%FSLAX25Y25*%\r\n%MOIN*%\r\n%IPPOS*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n%ADD10C," +
           aperture + "*%\r\n" + body + "M02*\r\n";
}

// Diameters 0.03149, 0.03151 and 0.0315 all round to 315 ten-thousandths and share tool T01;
// cutting off instead would give 314 for the first. Y carries the 1.5 scale, so 0.5 becomes
// 0.75000, while X stays as given and the holes keep their input order.
std::string KeyDrillExpected() {
    return "; Mivra v" + WriterVersionText() +
           " 'Drill Top'\r\n"
           "; Origin: (0.00000,0.00000) \r\n; Scale: (100.0000:150.0000) \r\n"
           "; INCH 2.5 \r\nM48\r\nM72\r\nINCH\r\nT01C0.03150\r\n%\r\n"
           "T01\r\nX1.00000Y0.75000\r\nX2.00000Y-0.75000\r\nX0.25000Y0.00000\r\nM30\r\n";
}

// The set of a two-sided job with one top drill layer: copper written with
// scales 1.0 and 1.5, holes of key 315 in format code 0.
void ExpectSetBytes(const std::vector<LayerSetItem>& items, const fs::path& folder) {
    LayerSetExportSettings settings;
    // Only Y is changed; X stays at its default of 100 percent. The aperture expected below is
    // 0.02 inch times 1.5, which gives 0.03000.
    settings.frame.ScaleYPercent = 150;
    LayerSetExporter exporter(items, FakeBody, nullptr, settings);
    LayerSetOutput output;
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller still
    // gets to restore its locale.
    ASSERT_TRUE(exporter.ExportLayerSet(folder.string(), "job", &output, 0));
    // Both top copper items land in one file in item order, X0 before X7, and share a single D10
    // definition.
    EXPECT_EQ(mivra::test::ReadFileBytes(folder / "job.GTL"),
              ExpectedCopper("100.0000:150.0000", "0.03000", "G54D10*\r\nX0Y0D03*\r\nG54D10*\r\nX7Y0D03*\r\n"));
    EXPECT_EQ(mivra::test::ReadFileBytes(folder / "job.DRL"), KeyDrillExpected());
    EXPECT_TRUE(fs::exists(folder / "job.GM9"));
    EXPECT_FALSE(fs::exists(folder / "job.DRLB"));
    // The count matches the three paths checked below; the drill drawing GM9, also on disk, does
    // not add to it.
    EXPECT_EQ(output.filesWritten, 3);  // the bottom copper too
    EXPECT_EQ(output.paths[0], (folder / "job.GTL").string());
    EXPECT_EQ(output.paths[4], (folder / "job.DRL").string());
    EXPECT_EQ(output.paths[1], (folder / "job.GBL").string());
}

TEST_F(LayerSetTest, WritesEachMemberByteForByteAlsoUnderACommaLocale) {
    std::vector<LayerSetItem> items = {Copper(0), Copper(0, 7), Copper(1),
                                       Drill(0, {{0.03149, 1, 0.5}, {0.03151, 2, -0.5}, {0.0315, 0.25, 0}})};
    const fs::path folder = env_.root() / "set";
    fs::create_directories(folder);
    ExpectSetBytes(items, folder);
    // Taken before the locale changes, as the reference for the second comparison.
    const std::string mark = TargetMarkText(0.1, 45);

    // setlocale returns a pointer to storage that a later call may overwrite, so the name is
    // copied into a string before the locale is switched.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    // Clears the first run's files, so that the second round of checks can pass only on files
    // written under the comma locale.
    fs::remove_all(folder);
    fs::create_directories(folder);
    ExpectSetBytes(items, folder);
    EXPECT_EQ(TargetMarkText(0.1, 45), mark);
    // The locale belongs to the whole process; left changed, it would reach the tests that run
    // after this one.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(LayerSetTest, AJobWithoutDrillsWritesNoDrillFilesAndKeepsWholePaths) {
    // A folder path far beyond 260 characters: the record keeps it whole.
    fs::path folder = env_.root();
    // Six folders of 60 characters give 360 before separators, root and file name, while each
    // single name stays within the usual limit of 255.
    for (int i = 0; i < 6; ++i) folder /= std::string(60, static_cast<char>('a' + i));
    fs::create_directories(folder);
    LayerSetExporter exporter({Copper(0)}, FakeBody, nullptr, {});
    LayerSetOutput output;
    ASSERT_TRUE(exporter.ExportLayerSet(folder.string(), "job", &output, kExcellonInch24));
    EXPECT_TRUE(fs::exists(folder / "job.GTL"));
    for (const char* name : {"job.DRL", "job.DRLB", "job.GM9", "job.GBL", "job.INFO1"})
        EXPECT_FALSE(fs::exists(folder / name)) << name;
    EXPECT_EQ(output.filesWritten, 1);
    // Confirms that the path really is long before the next line compares it whole.
    ASSERT_GT(output.paths[0].size(), 360u);
    EXPECT_EQ(output.paths[0], (folder / "job.GTL").string());

    // With no items the export returns false and leaves no copper file behind; the null output
    // shows that the record is optional.
    LayerSetExporter empty({}, FakeBody, nullptr, {});
    EXPECT_FALSE(empty.ExportLayerSet(folder.string(), "none", nullptr, 0));
    EXPECT_FALSE(fs::exists(folder / "none.GTL"));
}

TEST_F(LayerSetTest, HiddenAndCountersinkDrillsWriteNothing) {
    LayerSetItem hidden = Drill(0, {{0.04, 1, 1}});
    hidden.visible = false;
    LayerSetItem countersink = Drill(1, {{0.04, 1, 1}});
    // back() is the drill of the latest Drill() call, so this line must directly follow the making
    // of the countersink item.
    drills_.back()->CounterSink = 1;
    LayerSetExporter exporter({hidden, countersink}, FakeBody, nullptr, {});
    EXPECT_TRUE(exporter.DrillHits(0).empty());
    EXPECT_TRUE(exporter.DrillHits(1).empty());
    // With no hits to write the call returns false, and the drawing that normally goes with the
    // drill file must not appear either.
    EXPECT_FALSE(exporter.WriteExcellonLayer((env_.root() / "x.DRL").string(), 0, nullptr, 4, 0, nullptr));
    EXPECT_FALSE(fs::exists(env_.root() / "x.GM9"));
}

TEST_F(LayerSetTest, DrillsOnBothSidesKeepADrawingEach) {
    // The two sides differ in hole count, diameter and place, so their drawings cannot match
    // unless one side's hits were used for both.
    LayerSetExporter exporter({Copper(0), Drill(0, {{0.04, 1, 1}}), Drill(1, {{0.02, -1, 0.5}, {0.02, 0.5, 0.5}})},
                              FakeBody, nullptr, {});
    ASSERT_TRUE(exporter.ExportLayerSet(env_.root().string(), "two", nullptr, kExcellonInch24));
    for (const char* name : {"two.DRL", "two.DRLB", "two.GM9", "two.GM9B"})
        EXPECT_TRUE(fs::exists(env_.root() / name)) << name;
    EXPECT_NE(mivra::test::ReadFileBytes(env_.root() / "two.GM9"), mivra::test::ReadFileBytes(env_.root() / "two.GM9B"));
}

TEST_F(LayerSetTest, TransformationModeCountsTheItemsOfEachPass) {
    LayerSetExportSettings settings;
    settings.transformationMode = true;
    int calls = 0;
    auto passes = [&](CNCVector& layer, GerberApertureTable& apertures, uint32_t code, int pass,
                      std::string& text) -> long {
        ++calls;
        if (pass >= 2) return 0;  // two polarity passes
        // Passes 0 on to FakeBody whatever the real pass is, because FakeBody writes nothing for
        // later passes.
        return FakeBody(layer, apertures, code, 0, text);
    };
    LayerSetItem silk = Copper(0);
    silk.kind = LayerKind::kVectorText;  // written once, in the first pass
    LayerSetExporter exporter({Copper(0), silk}, passes, nullptr, settings);
    LayerSetOutput output;
    const std::string text = exporter.GerberLayerText(LayerKind::kCopper, true, &output, 0, 0, nullptr, 0);
    EXPECT_EQ(calls, 4);  // copper in passes 0, 1, 2; the text in pass 0
    // Copper gives one item in each of passes 0 and 1, the text one in pass 0. The closing call
    // for pass 2 returns 0 and adds nothing.
    EXPECT_EQ(output.itemCounts[0], 3);
    // rfind with start 0 tests for a prefix: this text opens with the format statement, without
    // the G04 lines that head a layer file.
    EXPECT_EQ(text.rfind("%FSLAX25Y25*%", 0), 0u);
}

TEST(TargetMark, LayerTextNameAndPlace) {
    EXPECT_EQ(TargetMarkFileName(0.118110236), "Target 0.118");
    // In the macro $1 is the diameter and $2 the angle. The clearing circle must come before the
    // two bars, or it would cut the cross out of the ring's hole.
    EXPECT_EQ(TargetMarkText(0.1, 45),
              "G04 Mivra RS274X GERBER FILE*\n%FSLAX24Y24*%\n%MOIN*%\n"
              "%AMTARGET_Mivra*0  Round-cornered rectangle *\r\n0 PARAMS: <diameter>,<angle>*\r\n"
              "1,1,$1/2,0.0000,0.0000*\r\n1,0,$1/2-$1/6,0.0000,0.0000*\r\n"
              "21,1,$1,$1/12,0.0000,0.0000,$2+0.0*\r\n21,1,$1,$1/12,0.0000,0.0000,$2+90.0*%\r\n"
              "%ADD10TARGET_Mivra,0.10000X45.00000*%G54D10*\nX+0Y+0D03*\nM00*\n");
    // Half the mark's size and the 0.15 are taken off before scaling to dots: (1.0 - 0.1 - 0.15) *
    // 1000 is 750.
    EXPECT_DOUBLE_EQ(TargetMarkItemPosition(1.0, 0.2, 1000, 0.15), (1.0 - 0.1 - 0.15) * 1000);
}

}  // namespace

namespace {

// The mark's copper at a point (inches from its centre, y up).
bool OurCopperAt(const mivra::test::RenderedLayer& layer, double x, double y) {
    return layer.Copper(layer.DotX(x * 1000), layer.DotY(y * 1000));
}

TEST(TargetMark, RendersAsRingAndCrossInOursAndInGerbvAlike) {
    mivra::test::TestEnvironment env;
    // The mark reaches 0.1 inch from its centre, so a half window of 0.15 leaves a margin of 0.05.
    // The origin and window size given to gerbv spell out the same numbers and must change along
    // with it.
    constexpr double kSize = 0.2, kHalfWindow = 0.15;
    // The cross looks the same after a quarter turn, so 30 degrees also reveals a wrong sense of
    // rotation, which 45 would hide.
    for (double angle : {0.0, 30.0}) {
        const std::string name = "mark" + std::to_string(static_cast<int>(angle)) + ".gbr";
        mivra::test::WriteFileBytes(env.root() / name, TargetMarkText(kSize, angle));
        const mivra::test::RenderedLayer ours = mivra::test::RenderGerberFile((env.root() / name).string());
        ASSERT_TRUE(ours.ok) << ours.failure;
        // Along the bars' diagonal: the ring (radius size/6 .. size/4)
        // with the hole inside it, the bars through the centre and beyond
        // the ring to half the size, nothing beside them.
        const double turn = angle * M_PI / 180, c = std::cos(turn), s = std::sin(turn);
        // Maps a point given along and across a bar into board axes, so the same probes serve both
        // angles.
        auto at = [&](double along, double across) {
            return OurCopperAt(ours, along * c - across * s, along * s + across * c);
        };
        // Equal parts of this size put a probe midway between the bars at exactly the stated
        // radius. For size 0.2 the ring runs from 0.0333 to 0.05, so 0.042 hits it, 0.022 falls in
        // the hole and 0.06 lies outside.
        const double diagonal = std::sqrt(0.5);
        EXPECT_TRUE(at(0.042 * diagonal, 0.042 * diagonal)) << "ring, angle " << angle;
        EXPECT_FALSE(at(0.022 * diagonal, 0.022 * diagonal)) << "hole, angle " << angle;
        EXPECT_FALSE(at(0.06 * diagonal, 0.06 * diagonal)) << "outside the ring, angle " << angle;
        EXPECT_TRUE(at(0, 0)) << "centre, angle " << angle;
        // 0.02 lies on a bar inside the ring's hole, 0.09 and -0.09 near the two ends, which are
        // at 0.1.
        for (double along : {0.02, 0.09, -0.09}) {
            EXPECT_TRUE(at(along, 0)) << along << ", angle " << angle;
            EXPECT_TRUE(at(0, along)) << along << ", angle " << angle;
        }
        // A bar is 0.2/12 wide, about 0.0083 to either side of its middle line, so 0.015 is clear
        // of it.
        EXPECT_FALSE(at(0.09, 0.015)) << "beside a bar, angle " << angle;
        EXPECT_FALSE(at(0.11, 0)) << "past a bar's end, angle " << angle;

        if (!mivra::test::GerbvAvailable()) GTEST_SKIP() << "gerbv is not installed";
        const std::string png = (env.root() / "mark.png").string();
        ASSERT_EQ(mivra::platform::RunProgram({"gerbv", "-x", "png", "--dpi=1000", "--border=0", "--origin=-0.15x-0.15",
                                               "--window_inch=0.3x0.3", "--foreground=#ffffff", "--background=#000000",
                                               "-o", png, (env.root() / name).string()},
                                              120000),
                  0);
        const mivra::test::CopperGrid theirs = mivra::test::GridFromPng(png);
        // 0.3 inch at 1000 dpi makes 300 pixels; the pixel-to-inch conversion below rests on that
        // scale.
        ASSERT_EQ(theirs.width, 300);
        // Every pixel on which the two differ lies within one dot of an edge
        // of gerbv's copper: the shapes agree but for the edge band.
        int64_t different = 0, offBand = 0;
        // Rows count downward from the top while the mark has Y up, so row 0 gives fy = 0.149 and
        // row 299 gives -0.15.
        for (int y = 0; y < theirs.height; ++y) {
            for (int x = 0; x < theirs.width; ++x) {
                // gerbv's pixel x covers the dot that ends x + 1 dots from
                // the origin it was given (the best alignment, measured).
                const double fx = -kHalfWindow + (x + 1) / 1000.0, fy = kHalfWindow - (y + 1) / 1000.0;
                const bool copper = theirs.At(x, y) != 0;
                if (copper == OurCopperAt(ours, fx, fy)) continue;
                ++different;
                bool edge = false;
                // Looks at the pixel and its eight neighbours in gerbv's picture; one neighbour of
                // the other colour makes this an edge pixel.
                for (int dy = -1; dy <= 1 && !edge; ++dy)
                    for (int dx = -1; dx <= 1 && !edge; ++dx) edge = (theirs.At(x + dx, y + dy) != 0) != copper;
                offBand += !edge;
            }
        }
        EXPECT_EQ(offBand, 0) << "angle " << angle << ": " << different << " differing pixels";
        // Limits how much the edge band itself may differ, to under a tenth of gerbv's copper. An
        // empty gerbv picture fails here too, since no count is below 0.
        EXPECT_LT(different, theirs.Count() / 10) << "angle " << angle;
    }
}

}  // namespace
