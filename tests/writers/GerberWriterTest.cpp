// The Gerber writer: its primitives and the body of small layers, bytes
// compared (also under a comma-decimal locale); the polygon-region export;
// the whole file and its atomic write.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/geometry/CNCVector.h"
#include "app/gerber/Aperture.h"
#include "app/gerber/GerberObject.h"
#include "app/gerber/GerberShape.h"
#include "app/writers/GerberWriter.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"
#include "tests/writers/ElementLayer.h"

namespace mivra::test {
namespace {

int CountOf(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

class GerberWriterTest : public testing::Test {
protected:
    // The primitives are called directly, so their writer needs a layer and an aperture table to
    // refer to but no elements.
    ElementLayer empty{{}};
    GerberExportPlacement placement;
};

// Coordinates are whole numbers of 0.00001 inch, so 1.0 becomes 100000. They are padded to five
// places with the minus sign counted in, which makes -0.00001 inch X-0001.
TEST_F(GerberWriterTest, CoordinatesCarryOnlyWhatChangedExceptFlashes) {
    GerberWriter w(*empty.layer, empty.table, placement);
    w.SetExportMode(true, 0);
    w.GerberResetState();
    w.GerberSetFlashAndPolarity(false, false);
    w.GerberWriteCoordinate({1.0, 0.5});
    w.GerberWriteCoordinate({1.5, 0.5});   // X only
    w.GerberWriteCoordinate({1.5, 0.75});  // Y only
    // The flash request holds for one coordinate: the next one is D03, and the one after that
    // falls back to D02 unless the request is repeated.
    w.GerberSetFlashAndPolarity(false, true);
    w.GerberWriteCoordinate({2.0, 0.75});
    w.GerberSetFlashAndPolarity(false, true);
    w.GerberWriteCoordinate({2.5, 0.75});  // a flash keeps both
    w.GerberWriteCoordinate({2.5, 0.75});  // the same point again: both
    w.GerberDrawTo({3.0, 0.75});
    w.GerberDrawTo({-0.00001, -1.0});
    // False selects clear here, whereas false as the first argument of GerberSetFlashAndPolarity
    // above stands for dark. The second call changes nothing and so adds no second %LPC.
    w.GerberSetPolarity(false);
    w.GerberSetPolarity(false);
    EXPECT_EQ(w.Text(),
              "%LPD*%\r\nX100000Y50000D02*\r\nX150000D02*\r\nY75000D02*\r\nX200000Y75000D03*\r\n"
              "X250000Y75000D03*\r\nX250000Y75000D02*\r\nX300000D01*\r\nX-0001Y-100000D01*\r\n%LPC*%\r\n");
}

// Numbers start at 10, as Gerber reserves the lower D codes. The first size seen for a key is the
// one defined: 10.004 * 2 / 1000 gives 0.02001, where 10.001 would give 0.02000. A negative size
// is written as zero, and the newest aperture comes first.
TEST_F(GerberWriterTest, AperturesOfOneKeyShareADNumber) {
    GerberApertureTable table;
    EXPECT_EQ(table.Select(10.004), 10);
    EXPECT_EQ(table.Select(10.001), 10);
    EXPECT_EQ(table.Select(5), 11);
    EXPECT_EQ(table.Select(-3), 12);
    std::string out;
    table.AppendDefinitions(out, 1000, 2);
    EXPECT_EQ(out, "%ADD12C,0.00000*%\r\n%ADD11C,0.01000*%\r\n%ADD10C,0.02001*%\r\n");
}

// Bodies of small layers, bytes compared.
struct BodyCase {
    const char* name;
    std::vector<GerberShape> elements;
    std::string body;
};

std::vector<BodyCase> BodyCases() {
    // A ring is drawn as a full circle along the middle of its copper: between diameters 60 and 30
    // the radius is (60 + 30) / 4 = 22.5 dots, hence X02250 and I-2250.
    GerberShape ring = Flash(0, 0, 60);
    ring.innerCount = 1;
    ring.inner1 = 30;
    GerberShape clearArc = Arc(0, 0, 100, 0, kPi / 2, 10);
    clearArc.clear = 1;
    // An obround of 40 by 20 is a stroke of a round pen 20 wide. The pen centre runs (40 - 20) / 2
    // = 10 dots to either side of x 100, from X09000 to X11000.
    GerberShape obround = Flash(100, -200, 40);
    obround.shapeType = ApertureShapeType::kObround;
    obround.height = 20;
    // Layer y runs down and Gerber y up, so -200 dots becomes Y20000. The open contour in the last
    // case stops at (0, 99) and is finished with D02 and G37 before the next G36, without an added
    // closing side.
    return {
        {"TwoFlashes",
         {Flash(100, -200, 10), Flash(300, -200, 10)},
         "%LPD*%\r\nG54D10*\r\nX10000Y20000D03*\r\nX10000Y20000D01*\r\nX30000Y20000D03*\r\nX30000Y20000D01*\r\n"},
        {"RingOfAnAnnularPad",
         {ring},
         "%LPD*%\r\nG54D10*\r\nG01X02250Y00000D02*\r\nG03X02250Y00000I-2250J00000D01*\r\nG01*\r\n"},
        {"ObroundFlashStartsWithAFlash", {obround}, "%LPD*%\r\nG54D10*\r\nX09000Y20000D03*\r\nX11000D01*\r\n"},
        {"ArcKeepsItsClearPolarity",
         {clearArc},
         "%LPC*%\r\nG54D10*\r\nG01X00000Y-10000D03*\r\nG03X10000Y00000I00000J10000D01*\r\nG01*\r\n"},
        {"RegionLeftOpenIsWrittenWhenTheNextStarts",
         {Draw(0, 0, 100, 0, 0, kRegionFirst), Draw(100, 0, 100, 100, 0, kRegionFollowing),
          Draw(100, 100, 0, 99, 0, kRegionFollowing), Draw(0, 0, 50, 0, 0, kRegionFirst),
          Draw(50, 0, 50, 50, 0, kRegionFollowing), Draw(50, 50, 0, 0, 0, kRegionFollowing)},
         "%LPD*%\r\nG36*\r\nX00000Y00000D02*\r\nX10000D01*\r\nY-10000D01*\r\nX00000Y-9900D01*\r\nD02*\r\nG37*\r\n"
         "G36*\r\nX00000Y00000D02*\r\nX05000D01*\r\nY-5000D01*\r\nX00000Y00000D01*\r\nD02*\r\nG37*\r\n"},
    };
}

TEST_F(GerberWriterTest, BodiesOfSmallLayers) {
    for (const BodyCase& c : BodyCases()) {
        // A new layer for each case, so that aperture numbers start at D10 again.
        ElementLayer layer(c.elements);
        EXPECT_EQ(layer.Body(), c.body) << c.name;
    }
}

TEST_F(GerberWriterTest, BodiesDoNotDependOnTheLocale) {
    // Held as a string, since the pointer from setlocale may not survive the next call.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma-decimal locale installed";
    for (const BodyCase& c : BodyCases()) {
        ElementLayer layer(c.elements);
        EXPECT_EQ(layer.Body(), c.body) << c.name;
    }
    std::string definitions;
    GerberApertureTable table;
    table.Select(15);
    // The text is made while the comma locale is active and compared after the old one is back, so
    // the locale is restored whatever the comparison says.
    table.AppendDefinitions(definitions, 1000, 1);
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(definitions, "%ADD10C,0.01500*%\r\n");
}

TEST_F(GerberWriterTest, ArcsAreChordsWhenTheScalesDiffer) {
    ElementLayer layer({Arc(0, 0, 1000, 0, kPi / 2, 10)});
    // Equal scales keep a circle a circle: the radius of 1000 dots shrinks to half an inch, and
    // J50000 shrinks with the end points.
    const std::string equal = layer.Body(0, 0.5, 0.5);
    EXPECT_EQ(CountOf(equal, "G03"), 1);
    EXPECT_NE(equal.find("G01X00000Y-50000D03*\r\nG03X50000Y00000I00000J50000D01*"), std::string::npos) << equal;
    // Unequal scales make an ellipse, which G03 cannot describe. The first point is expected at
    // offset 17, straight after the polarity line of 8 characters and the aperture line of 9, line
    // ends included.
    const std::string chords = layer.Body(0, 1.0, 0.5);
    EXPECT_EQ(CountOf(chords, "G03"), 0);
    EXPECT_GT(CountOf(chords, "D01*"), 10);
    // The chords run counter-clockwise from (0, -1) to (1, 0), scaled.
    EXPECT_EQ(chords.find("X00000Y-50000D03*"), 17u) << chords;
    EXPECT_NE(chords.find("X100000Y00000D01*\r\n"), std::string::npos) << chords;
}

TEST_F(GerberWriterTest, MirroredExportTurnsArcsTheOtherWay) {
    // Mirror X alone keeps the layer's y flip: two reflections, so the arc
    // runs counter-clockwise from its first point.
    ElementLayer layer({Arc(0, 0, 1000, 0, kPi / 2, 10)});
    // Mirroring moves the ends to (0, -1) and (-1, 0) inch. The arc is written from (-1, 0) to (0,
    // -1), so the way to the centre is I100000 J0; keeping the unmirrored order of the ends with
    // G03 would sweep the other three quarters.
    const std::string body = layer.Body(kGerberExportMirrorX);
    EXPECT_NE(body.find("G01X-100000Y00000D03*\r\nG03X00000Y-100000I100000J00000D01*"), std::string::npos) << body;
}

TEST_F(GerberWriterTest, RectangleDrawIsTheAreaItSweeps) {
    GerberShape e = Draw(0, 0, 100, -100, 0);
    e.shapeType = ApertureShapeType::kRectangle;
    // Half the size, 10 by 5 dots, is added around both ends of the path. Of the eight corners,
    // (10, 5) and (90, 95) fall inside the swept area, which leaves the six corners of the
    // expected outline.
    e.width = 20;
    e.height = 10;
    ElementLayer layer({e});
    // The hexagon around both end rectangles, not their bounding box.
    EXPECT_EQ(layer.Body(),
              "%LPD*%\r\nG36*\r\nX-1000Y00500D02*\r\nX09000Y10500D01*\r\nX11000D01*\r\nY09500D01*\r\n"
              "X01000Y-0500D01*\r\nX-1000D01*\r\nY00500D01*\r\nD02*\r\nG37*\r\n");
}

// A thermal's gaps, a pad's hole and a macro primitive with exposure off
// erase within their own flash only: the track under the flash keeps its
// copper, so no clear polarity may appear.
TEST_F(GerberWriterTest, ShapesClearingPartOfThemselvesClearOnlyTheirOwnFlash) {
    GerberShape thermal = Flash(0, 0, 100, ApertureShapeType::kThermal);
    thermal.radius = 100;     // outer diameter
    thermal.inner2 = 20;      // ring width
    thermal.cornerX[0] = 10;  // gap
    GerberShape pad = Flash(0, 0, 100, ApertureShapeType::kRectangle);
    pad.innerCount = 1;
    pad.inner1 = 40;
    GerberShape disc = Flash(0, 0, 100, ApertureShapeType::kMacroCircle);
    GerberShape erased = Flash(0, 0, 40, ApertureShapeType::kMacroCircle);
    // The erasing disc is a separate element, but together with the disc before it it must come
    // out as a single region.
    erased.dCode = -1;
    erased.exposureOff = 1;
    const struct {
        const char* name;
        std::vector<GerberShape> flash;
        // Thermal gaps cut the ring into four pieces, each its own region; a hole or an erased
        // disc stays part of the one region around it.
        int regions;
    } cases[] = {{"thermal", {thermal}, 4}, {"pad with hole", {pad}, 1}, {"macro flash", {disc, erased}, 1}};
    for (const auto& c : cases) {
        // The track comes first and runs under the flash, so a clear polarity written afterwards
        // would cut into it.
        std::vector<GerberShape> elements{Draw(-200, 0, 200, 0, 50)};
        elements.insert(elements.end(), c.flash.begin(), c.flash.end());
        ElementLayer layer(elements);
        const std::string body = layer.Body();
        EXPECT_EQ(body.find("%LPC"), std::string::npos) << c.name << body;
        EXPECT_EQ(layer.counts.regions, c.regions) << c.name;
        // Counts input elements rather than written regions, so the erasing primitive is included.
        EXPECT_EQ(layer.counts.elements, static_cast<int>(elements.size())) << c.name;
    }
}

TEST_F(GerberWriterTest, LongOutlinesAndContoursAreWrittenWhole) {
    constexpr int kOutline = 3000;
    std::vector<double> points;
    // Runs up to and including kOutline, which repeats the first point to close the outline; that
    // is why the point count below is one higher.
    for (int k = 0; k <= kOutline; ++k) {
        const double t = 2 * kPi * k / kOutline;
        points.insert(points.end(), {5000 * std::cos(t), 5000 * std::sin(t)});
    }
    GerberShape outline = Flash(0, 0, 10000, ApertureShapeType::kOutline);
    // The shape is given a pointer into the vector, so points must neither grow nor go away before
    // the body has been written.
    outline.outlinePoints = points.data();
    outline.outlinePointCount = kOutline + 1;
    std::vector<GerberShape> elements{outline};
    constexpr int kContour = 130000;
    for (int k = 0; k < kContour; ++k) {
        const double x0 = k, x1 = k + 1;
        // The sides zigzag between y 0 and y 3, so neighbouring sides never lie on one line and
        // cannot be merged into a longer one.
        elements.push_back(Draw(x0, (k % 2) * 3, x1, ((k + 1) % 2) * 3, 0, k == 0 ? kRegionFirst : kRegionFollowing));
    }
    // Two more sides lead up to y 100 and back to the origin, closing the contour with kContour +
    // 2 sides in all.
    elements.push_back(Draw(kContour, 3 * (kContour % 2), kContour, 100, 0, kRegionFollowing));
    elements.push_back(Draw(kContour, 100, 0, 0, 0, kRegionFollowing));
    ElementLayer layer(elements);
    const std::string body = layer.Body();
    EXPECT_EQ(layer.counts.regions, 2);
    // A lower bound with room for one side less in each figure, so the test still notices a
    // contour cut short at some buffer size.
    EXPECT_GE(CountOf(body, "D01*"), kOutline - 1 + kContour + 1);
}

TEST_F(GerberWriterTest, RegionSidesAreSplitIntoStepsOfAbout004Inch) {
    // A square of one inch (path units are dots x 25,400).
    const int32_t s = 1000 * 25400;
    MvVCalcBIB::Path square{{0, 0}, {s, 0}, {s, s}, {0, s}};
    GerberWriter w(*empty.layer, empty.table, placement);
    w.SetExportMode(true, 0);
    w.GerberResetState();
    // The result counts path points with the return to the start, 4 + 1, not the steps in between.
    // Those show in the text: 25 steps of 0.04 inch on each of four sides make 100 draws.
    EXPECT_EQ(w.WriteGerberRegionPath(square, 0), 5);
    EXPECT_EQ(CountOf(w.Text(), "D01*"), 100);
    EXPECT_EQ(w.Text().rfind("%LPD*%\r\nG36*\r\nX00000Y00000D02*\r\nX04000D01*\r\n", 0), 0u);

    // An identity correction keeps only the corners.
    TSurfaceTrans identity;
    // Both pairs map a point onto itself, so the corners must not move; what changes is that the
    // sides are no longer split.
    identity.Active = true;
    identity.AddPair(0, 0, 0, 0);
    identity.AddPair(3, 3, 3, 3);
    GerberWriter corrected(*empty.layer, empty.table, placement, &identity);
    corrected.SetExportMode(true, 0);
    corrected.GerberResetState();
    EXPECT_EQ(corrected.WriteGerberRegionPath(square, 0), 5);
    EXPECT_EQ(corrected.Text(),
              "%LPD*%\r\nG36*\r\nX00000Y00000D02*\r\nX100000D01*\r\nY-100000D01*\r\nX00000D01*\r\nY00000D01*\r\n"
              "D02*\r\nG37*\r\n");

    // A triangle within a tenth of a dot cleans away: nothing at all.
    GerberWriter flat(*empty.layer, empty.table, placement);
    flat.SetExportMode(true, 0);
    flat.GerberResetState();
    // 1000 path units are about 0.04 dots. Nothing may be left behind, not even the polarity line
    // or an empty G36 and G37.
    EXPECT_EQ(flat.WriteGerberRegionPath({{0, 0}, {1000, 0}, {0, 1000}}, 0), 0);
    EXPECT_EQ(flat.Text(), "");
}

TEST_F(GerberWriterTest, NestedPathsAlternateDarkAndClearByLevel) {
    auto square = [](int32_t a, int32_t b) {
        return MvVCalcBIB::Path{
            {a * 25400, a * 25400}, {b * 25400, a * 25400}, {b * 25400, b * 25400}, {a * 25400, b * 25400}};
    };
    // Island, outer square and hole are given out of order, so the right result needs the nesting
    // to be worked out from the shapes. Three closed squares of 5 points each give the 15.
    const MvVCalcBIB::Paths paths{square(20, 30), square(0, 100), square(10, 40)};
    GerberWriter w(*empty.layer, empty.table, placement);
    w.SetExportMode(true, 0);
    w.GerberResetState();
    EXPECT_EQ(w.WriteGerberRegionLevels(paths), 15);
    const std::string& text = w.Text();
    const size_t dark = text.find("%LPD*%"), clear = text.find("%LPC*%"), darkAgain = text.find("%LPD*%", clear);
    ASSERT_NE(clear, std::string::npos);
    ASSERT_NE(darkAgain, std::string::npos);
    EXPECT_LT(dark, clear);
    // The island's first point comes after the hole's.
    EXPECT_LT(text.find("X01000Y-1000D02*"), text.find("X02000Y-2000D02*"));
    // A missing text is found at npos, which is larger than any position, so the order check above
    // would pass without the island; this line rules that out.
    EXPECT_NE(text.find("X02000Y-2000D02*"), std::string::npos);

    GerberWriter levels(*empty.layer, empty.table, placement);
    levels.SetExportMode(true, 0);
    levels.GerberResetState();
    // With 3 as the second argument the same paths yield just the image polarity line, and the
    // count of 0 agrees with that.
    EXPECT_EQ(levels.WriteGerberImagePolarity(paths, 3), 0);
    EXPECT_EQ(levels.Text(), "%IPPOS*%\r\n");
}

TEST_F(GerberWriterTest, WholeFileHasHeaderAperturesBodyAndEnd) {
    TestEnvironment environment;
    ElementLayer layer({Flash(1000, -500, 20)});
    const std::string path = (environment.root() / "out.gbr").string();
    GerberWriteCounts counts;
    int64_t bytes = 0;
    // An asterisk ends a Gerber block and would cut the title comment short, so it has to appear
    // as an underscore in the file.
    const std::string title = "top*copper";
    // The origin is subtracted from the coordinates: 1000 dots are 1 inch, less 0.5 gives X50000.
    // The comment line in the header states the same value.
    placement.OriginXInch = 0.5;
    ASSERT_TRUE(ExportGerberFile(*layer.layer, path, &title, 0, placement, &counts, &bytes));
    const std::string text = ReadFileBytes(path);
    EXPECT_EQ(static_cast<int64_t>(text.size()), bytes);
    EXPECT_EQ(counts.elements, 1);
    EXPECT_EQ(counts.apertures, 1);
    const std::string tail =
        "G04 Origin: (0.50000,0.00000) *\r\nG04 Scale: (100.0000:100.0000) *\r\n%FSLAX25Y25*%\r\n%MOIN*%\r\n"
        "%IPPOS*%\r\n%ASAXBY*%\r\nG70*\r\nG75*\r\nG90*\r\nG01*\r\n%ADD10C,0.02000*%\r\n%LPD*%\r\nG54D10*\r\n"
        "X50000Y50000D03*\r\nX50000Y50000D01*\r\nM02*\r\n";
    // Fatal, because with a shorter text the unsigned difference below would wrap round and substr
    // would throw.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_NE(text.find(" 'top_copper' *\r\n"), std::string::npos) << text;

    // Nothing to write: no file.
    const std::string none = (environment.root() / "none.gbr").string();
    // A layer without elements is reported as false, and the target path must stay untouched.
    EXPECT_FALSE(ExportGerberFile(*empty.layer, none, nullptr, 0, placement));
    EXPECT_FALSE(std::filesystem::exists(none));
}

}  // namespace
}  // namespace mivra::test
