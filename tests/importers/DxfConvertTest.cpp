// The DXF converters: Excellon, Gerber and vector-program files of chosen
// layers and holes, and the file sets of "Import" and "Export Gerbers".

#include <gtest/gtest.h>

#include <filesystem>

#include "app/importers/DxfConversion.h"
#include "tests/importers/DxfTestText.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

using mivra::test::ReadFileBytes;

namespace {

// Builds small DXF drawings in memory, exports them and checks the written bytes, whole or by
// searching and counting marks in them. A drawing goes from DxfTestText through Load, which leaves
// the model joined and measured, then to an export call and back through ReadFileBytes. Layer and
// hole tables made by the helpers choose what is exported. Expected coordinates are in inches, so
// millimetre drawings are checked after division by 25.4. The return value matters as much as the
// text, since an export with nothing to write can either fail or still produce a file.
class DxfConvert : public ::testing::Test {
protected:
    // PrepareEntities joins touching pieces into paths, and Measure then takes the extents. The
    // exports need both: positions count from the lower-left corner, and the Gerber number format
    // depends on the size.
    std::unique_ptr<DXF_CClass> Load(const DxfTestText& text) {
        auto model = LoadDxfText(text.Text());
        model->PrepareEntities();
        model->Measure();
        return model;
    }
    std::string Path(const std::string& name) { return (env_.root() / name).string(); }
    // The search resumes one character after each hit. Counting "X" gives the coordinate lines of
    // a drill file because its header and tool lines hold no X; a Gerber format line does hold
    // one, so Gerber tests count other marks.
    static int Count(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
    // Ids are one-based positions in the model's layer list, so the first Layer call of a drawing
    // gives id 1.
    static DxfLayerTable Layers(std::initializer_list<int32_t> ids) {
        DxfLayerTable table;
        for (int32_t id : ids) table[id] = {};
        return table;
    }
    // Every circle of the radius on the layer.
    static DxfHoleKey Hole(int32_t layer, double radius) { return {layer, DxfRadiusKey(radius)}; }

    // gtest builds a new fixture for each test, so file names such as d.drl can repeat between
    // tests.
    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_F(DxfConvert, ThreeHolesOfEightTenthsGiveOneTool) {
    // Holes lie relative to the drawing's lower-left corner (the first
    // circle's edge).
    auto model = Load(DxfTestText().Units(4).Layer("H").Circle(0, 0, 0.4).Circle(10, 0, 0.4).Circle(20, 5, 0.4));
    DxfHoleTable drill{{Hole(1, 0.4), {0x00FFFF, 1}}};
    ASSERT_TRUE(model->ExportExcellon(Path("d.drl"), drill, 0));
    // The first circle's edge puts the corner at (-0.4, -0.4) mm. The second hole is thus at 10.4
    // / 25.4 = 0.4094 and the third at 20.4 / 25.4 = 0.8031 and 5.4 / 25.4 = 0.2126. The table
    // takes radii but the tool is a diameter: 0.8 / 25.4 = 0.0315.
    EXPECT_EQ(ReadFileBytes(Path("d.drl")),
              "M48\r\nINCH,LZ\r\nVER,1\r\nFMAT,2\r\nT1C0.0315\r\n%\r\nT1\r\n"
              "X0.0157Y0.0157\r\nX0.4094Y0.0157\r\nX0.8031Y0.2126\r\nM30\r\n");
}

TEST_F(DxfConvert, CountersinkSidesAndLayersSelectTheirHoles) {
    auto model = Load(DxfTestText().Units(4).Layer("A").Circle(0, 0, 1).Circle(5, 0, 2).Layer("B").Circle(10, 0, 1));
    // The second number holds side bits: 1 is top, 2 is bottom, 3 is both. They are matched
    // against the last argument of ExportExcellon. The radius 1 circle on layer B has no key here,
    // so neither file drills it.
    DxfHoleTable countersink{{Hole(1, 1), {0xFF0000, 1}}, {Hole(1, 2), {0, 3}}};
    ASSERT_TRUE(model->ExportExcellon(Path("top.drl"), countersink, 1));
    ASSERT_TRUE(model->ExportExcellon(Path("bottom.drl"), countersink, 2));
    const std::string top = ReadFileBytes(Path("top.drl")), bottom = ReadFileBytes(Path("bottom.drl"));
    // Top: both sizes, the 1-unit one only from layer A.
    EXPECT_EQ(Count(top, "X"), 2) << top;
    // Bottom lists both tools but only the size selected on both sides has holes.
    EXPECT_NE(bottom.find("T1C"), std::string::npos);
    EXPECT_NE(bottom.find("T2C"), std::string::npos);
    EXPECT_EQ(Count(bottom, "X"), 1) << bottom;
}

TEST_F(DxfConvert, HoleKeysOfLargeRadiiNeverMeetTheLayer) {
    // 5 mm in nanometres: the radius key reaches beyond 2^42.
    auto model = Load(DxfTestText().Units(12).Layer("A").Layer("B").On("A").Circle(0, 0, 2.5e6).On("B").Circle(
        1e7, 0, 2.5e6));
    // Both circles have the same radius and differ in layer, so a key that mixed radius and layer
    // bits could find neither or both.
    DxfHoleTable drill{{Hole(1, 2.5e6), {}}};
    ASSERT_TRUE(model->ExportExcellon(Path("d.drl"), drill, 0));
    EXPECT_EQ(Count(ReadFileBytes(Path("d.drl")), "X"), 1);
}

TEST_F(DxfConvert, EmptySelectionGivesHeaderAndEndOnly) {
    auto model = Load(DxfTestText().Units(4).Layer("A").Circle(0, 0, 1));
    // An empty table still succeeds and writes a file, unlike a Gerber export without contours.
    // Without tools the % line is missing too.
    ASSERT_TRUE(model->ExportExcellon(Path("d.drl"), {}, 0));
    EXPECT_EQ(ReadFileBytes(Path("d.drl")), "M48\r\nINCH,LZ\r\nVER,1\r\nFMAT,2\r\nM30\r\n");
}

TEST_F(DxfConvert, GerberNumberFormatFollowsTheExtents) {
    struct Case {
        int units;
        double size;
        const char* format;
    } cases[] = {{4, 100, "%FSLAX66Y66*%"}, {4, 1, "%FSLAX88Y88*%"}, {1, 100, "%FSLAX55Y55*%"}};
    // Smaller drawings get more decimals: 100 inches give 5, 100 mm (3.94 inches) give 6 and 1 mm
    // (0.039 inches) gives 8.
    for (const Case& c : cases) {
        auto model = Load(DxfTestText().Units(c.units).Layer("A").LwPolyline(
            {{0, 0, 0}, {c.size, 0, 0}, {c.size, c.size, 0}, {0, c.size, 0}}, true));
        ASSERT_TRUE(model->ExportGerber(Path("c.gbr"), Layers({1}), {}, {}, false, false, false));
        EXPECT_NE(ReadFileBytes(Path("c.gbr")).find(c.format), std::string::npos) << c.format;
    }
}

TEST_F(DxfConvert, CutTakesOnlyClosedContoursAndLeavesHolesOut) {
    auto open = Load(DxfTestText().Units(4).Layer("A").LwPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, false));
    // The last three flags choose filled regions, a positive image for those regions, and open
    // paths as well. With all of them false, an open polyline leaves nothing to write.
    EXPECT_FALSE(open->ExportGerber(Path("open.gbr"), Layers({1}), {}, {}, false, false, false));
    EXPECT_FALSE(std::filesystem::exists(Path("open.gbr")));

    auto board = Load(DxfTestText().Units(4).Layer("A").LwPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true)
                          .Circle(5, 5, 0.4)
                          .Circle(2, 2, 1));
    DxfHoleTable drill{{Hole(1, 0.4), {}}};
    ASSERT_TRUE(board->ExportGerber(Path("cut.gbr"), Layers({1}), drill, {}, false, false, false));
    const std::string cut = ReadFileBytes(Path("cut.gbr"));
    EXPECT_EQ(Count(cut, "G02"), 1) << cut;  // the 2 mm circle; the drilled one is a hole
    // A cut file holds outlines alone, so the circle inside the square brings no polarity change.
    EXPECT_EQ(cut.find("%IPNEG*%"), std::string::npos);
    EXPECT_EQ(cut.find("%LP"), std::string::npos);
}

TEST_F(DxfConvert, MillRegionsAlternateWithNestingAndOverlapsUnite) {
    auto nested = Load(DxfTestText()
                           .Units(4)
                           .Layer("A")
                           .LwPolyline({{0, 0, 0}, {30, 0, 0}, {30, 30, 0}, {0, 30, 0}}, true)
                           .LwPolyline({{10, 10, 0}, {20, 10, 0}, {20, 20, 0}, {10, 20, 0}}, true));
    ASSERT_TRUE(nested->ExportGerber(Path("neg.gbr"), Layers({1}), {}, {}, true, false, false));
    const std::string neg = ReadFileBytes(Path("neg.gbr"));
    const size_t ipneg = neg.find("%IPNEG*%"), dark = neg.find("%LPD*%"), clear = neg.find("%LPC*%");
    ASSERT_NE(ipneg, std::string::npos);
    ASSERT_NE(dark, std::string::npos);
    ASSERT_NE(clear, std::string::npos);
    // Order carries the meaning: later Gerber regions paint over earlier ones, so the inner square
    // must be cleared after the outer one is drawn dark.
    EXPECT_LT(ipneg, dark);
    EXPECT_LT(dark, clear);
    EXPECT_EQ(Count(neg, "G36*"), 2);
    EXPECT_EQ(Count(neg, "G37*"), 2);
    // The same model is exported again, so an export must leave its entities usable for the next.
    ASSERT_TRUE(nested->ExportGerber(Path("pos.gbr"), Layers({1}), {}, {}, true, true, false));
    EXPECT_EQ(ReadFileBytes(Path("pos.gbr")).find("%IPNEG*%"), std::string::npos);

    // Two overlapping contours (the second's first point inside the first)
    // are not nested: both dark, no polarity lines.
    auto overlapping = Load(DxfTestText()
                                .Units(4)
                                .Layer("A")
                                .LwPolyline({{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}}, true)
                                .LwPolyline({{10, 10, 0}, {30, 10, 0}, {30, 30, 0}, {10, 30, 0}}, true));
    ASSERT_TRUE(overlapping->ExportGerber(Path("over.gbr"), Layers({1}), {}, {}, true, false, false));
    const std::string over = ReadFileBytes(Path("over.gbr"));
    EXPECT_EQ(over.find("%LP"), std::string::npos) << over;
    EXPECT_EQ(Count(over, "G36*"), 2);
}

TEST_F(DxfConvert, CollinearVerticesReduceToTheEnds) {
    auto model = Load(DxfTestText().Units(4).Layer("A").LwPolyline(
        {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, false));
    // The last flag lets this open path through; the cut settings would refuse it.
    ASSERT_TRUE(model->ExportGerber(Path("i.gbr"), Layers({1}), {}, {}, false, false, true));
    const std::string text = ReadFileBytes(Path("i.gbr"));
    // The move, the first point drawn to itself, and the far end.
    EXPECT_EQ(Count(text, "D02*"), 1);
    EXPECT_EQ(Count(text, "D01*"), 2) << text;
    // 40 mm is 1.5748031 inches, written with seven decimals and no decimal point.
    EXPECT_NE(text.find("X15748031Y0D01*"), std::string::npos) << text;
}

TEST_F(DxfConvert, VectorProgramSteps) {
    // A quarter arc of 10 mm: 309 steps, so 310 arc points after the start.
    auto arc = Load(DxfTestText().Units(4).Layer("A").Arc(0, 0, 10, 0, 90));
    ASSERT_TRUE(arc->ExportVectorProgram(Path("a.pnc"), Layers({1}), {}, {}, true));
    const std::string text = ReadFileBytes(Path("a.pnc"));
    // One pen-up means the whole arc is drawn without a break.
    EXPECT_EQ(Count(text, "U\r\n"), 1);
    // The arc is 15.708 mm long, so 309 steps are about 0.0508 mm, or 0.002 inch, each.
    EXPECT_EQ(Count(text, "X"), 1 + 1 + 310) << "vertex, arc start, 310 points";

    // A full circle engraving: a pen-up and at least 11 coordinate lines.
    auto circle = Load(DxfTestText().Units(4).Layer("A").Circle(0, 0, 0.1));
    ASSERT_TRUE(circle->ExportVectorProgram(Path("c.pnc"), Layers({1}), {}, {}, true));
    const std::string ring = ReadFileBytes(Path("c.pnc"));
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // program begins with the pen-up.
    EXPECT_EQ(ring.rfind("U\r\n", 0), 0u);
    // The circumference is 0.628 mm, about 12 steps of that length, so the bound leaves a little
    // room.
    EXPECT_GE(Count(ring, "X"), 11);
    // A hole circle writes nothing.
    DxfHoleTable drill{{Hole(1, 0.1), {}}};
    EXPECT_FALSE(circle->ExportVectorProgram(Path("none.pnc"), Layers({1}), drill, {}, true));
}

TEST_F(DxfConvert, ImportWithNothingAssignedWritesTheThreeDrillFiles) {
    auto model = Load(DxfTestText().Units(4).Layer("A").Circle(0, 0, 1));
    DxfOutputSet set;
    ASSERT_TRUE(DxfWriteImportFiles(*model, {}, env_.root().string(), "b", set));
    // An empty path in the set means that file was not written; the drill files exist even though
    // no hole was chosen.
    EXPECT_TRUE(set.cut.empty());
    EXPECT_FALSE(set.drill.empty());
    EXPECT_FALSE(set.countersinkTop.empty());
    EXPECT_FALSE(set.countersinkBottom.empty());
    EXPECT_EQ(std::filesystem::path(set.countersinkBottom).filename(), "b Countersink (Bottom).DRL");
}

TEST_F(DxfConvert, ProgramsBeyondTheSlotsAreNotWritten) {
    auto model = Load(DxfTestText().Units(4).Layer("A").LwPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, true));
    DxfChoices choices;
    for (int i = 0; i < 33; ++i) {
        DxfMillProgram program;
        program.value = 0.001 * (i + 1);
        program.side = 1;
        program.name = DxfAddedProgramName(program.value, 1);
        program.layers = Layers({1});
        // Values 0.001 apart give different keys, so all 33 programs stay in the table, one more
        // than is written.
        choices.programs[DxfProgramKey(program.value, 1)] = program;
    }
    DxfOutputSet set;
    ASSERT_TRUE(DxfWriteImportFiles(*model, choices, env_.root().string(), "b", set));
    EXPECT_EQ(set.programs.size(), 32u);
    // The call still succeeds when a program is left out, so this flag is how a caller learns of
    // it.
    EXPECT_TRUE(set.programsDropped);
    EXPECT_EQ(std::filesystem::path(set.programs[0].path).filename(), "b Mill 0.0010 (Top).GBR");
    EXPECT_EQ(DxfProgramKey(0.00005, 1), 0);
    EXPECT_EQ(DxfProgramKey(5, 1), 0);
    // The key is the value times 100000 plus the side: 3200000 + 2. The two values above get 0
    // instead of such a key.
    EXPECT_EQ(DxfProgramKey(32, 2), 3200002);
}
