// Layer features to Gerber: surfaces merged and written first, pad
// orientation apertures, D-code numbering, outline mode, and features that
// cannot be drawn left out and counted.  Areas are checked against the
// shapes' own arithmetic, not against the code's.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbConversionRun.h"

namespace {

using namespace mivra::test;

// A square contour (x0, y0)-(x1, y1), clockwise or counter-clockwise, with
// its flag: by default I when clockwise and H when not, as most writers do.
std::string Square(double x0, double y0, double x1, double y1, bool clockwise, char flag = 0) {
    // std::to_string writes six decimals whatever the locale-free value needs, so coordinates
    // finer than a millionth would be lost here.
    auto p = [](double x, double y) { return std::to_string(x) + " " + std::to_string(y); };
    // Both windings begin at (x0, y0); the clockwise one goes up the left side first, the other
    // along the bottom. An explicit flag overrides the one that follows from the winding, which
    // lets a test set the two against each other.
    const std::string start = "OB " + p(x0, y0) + " " + (flag ? flag : clockwise ? 'I' : 'H');
    // Only three segments are written, and the fourth side, back to the start, is left for the
    // converter to close.
    if (clockwise) return start + "\nOS " + p(x0, y1) + "\nOS " + p(x1, y1) + "\nOS " + p(x1, y0) + "\nOE\n";
    return start + "\nOS " + p(x1, y0) + "\nOS " + p(x1, y1) + "\nOS " + p(x0, y1) + "\nOE\n";
}

// Wraps contours into one surface record, S to SE, with P or N as its polarity. The contours must
// end in a line break, as those from Square do, since SE is appended directly.
std::string Surface(const std::string& contours, bool positive = true) {
    return std::string("S ") + (positive ? "P" : "N") + " 0\n" + contours + "SE\n";
}

struct SurfaceCase {
    const char* name;
    std::string features;
    std::vector<std::pair<bool, double>> regions;  // polarity and area, in order
};

// Islands are united before they are written, so two 2 x 2 squares sharing a 1 x 1 corner give one
// region of 4 + 4 - 1 = 7. Nested contours come out from the outside in with alternating polarity:
// 100 dark, 36 clear, 4 dark. A hole with no island around it, or a contour that encloses no area,
// gives no region at all.
TEST(OdbSurfaces, MergedAndWrittenByNestingLevel) {
    const SurfaceCase cases[] = {
        {"overlapping islands in two records",
         Surface(Square(0, 0, 2, 2, true)) + Surface(Square(1, 1, 3, 3, true)),
         {{true, 7}}},
        {"island, hole, island",
         Surface(Square(0, 0, 10, 10, true) + Square(2, 2, 8, 8, false)) + Surface(Square(4, 4, 6, 6, true)),
         {{true, 100}, {false, 36}, {true, 4}}},
        {"a contour of two points", Surface("OB 0 0 I\nOE\n"), {}},
        {"a contour without area", Surface("OB 0 0 I\nOS 1 0\nOE\n"), {}},
        // The I/H flag, not the winding, tells an island from a hole.
        {"a counter-clockwise island alone", Surface(Square(0, 0, 1, 1, false)), {}},
        {"an island flagged I, counter-clockwise", Surface(Square(0, 0, 1, 1, false, 'I')), {{true, 1}}},
        {"clockwise full circle", Surface("OB 1 0 I\nOC 1 0 0 0 Y\nOE\n"), {{true, std::numbers::pi}}},
        {"counter-clockwise full circle", Surface("OB 1 0 I\nOC 1 0 0 0 N\nOE\n"), {{true, std::numbers::pi}}},
        {"a clockwise hole in an island",
         Surface(Square(0, 0, 10, 10, true) + Square(2, 2, 8, 8, true, 'H')),
         {{true, 100}, {false, 36}}},
        {"a hole alone", Surface(Square(2, 2, 8, 8, true, 'H')), {}},
        // Clearances stay clear: runs of one polarity in file order.
        {"negative record after a positive one",
         Surface(Square(0, 0, 10, 10, true)) + Surface(Square(2, 2, 8, 8, true), false),
         {{true, 100}, {false, 36}}},
        {"negative record before a positive one",
         Surface(Square(2, 2, 8, 8, true), false) + Surface(Square(0, 0, 10, 10, true)),
         {{false, 36}, {true, 100}}},
        {"negative, then positive inside the clearance",
         Surface(Square(0, 0, 10, 10, true)) + Surface(Square(2, 2, 8, 8, true), false) +
             Surface(Square(4, 4, 6, 6, true)),
         {{true, 100}, {false, 36}, {true, 4}}},
    };
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TODBpp converter;
        const ConversionRun run = RunFeatures(converter, c.features);
        const std::vector<GerberRegion> regions = Regions(run.lines);
        // Stops here when the counts differ, since the loop below indexes both lists with the same
        // i.
        ASSERT_EQ(regions.size(), c.regions.size());
        for (size_t i = 0; i < regions.size(); ++i) {
            EXPECT_EQ(regions[i].dark, c.regions[i].first) << i;
            // The tolerance is relative because circles become polygons. A unit circle of 1024
            // chords falls short of pi by about 6 parts in a million, well within 2e-4, while a
            // wrongly merged or missing contour is far outside it.
            EXPECT_NEAR(regions[i].Area(), c.regions[i].second, c.regions[i].second * 2e-4) << i;
        }
    }
}

// A hole is named when two islands of its surface overlap over it, in
// whichever order the contours come; not when it lies in one island, when
// an island lies inside it, or when two islands only meet along an edge
// across it.
TEST(OdbSurfaces, AHoleWhereTwoIslandsOverlapIsNamedAsFilled) {
    // In the first two cases the islands share the rectangle (4, 1)-(6, 5), and the hole (4.5,
    // 2)-(5.5, 4) lies inside it. In the last the islands touch along x = 6, so the hole from x =
    // 5 to 7 crosses both but their common area is zero and nothing is named.
    const struct {
        const char* name;
        std::string contours;
        int64_t named;
    } cases[] = {
        {"islands overlapping over the hole",
         Square(0, 0, 6, 6, true) + Square(4, 1, 10, 5, true) + Square(4.5, 2, 5.5, 4, false), 1},
        {"the hole first, its islands after it",
         Square(4.5, 2, 5.5, 4, false) + Square(0, 0, 6, 6, true) + Square(4, 1, 10, 5, true), 1},
        {"holes after every island, each in one island",
         Square(0, 0, 6, 6, true) + Square(8, 0, 14, 6, true) + Square(1, 1, 2, 2, false) + Square(9, 1, 10, 2, false),
         0},
        {"an island inside a hole", Square(0, 0, 6, 6, true) + Square(1, 1, 5, 5, false) + Square(2, 2, 3, 3, true), 0},
        {"islands meeting along an edge across the hole",
         Square(0, 0, 6, 6, true) + Square(6, 0, 12, 6, true) + Square(5, 2, 7, 4, false), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TODBpp converter;
        RunFeatures(converter, "UNITS=INCH\n" + Surface(c.contours));
        // The count is read from the converter itself and compared exactly, so a hole named once
        // for each overlapping island would fail as well.
        EXPECT_EQ(converter.holesInIslandOverlaps, c.named);
    }
}

// The count a features file declares ("F n", the whole rest a number) and
// the feature records it holds, a surface from S to SE being one.
TEST(OdbFeatureCount, DeclaredAndHeld) {
    // Contour lines inside a surface do not count, a surface cut off before SE still counts as
    // one, and lower-case records are accepted. A declared count that is missing, negative, too
    // large or followed by other characters reads as -1, which keeps "not declared" apart from a
    // declared 0.
    const struct {
        const char* text;
        // Expected values for the two independent results: what the F line says, and how many L,
        // P, A, T, B and S records there are. In the lower-case case they are 7 and 1, so neither
        // is adjusted to the other.
        int64_t declared, found;
    } cases[] = {
        {"UNITS=INCH\nF 3\n$0 r10\nP 0 0 0 P 0 0\nL 0 0 1 1 0 P 0\nA 0 0 1 1 0 1 0 P 0 Y\n", 3, 3},
        {"F 2\nS P 0\nOB 0 0 I\nOS 1 0\nOS 1 1\nOE\nOB 0 0 H\nOS 1 1\nOE\nSE\nT 0 0 standard P 0 1 1 1 'A' 1\n", 2, 2},
        {"F 5\nB 0 0 UPC39 standard P 0 E 0.005 0.1 N N N N B '1'\nS P 0\nOB 0 0 I\nOS 1 1\n", 5, 2},
        {"f 7\nl 0 0 1 1 0 P 0\n", 7, 1},
        {"F 12x\nP 0 0 0 P 0 0\n", -1, 1},
        {"F\nF -3\nF 99999999999999999999\nP 0 0 0 P 0 0\n", -1, 1},
        {"UNITS=MM\n#\n@0 .smd\n&0 text\n$0 r10\n", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const OdbFeatureCount count = CountFeatureRecords(SplitOdbLines(c.text));
        EXPECT_EQ(count.declared, c.declared);
        EXPECT_EQ(count.found, c.found);
    }
}

// The segment count follows the arc length in inches, so the same circle must give the same 314
// points whether it is written as 0.1 inch or as 2.54 mm.
TEST(OdbSurfaces, ArcsCutIntoOneSegmentPerTwoThousandthsWithin32To1024) {
    const struct {
        double radius;
        bool millimetres;
        size_t points;
    } cases[] = {
        {0.5, false, 1024},  // 1,571 clamped
        {0.001, false, 32},  // 3 raised
        {0.1, false, 314},   // floor(2 pi 0.1 500 + 0.5)
        {2.54, true, 314},   // 0.1 inch in millimetres
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.radius);
        TODBpp converter;
        const std::string r = std::to_string(c.radius);
        // A contour with a single arc that starts and ends at (r, 0) around the origin, read as a
        // full circle.
        const ConversionRun run = RunFeatures(converter, std::string(c.millimetres ? "UNITS=MM\n" : "") +
                                                             Surface("OB " + r + " 0 I\nOC " + r + " 0 0 0 Y\nOE\n"));
        const std::vector<GerberRegion> regions = Regions(run.lines);
        ASSERT_EQ(regions.size(), 1u);
        // A closed circle of n segments is expected as n points, without the start repeated at the
        // end.
        EXPECT_EQ(regions[0].points.size(), c.points);
    }
}

TEST(OdbSurfaces, SurfacesComeFirstAndOutOfRangeOnesAreSkipped) {
    TODBpp converter;
    const ConversionRun run =
        RunFeatures(converter, "$0 r10\nL 0 0 1 1 0 P 0\n" + Surface(Square(0, 0, 1, 1, true)) + "P 5 5 0 P 0 0\n" +
                                   Surface(Square(3000, 0, 3001, 1, true)) + Surface(Square(2, 2, 3, 3, true)));
    const std::string& out = run.out;
    ASSERT_NE(out.find("G36*"), std::string::npos);
    // The last region must end before the first aperture is selected and before the first flash,
    // although the line comes first in the file.
    EXPECT_LT(out.rfind("G37*"), out.find("G54D"));
    EXPECT_LT(out.rfind("G37*"), out.find("D03*"));
    EXPECT_EQ(Regions(run.lines).size(), 2u);
    EXPECT_NE(Diagnostics(converter).find("surface at input line 11 has a contour point out of the 32-bit range"),
              std::string::npos);
    // Only the surface out of range is skipped. The four converted features are the two other
    // surfaces, the line and the pad.
    EXPECT_EQ(run.counts.skipped, 1);
    EXPECT_EQ(run.counts.features, 4);
}

// Code 1 and code 8 at 90 degrees stay apart because the code is part of the comparison, even
// where the angle is the same. Angles are compared coarsely: 45.0001 and 45.0004 share an
// aperture, 45.0001 and 45.0006 do not.
TEST(OdbFeatures, PadOrientationsShareAnApertureOnlyWhenSymbolCodeAndAngleAgree) {
    const struct {
        const char* name;
        const char* pads;
        int apertures;  // made for the pads
    } cases[] = {
        {"code 1 and code 8 at 90", "P 0 0 0 P 0 1\nP 1 1 0 P 0 8 90\n", 2},
        {"45.0001 and 45.0004", "P 0 0 0 P 0 8 45.0001\nP 1 1 0 P 0 8 45.0004\n", 1},
        {"45.0001 and 45.0006", "P 0 0 0 P 0 8 45.0001\nP 1 1 0 P 0 8 45.0006\n", 2},
        {"code 9 and code 8 at one angle", "P 0 0 0 P 0 9 30\nP 1 1 0 P 0 8 30\n", 2},
        {"the same placement twice", "P 0 0 0 P 0 2\nP 1 1 0 P 0 2\n", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TODBpp converter;
        const ConversionRun run = RunFeatures(converter, std::string("$0 rect20x10\n") + c.pads);
        // The added one is the aperture of the symbol itself, which is defined whether or not a
        // pad uses it unturned.
        EXPECT_EQ(DefinedApertures(run.lines).size(), static_cast<size_t>(1 + c.apertures));
        EXPECT_EQ(CountOf(run.out, "D03*"), 2);
        ExpectSelectionsDefined(run.lines);
    }
}

// A symbol's D-code is its number plus 10, gaps included, so $0 and $5 give D10 and D15. Apertures
// made for pads continue after the highest symbol, here at D16.
TEST(OdbFeatures, DCodesFollowTheSymbolTable) {
    TODBpp converter;
    const ConversionRun run = RunFeatures(converter, "$0 r10\n$5 s20\nP 0 0 0 P 0 0\nP 1 0 5 P 0 1\n");
    EXPECT_EQ(DefinedApertures(run.lines), (std::vector<int>{10, 15, 16, 17}));
    TODBpp outline;
    // With no pads to take it, D16 goes to the 0.001 inch circle that traces the outlines.
    const ConversionRun traced =
        RunFeatures(outline, "$0 r10\n$5 s20\n" + Surface(Square(0, 0, 1, 1, true)), "o", true);
    EXPECT_EQ(DefinedApertures(traced.lines), (std::vector<int>{10, 15, 16}));
    EXPECT_NE(traced.out.find("%ADD16C,0.00100*%"), std::string::npos);
    EXPECT_TRUE(Regions(traced.lines).empty()) << "outline mode traces surfaces";
    // One draw for each side of the square, the closing side among them, though the record spells
    // out only three.
    EXPECT_EQ(CountOf(traced.out, "D01*"), 4);
}

// Of six records only the line with symbol 0 can be drawn. Each of the other five must leave a
// count behind, and must not leave a selection of an aperture that was never defined.
TEST(OdbFeatures, RecordsThatCannotBeDrawnAreLeftOutAndCounted) {
    TODBpp converter;
    const ConversionRun run = RunFeatures(converter,
                                          "$0 r10\n"
                                          "P 0 0 0 P 0 10\n"   // orientation code 10
                                          "L 0 0 1 1 3 P 0\n"  // symbol 3 undefined
                                          "A 0 0 1 1 0.5 0.5 3 P 0 Y\n"
                                          "P 0 0 4 P 0 0\n"  // pad of an undefined symbol
                                          "L 0 0 1 1 0 P 0\n"
                                          "L 0 0 1\n");  // fields missing
    const std::string diagnostics = Diagnostics(converter);
    EXPECT_NE(diagnostics.find("pad pre-scan failed at input line 2: P 0 0 0 P 0 10"), std::string::npos);
    EXPECT_NE(diagnostics.find("pad references undefined symbol 4"), std::string::npos);
    EXPECT_NE(diagnostics.find("line at input line 3 references symbol 3"), std::string::npos);
    EXPECT_NE(diagnostics.find("arc at input line 4 references symbol 3"), std::string::npos);
    // Records with an undefined symbol are turned away before an aperture is selected, so the
    // writer's own warning for undefined apertures must not appear.
    EXPECT_EQ(diagnostics.find("undefined Gerber aperture"), std::string::npos);
    ExpectSelectionsDefined(run.lines);
    EXPECT_EQ(run.counts.features, 1);
    EXPECT_EQ(run.counts.skipped, 5);
}

// D-codes add 10 to the symbol number and tool numbers add 1, so 2147483647, the largest 32-bit
// integer, would overflow in both. The definition is refused, and so is any record that uses such
// a number or a negative one.
TEST(OdbFeatures, SymbolNumbersOutOfRangeAreNotRead) {
    TODBpp converter;
    const ConversionRun run = RunFeatures(converter,
                                          "$2147483647 r10\n$-1 r10\nP 0 0 2147483647 P 0 0\n"
                                          "L 0 0 1 1 10000000 P 0\nA 0 0 1 1 0.5 0.5 -5 P 0 N\n");
    const std::string diagnostics = Diagnostics(converter);
    EXPECT_NE(diagnostics.find("invalid symbol record: $2147483647 r10"), std::string::npos);
    EXPECT_NE(diagnostics.find("invalid symbol record: $-1 r10"), std::string::npos);
    EXPECT_NE(diagnostics.find("pad pre-scan failed at input line 3"), std::string::npos);
    EXPECT_EQ(run.counts.skipped, 3);
    // Neither symbol was accepted, so not even an aperture for the table itself is defined.
    EXPECT_TRUE(DefinedApertures(run.lines).empty());
    TODBpp drill;
    const ConversionRun holes = RunDrill(drill, "$2147483647 r10\nP 0 0 2147483647 P 0 0\n", false);
    EXPECT_FALSE(holes.result);
    EXPECT_NE(Diagnostics(drill).find("drill pad parse failed at line 2"), std::string::npos);
}

// A header with units and symbols but no feature is as empty as no text at all. The third run uses
// the same converter, so the two runs that returned false must not keep it from converting.
TEST(OdbFeatures, AnEmptyFileConvertsNothing) {
    TODBpp converter;
    EXPECT_FALSE(RunFeatures(converter, "").result);
    EXPECT_FALSE(RunFeatures(converter, "UNITS=INCH\n$0 r10\n#\n").result);
    EXPECT_TRUE(RunFeatures(converter, "$0 r10\nP 0 0 0 P 0 0\n").result);
}

TEST(OdbFeatures, HandledEntriesGoInOneCompactionPerPass) {
    // Many surfaces with holes, then many without, then other features: the
    // order of the output follows the passes whatever the order in the file.
    std::string features = "$0 r1\n";
    // The squares are 2 wide at steps of 3, so none touch and none merge. Pads alternate with
    // surfaces, and every second surface, at odd i, has a hole. The last square ends at x = 899,
    // within the coordinate range.
    for (int i = 0; i < 300; ++i) {
        const double x = i * 3;
        features += "P " + std::to_string(x) + " 5 0 P 0 0\n";
        features += Surface(Square(x, 0, x + 2, 2, true) + (i % 2 ? Square(x + 0.5, 0.5, x + 1.5, 1.5, false) : ""));
    }
    TODBpp converter;
    const ConversionRun run = RunFeatures(converter, features);
    // 300 pads and 300 surfaces; a hole belongs to its surface and adds nothing to this count.
    EXPECT_EQ(run.counts.features, 600);
    EXPECT_EQ(CountOf(run.out, "D03*"), 300);
    EXPECT_LT(run.out.rfind("G37*"), run.out.find("D03*"));
    const std::vector<GerberRegion> regions = Regions(run.lines);
    // 300 islands and the 150 holes of the odd surfaces, each written as a region of its own.
    ASSERT_EQ(regions.size(), 450u);
}

}  // namespace
