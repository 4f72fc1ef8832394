// Pick-and-place lists of text files: the units of lengths without a unit
// word, and KiCad's position files as KiCad 6 wrote them for one board
// (tests/data/kicad/make_kicad_positions.py): the millimetre and inch ASCII
// files and the CSV file, which states no unit, give the same positions.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/gerberbrowser/PickAndPlaceText.h"
#include "tests/support/TestEnvironment.h"

namespace {

// Record i of the CSV list is checked against record i of the two ASCII lists, so the files must
// also agree in the order of their parts. The CSV is the reference: its first position is pinned
// to absolute inches, which ties the others to a known scale as well.
TEST(PickAndPlaceText, KicadPositionFilesOfEveryKindGiveTheSamePlaces) {
    const auto read = [](const char* name) {
        return ReadPickAndPlaceText(mivra::test::TestDataPath(std::string("kicad/") + name).string(), 0);
    };
    const auto csv = read("ecc83-pp-all-pos.csv");
    const auto mm = read("ecc83-pp-all.pos");
    const auto inch = read("ecc83-pp-all-inch.pos");
    ASSERT_TRUE(csv);
    ASSERT_TRUE(mm);
    ASSERT_TRUE(inch);
    ASSERT_EQ(csv->Records.size(), 11u);
    // Equal counts are asserted, not just expected, because the loop below indexes the three lists
    // with one i.
    ASSERT_EQ(mm->Records.size(), csv->Records.size());
    ASSERT_EQ(inch->Records.size(), csv->Records.size());
    // C1 at 141.605 mm, -99.695 mm.
    EXPECT_NEAR(csv->Records[0].MidX, 5.575, 1e-9);
    EXPECT_NEAR(csv->Records[0].MidY, -3.925, 1e-9);
    for (size_t i = 0; i < csv->Records.size(); ++i) {
        const PNP_COMPONENT_STRUCT& c = csv->Records[i];
        for (const PNP_COMPONENT_STRUCT* other : {&mm->Records[i], &inch->Records[i]}) {
            EXPECT_STREQ(other->Designator, c.Designator);
            EXPECT_STREQ(other->Footprint, c.Footprint);
            EXPECT_STREQ(other->Comment, c.Comment);
            // The inch file prints four decimals.
            EXPECT_NEAR(other->MidX, c.MidX, 0.00005) << c.Designator;
            EXPECT_NEAR(other->MidY, c.MidY, 0.00005) << c.Designator;
            EXPECT_EQ(other->Rotation, c.Rotation) << c.Designator;
            EXPECT_EQ(other->Side, 'T') << c.Designator;
        }
    }
    // The angle keeps its sign and is not turned into 270; the loop has already held the other two
    // lists to the same value.
    EXPECT_EQ(csv->Records[3].Rotation, -90);
}

// Each text is parsed by itself and only its first record is looked at. The expected value is in
// inches: 25.4 read as mm gives 1.0, 250 read as mil gives 0.25, and 12.7 under a mm statement
// gives 0.5. In the last case the statement comes too late, so 25.4 is still mm and does not
// become 25.4 in.
TEST(PickAndPlaceText, LengthsWithoutAUnitWordAreInTheUnitTheListStates) {
    const std::string header = "Designator,Mid X,Mid Y,Layer,Rotation\n";
    const struct {
        const char* name;
        std::string text;
        double x;  // inches
    } cases[] = {
        {"no unit stated: millimetres", header + "R1,25.4,0,T,90\n", 1.0},
        {"a unit word decides", header + "R1,500mil,0,T,90\n", 0.5},
        {"inches by their word", header + "R1,1.5in,0,T,90\n", 1.5},
        {"Units used: mil", "Units used: mil\n" + header + "R1,250,0,T,90\n", 0.25},
        {"Units: Inches", "Units: Inches\n" + header + "R1,2,0,T,90\n", 2.0},
        {"Unit = mm", "## Unit = mm\n" + header + "R1,12.7,0,T,90\n", 0.5},
        {"a unit after the header is no statement", header + "R1,25.4,0,T,90\nUnits: Inches\n", 1.0},
    };
    for (const auto& c : cases) {
        const auto list = ParsePickAndPlaceText(c.text, 0);
        ASSERT_TRUE(list) << c.name;
        ASSERT_FALSE(list->Records.empty()) << c.name;
        EXPECT_NEAR(list->Records[0].MidX, c.x, 1e-12) << c.name;
        // Scaled like a millimetre length, 90 would come out as about 3.54.
        EXPECT_EQ(list->Records[0].Rotation, 90) << c.name << ": an angle has no length unit";
    }
}

TEST(PickAndPlaceText, OnlyAKicadFileHasItsHeaderInAComment) {
    // The column names stand behind a single #, so a reader that dropped every comment line would
    // lose them. The closing ## line must not become a record, which the count of 1 below checks.
    const std::string rows = "# Ref Val Package PosX PosY Rot Side\nC1 10uF CP 25.4 -50.8 90 top\n## End\n";
    // The comment lines must name KiCad's unit or writer twice.
    const auto kicad =
        ParsePickAndPlaceText("### Printed by Pcbnew version 6.0.11\n## Unit = mm, Angle = deg.\n" + rows, 0);
    ASSERT_TRUE(kicad);
    ASSERT_EQ(kicad->Records.size(), 1u);
    EXPECT_STREQ(kicad->Records[0].Designator, "C1");
    EXPECT_STREQ(kicad->Records[0].Comment, "10uF");
    EXPECT_NEAR(kicad->Records[0].MidX, 1.0, 1e-12);
    EXPECT_NEAR(kicad->Records[0].MidY, -2.0, 1e-12);
    // The same rows with only the unit line are refused: one hint is not enough to take a comment
    // as the header.
    EXPECT_FALSE(ParsePickAndPlaceText("## Unit = mm, Angle = deg.\n" + rows, 0));
}

}  // namespace
