// Pick-and-place lists of text files: fields, lengths, headers, rows and
// the reader dispatch, one fixture per reader (tests/data/pnp).

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/TextFiles.h"
#include "app/pnp/PickAndPlaceClass.h"
#include "app/pnp/PnpText.h"
#include "app/pnp/PnpUnitStatements.h"
#include "tests/pnp/PnpTestFiles.h"

namespace {

using mivra::test::LoadList;
using mivra::test::TestDataPath;
using mivra::test::TestEnvironment;
using mivra::test::WriteListFile;

// Inches per millimetre, 1 / 25.4. Positions and heights are stored in inches, so an expected
// value written in millimetres is multiplied by it: 10 mm is 10 * kMm = 0.3937 inch.
constexpr double kMm = 0.03937007874015748;

// Gives the path of a file below pnp/ in the test data, whether or not the file exists; the
// dispatch test passes "absent.csv" through here for that reason.
std::string Fixture(const char* name) {
    return TestDataPath(std::string("pnp/") + name).string();
}

// The table fixes how NextField cuts one field. Spaces around an unquoted field go, spaces inside
// quotes stay, and text before an opening quote is dropped, so ab"c,d"e gives c,d"e. A doubled
// quote stays doubled, and a quote left open runs to the end of the line. A tab ends a field even
// though the separator asked for is a comma. An empty line is one empty field, not a failure.
TEST(PnpFields, FieldsAreCutAsQuotedCommaSeparatedText) {
    const struct {
        const char* line;
        bool ok;
        const char* field;
        // True when the line ends with this field, which tells a caller's loop to stop; an empty
        // line sets it on the first call.
        bool last;
    } cases[] = {
        {"\"a\"\"b\",x", true, "a\"\"b", false}, {"\"a\" ,x", true, "a", false},
        {"R1   ,x", true, "R1", false},          {"\" a \"  ,x", true, " a ", false},
        {"ab\"c,d\"e,x", true, "c,d\"e", false}, {"\"a,b", true, "a,b", true},
        {"\"a,b\"", true, "a,b", true},          {"   lead,x", true, "lead", false},
        {"tab\tx", true, "tab", false},          {"", true, "", true},
    };
    for (const auto& c : cases) {
        size_t position = 0;
        bool last = false;
        std::string field;
        EXPECT_EQ(NextField(c.line, position, ',', last, field), c.ok) << c.line;
        EXPECT_EQ(field, c.field) << c.line;
        EXPECT_EQ(last, c.last) << c.line;
    }
    // A field has at most 254 characters.
    for (const size_t n : {254u, 255u}) {
        // With 254 characters the field is taken and position moves to 255, just past the comma at
        // index 254. With 255 the call fails and position stays at 0, so a caller must stop on
        // false: calling again would read the same field.
        const std::string line = std::string(n, 'x') + ",y";
        size_t position = 0;
        bool last = false;
        std::string field;
        EXPECT_EQ(NextField(line, position, ',', last, field), n == 254) << n;
        EXPECT_EQ(position, n == 254 ? 255u : 0u);
    }
}

// ParseLength uses the list's Units only for a number without a unit word: "-3" in a mil list is
// -0.003 inch, while "1234mil" is 1.234 inch even in a mm list. A lone comma is a decimal comma,
// so "12,5mm" is 12.5 mm, but "1,000.5" with comma and point is refused. The ten-digit value
// counts only up to its fourth decimal.
TEST(PnpLengths, NumbersWithAndWithoutUnitWordsBecomeInches) {
    const struct {
        const char* text;
        int32_t units;
        bool ok;
        double inches;
    } cases[] = {
        {"12,5mm", kPnpUnitsInch, true, 12.5 * kMm},
        {"12.5 MM", kPnpUnitsMil, true, 12.5 * kMm},
        {"-3", kPnpUnitsMil, true, -0.003},
        {"-3", kPnpUnitsMm, true, -3 * kMm},
        {"2", kPnpUnitsInch, true, 2},
        {"1234mil", kPnpUnitsMm, true, 1.234},
        {"1.5in", kPnpUnitsMil, true, 1.5},
        {"1234567890.123456", kPnpUnitsInch, true, 1234567890.1234},
        {"1e3", kPnpUnitsInch, true, 1000},
        {"1e3mm", kPnpUnitsInch, true, 1000 * kMm},
        {" 5 mils ", kPnpUnitsMm, true, 0.005},
        {"3 inches", kPnpUnitsMm, true, 3},
        // Only a field that is a number as a whole is one.
        {"1.2.3", kPnpUnitsInch, false, 0},
        {"12.5.3", kPnpUnitsInch, false, 0},
        {"1,000.5", kPnpUnitsInch, false, 0},
        {"0x10", kPnpUnitsInch, false, 0},
        {"0.1uF", kPnpUnitsInch, false, 0},
        {"12mmx", kPnpUnitsInch, false, 0},
        {"inf", kPnpUnitsInch, false, 0},
        {"1e400", kPnpUnitsInch, false, 0},
        {"-", kPnpUnitsInch, false, 0},
        {"abc", kPnpUnitsInch, false, 0},
        {"", kPnpUnitsInch, false, 0},
    };
    for (const auto& c : cases) {
        TPickAndPlaceClass list;
        list.Units = c.units;
        // A value no case expects, so a parse that returns true without storing a length fails the
        // comparison below. What is stored on a refused text is not checked.
        double inches = -99;
        EXPECT_EQ(list.ParseLength(c.text, inches), c.ok) << c.text;
        if (c.ok) {
            EXPECT_NEAR(inches, c.inches, 1e-12) << c.text;
        }
    }
    // Heights: 0.315 inch and more, or below 0, are out of range.
    const struct {
        const char* text;
        double height;
    } heights[] = {{"8mm", 8 * kMm}, {"8.01mm", kPnpHeightOutOfRange}, {"-1", kPnpHeightOutOfRange}, {"0.2in", 0.2}};
    // A height out of range is not a parse failure: ParseHeightValue returns true and stores
    // kPnpHeightOutOfRange in place of the number. The limit lies between the first two cases, 8
    // mm = 0.31496 inch and 8.01 mm = 0.31535 inch.
    for (const auto& h : heights) {
        TPickAndPlaceClass list;
        double height = 0;
        ASSERT_TRUE(list.ParseHeightValue(h.text, height)) << h.text;
        EXPECT_NEAR(height, h.height, 1e-12) << h.text;
    }
}

// Two sign changes meet here and their order matters. Mirroring negates the value first, the
// extents take that result, and Y is then negated again for storage. Swapping the last two steps
// would leave MinY and MaxY with the wrong sign and exchanged.
TEST(PnpLengths, MirroringNegatesBeforeTheExtentsAndYIsStoredNegated) {
    TPickAndPlaceClass list;
    list.Units = kPnpUnitsInch;
    list.MirrorX = true;
    double x = 0, y = 0;
    // "-12.5" mirrored is 12.5. As the first X of the list it sets both ends of the extent, so
    // MinX must not keep a starting value such as 0.
    ASSERT_TRUE(list.ParseXValue("-12.5", x));
    EXPECT_EQ(x, 12.5);
    EXPECT_EQ(list.MaxX, 12.5);
    EXPECT_EQ(list.MinX, 12.5);
    // MirrorY is not set, so 10 enters the extents as 10 and only the stored y becomes -10.
    ASSERT_TRUE(list.ParseYValue("10", y));
    EXPECT_EQ(y, -10);
    EXPECT_EQ(list.MaxY, 10);

    // Through a file with both flags: X and Y negated before the extents,
    // the stored Y negated once more.
    TestEnvironment environment;
    const std::string path =
        WriteListFile(environment, "m.csv", "Designator,Mid X,Mid Y,Layer,Rotation\nR1,1in,2in,T,0\nR2,3in,-4in,B,0\n");
    // Flags 3 mirror both axes. R1 at (1, 2) gives X -1 and an extent Y of -2, stored as 2; R2 at
    // (3, -4) gives X -3 and an extent Y of 4, stored as -4. Hence X runs from -3 to -1 and Y from
    // -2 to 4.
    const auto mirrored = LoadList(path, 3);
    ASSERT_EQ(mirrored->Count(), 2);
    EXPECT_EQ(mirrored->Items[0].MidX, -1);
    EXPECT_EQ(mirrored->Items[0].MidY, 2);
    EXPECT_EQ(mirrored->Items[1].MidY, -4);
    EXPECT_EQ(mirrored->MinX, -3);
    EXPECT_EQ(mirrored->MaxX, -1);
    EXPECT_EQ(mirrored->MinY, -2);
    EXPECT_EQ(mirrored->MaxY, 4);
    // Reload with other flags reads the file again.
    ASSERT_TRUE(mirrored->Reload(0));
    // Flags 0 undo the mirroring: X is 1 again, and Y 2 is negated once, for storage.
    EXPECT_EQ(mirrored->Items[0].MidX, 1);
    EXPECT_EQ(mirrored->Items[0].MidY, -2);
    // A reload replaces the records of the first read; had it appended to them, four would be
    // retained here.
    EXPECT_EQ(mirrored->RetainedItems.size(), 2u);
}

TEST(PnpRotation, ARotationIsADecimalNumberReadWithoutTheLocale) {
    // A field that is no angle leaves its row out, named: no component is
    // placed at a rotation its file does not give.
    const struct {
        const char* text;
        // False has the field read as radians: 1.5707963267948966 is half of pi and must come out
        // as 90. Rotations are kept in degrees and are not reduced to one turn, so 450 stays 450.
        bool degrees;
        bool ok;
        double rotation;
    } cases[] = {
        {"90", true, true, 90},         {"90deg", true, true, 90}, {" -45.5", true, true, -45.5},
        {"\"90,5\"", true, true, 90.5}, {"450", true, true, 450},  {"1.5707963267948966", false, true, 90},
        {"R90", true, false, 0},        {"inf", true, false, 0},   {"nan", true, false, 0},
        {"0x10", true, false, 0},       {"1e400", true, false, 0}, {"90 CW", true, false, 0},
    };
    TestEnvironment environment;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // R1 carries the angle under test. R2 is a good row in each case, so the read still
        // succeeds with one component when R1 is left out. A decimal comma needs quotes here
        // because the comma also separates the fields.
        const std::string path =
            WriteListFile(environment, "r.csv",
                          std::string("Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,2,T,") + c.text + "\nR2,3,4,T,0\n");
        // The list is built by hand instead of through LoadList, since RotationInDegrees has to be
        // set between construction and reading.
        TPickAndPlaceClass list(path.c_str(), 0, -1);
        list.RotationInDegrees = c.degrees;
        ASSERT_TRUE(list.ReadDelimitedText());
        if (c.ok) {
            ASSERT_EQ(list.Count(), 2);
            EXPECT_NEAR(list.Items[0].Rotation, c.rotation, 1e-9);
            EXPECT_EQ(list.Note, "");
        } else {
            ASSERT_EQ(list.Count(), 1);
            EXPECT_STREQ(list.Items[0].Designator, "R2");
            EXPECT_EQ(list.Note,
                      std::string("1 row is left out: line 2 (Rotation \"") + c.text + "\" is not an angle)");
        }
    }
}

// A blank side or rotation places the part on top, at 0 degrees, and the
// note names the line; so does a row that ends before those columns.
TEST(PnpRows, ABlankSideOrRotationIsPlacedOnTopAtZeroAndNamed) {
    TestEnvironment environment;
    const auto list = LoadList(WriteListFile(environment, "blank.csv",
                                             "Designator,Mid X,Mid Y,Layer,Rotation\n"
                                             "R1,1,2,B,90\n"
                                             "R2,1,2,,90\n"
                                             "R3,1,2,B,\n"
                                             "R4,1,2\n"));
    ASSERT_EQ(list->Count(), 4);
    EXPECT_EQ(list->Items[1].Layer, 'T');
    EXPECT_EQ(list->Items[2].Layer, 'B');
    EXPECT_EQ(list->Items[2].Rotation, 0);
    EXPECT_EQ(list->Items[3].Layer, 'T');
    // R2 and R4 count as top parts although their side is assumed, which keeps the side counts in
    // step with the Layer stored in the records.
    EXPECT_EQ(list->TopCount, 2);
    EXPECT_EQ(list->Note,
              "placed on top without a side: lines 3, 5; placed at 0 degrees without a rotation: lines 4, 5");
    // In columns: a footprint that ends in a number above a blank rotation
    // keeps it; the rotation is 0, named.
    const auto fixed = LoadList(WriteListFile(environment, "blank.txt",
                                              "Units used: mm\n"
                                              "Designator  Mid X   Mid Y   Side    Footprint      Rotation\n"
                                              "R1          1.0     2.0     Bottom  SOT 23         90\n"
                                              "R2          1.0     2.0     Top     SOT 23\n"
                                              "R3          1.0     2.0             0805           180\n"));
    ASSERT_EQ(fixed->Count(), 3);
    EXPECT_STREQ(fixed->Items[1].Footprint, "SOT 23");
    EXPECT_EQ(fixed->Items[1].Rotation, 0);
    EXPECT_EQ(fixed->Items[2].Layer, 'T');
    EXPECT_EQ(fixed->Note, "placed on top without a side: line 5; placed at 0 degrees without a rotation: line 4");
    // Without a Layer column at all every part is on top, as the list says.
    EXPECT_EQ(
        LoadList(WriteListFile(environment, "top.csv", "Designator,Mid X,Mid Y,Rotation,Value\nR1,1,2,0,x\n"))->Note,
        "");
}

TEST(PnpRows, AFieldThatIsNoNumberOrNoSideLeavesItsRowOutNamed) {
    TestEnvironment environment;
    const std::string path = WriteListFile(environment, "bom.csv",
                                           "Designator,Mid X,Mid Y,Layer,Rotation\n"
                                           "R1,1,2,T,0\n"
                                           "\"R2, R3, R4\",0.1uF,3,,\n"
                                           "R5,1e3mm,2,T,0\n"
                                           "R6,0x10,2,T,0\n"
                                           "R7,12.5.3,2,T,0\n"
                                           "R8,1,2,Solder,0\n"
                                           "R9,1,2,Inner,0\n"
                                           "R10,1,2,Both,90\n");
    const auto list = LoadList(path);
    ASSERT_EQ(list->Count(), 3);
    EXPECT_STREQ(list->Items[0].Designator, "R1");
    EXPECT_STREQ(list->Items[1].Designator, "R5");
    // An exponent before a unit word is a valid number, so 1e3mm is 1000 mm. The hexadecimal 0x10
    // in the next row is not, and leaves R6 out.
    EXPECT_NEAR(list->Items[1].MidX, 1000 * kMm, 1e-12);
    EXPECT_STREQ(list->Items[2].Designator, "R8");
    // "Solder" is a word for the bottom side. "Inner" and "Both" name no single outer side, so R9
    // and R10 are left out rather than put on top as a blank side would be.
    EXPECT_EQ(list->Items[2].Layer, 'B');
    EXPECT_EQ(list->BottomCount, 1);
    EXPECT_EQ(list->Note,
              "5 rows are left out: line 3 (Mid X \"0.1uF\" is not a length), line 5 (Mid X \"0x10\" is not a length), "
              "line 6 (Mid X \"12.5.3\" is not a length), line 8 (Layer \"Inner\" is no board side), "
              "line 9 (Layer \"Both\" is no board side)");
}

// ParseRow depends on the ParseHeader call before it on the same list: the header fixes which
// column feeds which field and sets Units. The row's numbers carry no unit word, so 1000.000000 is
// read as mil and becomes 1.0 inch, and Y -500 becomes 0.5 after the negation for storage.
TEST(PnpHeaders, TheOdbppHeaderAndRowGiveExactValues) {
    TPickAndPlaceClass list;
    int columns = 0;
    ASSERT_TRUE(list.ParseHeader(
        "\"Designator\",\"Comment\",\"Layer\",\"Footprint\",\"Center-X(mil)\",\"Center-Y(mil)\",\"Rotation\","
        "\"Height(mil)\",\"Description\",\"RefX(mil)\",\"RefY(mil)\",\"PadX(mil)\",\"PadY(mil)\"",
        columns, 0, nullptr));
    // All thirteen header words are recognised, the last four being the reference and pad points.
    EXPECT_EQ(columns, 13);
    EXPECT_EQ(list.Units, kPnpUnitsMil) << "\"Comment\" says mm first, the (mil) columns after it";
    PNP_COMPONENT_STRUCT r;
    int fields = 0;
    ASSERT_TRUE(
        list.ParseRow("\"R1\",\"10k\",\"TopLayer\",\"0603\",\"1000.000000\",\"-500.000000\",\"90.000000\","
                      "\"25.000000\",\"Resistor\",\"1000.000000\",\"-500.000000\",\"\",\"\"",
                      fields, 0, nullptr, &r));
    EXPECT_STREQ(r.Designator, "R1");
    EXPECT_STREQ(r.Comment, "10k");
    EXPECT_EQ(r.Layer, 'T');
    EXPECT_EQ(list.TopCount, 1);
    EXPECT_STREQ(r.Footprint, "0603");
    EXPECT_EQ(r.MidX, 1.0);
    EXPECT_EQ(r.MidY, 0.5);
    EXPECT_EQ(r.Rotation, 90);
    EXPECT_EQ(r.Height, 0.025);
    EXPECT_STREQ(r.Description, "Resistor");
    EXPECT_EQ(r.RefX, 1.0);
    EXPECT_EQ(r.RefY, 0.5);
    // Bits 0xC0 of FoundColumns stand for pad X and pad Y. The header names both columns, but the
    // row leaves them empty, so the bits tell which values were read and not which headings exist.
    // Code that picks a point relies on that.
    EXPECT_EQ(list.FoundColumns & 0xC0u, 0u) << "empty pad fields store nothing";
}

// A header is refused when it has no known word or when two words claim one field, as Center-X
// does with two different unit marks. An unknown word beside known ones is tolerated but not
// counted: "Ref,X mm,Mid Y" gives 2 columns, because a bare "mm" without brackets is no unit mark.
TEST(PnpHeaders, AliasPrecedenceAndRefusedHeaders) {
    const struct {
        const char* header;
        bool accepted;
        int columns;
        int fieldOfColumn1;  // FieldId of the second column, -1 none
    } cases[] = {
        {"Ref,PosX,PosY,Rot,Side", true, 5, kPnpFieldRefX},
        {"Designator,X,Mid X,Rot", false, 0, -1},
        {"Designator ,Mid X,Mid Y", true, 3, kPnpFieldMidX},
        {"Ref , Mid X (mm) ,Mid Y[mil]", true, 3, kPnpFieldMidX},
        {"Ref,Center-X [in],Center-X(mm)", false, 0, -1},
        {"Ref,X mm,Mid Y", true, 2, -1},
        {"Part Number,Part,Footprint Description,Footprint", true, 4, kPnpFieldDesignator},
        {"nothing,here", false, 0, -1},
    };
    for (const auto& c : cases) {
        TPickAndPlaceClass list;
        int columns = 0;
        EXPECT_EQ(list.ParseHeader(c.header, columns, 0, nullptr), c.accepted) << c.header;
        if (!c.accepted) continue;
        EXPECT_EQ(columns, c.columns) << c.header;
        // ColumnField holds an index into DelimitedAliasTable, not a field id, and is negative for
        // a column no alias matched. It must be tested before the table is indexed with it.
        const int entry = list.ColumnField[1];
        EXPECT_EQ(entry >= 0 ? DelimitedAliasTable[entry].FieldId : -1, c.fieldOfColumn1) << c.header;
    }
    // 56 columns are read, a 57th refuses the header.
    for (const int n : {56, 57}) {
        std::string header = "Designator";
        // The filler words c1, c2 and so on are unknown to the table, so the limit of 56 counts
        // the columns of the line and not just the recognised ones.
        for (int i = 1; i < n; ++i) header += ",c" + std::to_string(i);
        TPickAndPlaceClass list;
        int columns = 0;
        EXPECT_EQ(list.ParseHeader(header.c_str(), columns, 0, nullptr), n == 56) << n;
    }
}

// Every text reader takes a column's unit from its word, in any bracket or
// spacing, and fields padded to aligned columns; a header no reader takes
// is refused naming the words it did not know.
TEST(PnpHeaders, ColumnWordsGiveTheirUnitsAndAHeaderRefusedNamesWhatItDidNotKnow) {
    TestEnvironment environment;
    const struct {
        const char* name;
        const char* text;
        const char* reader;  // "" when refused
        double x, y;         // inches; or
        const char* error;
    } cases[] = {
        {"fixed, Center-X(mm)",
         "Designator  Layer        Center-X(mm)  Center-Y(mm)  Rotation\nR1          BottomLayer  10.0000       "
         "20.0000 "
         "      90.00\n",
         "fixed", 10 * kMm, 20 * kMm, ""},
        {"fixed, X (mm)", "Designator  Layer   X (mm)   Y (mm)   Rotation\nR1          Bottom  10.0     20.0     90\n",
         "fixed", 10 * kMm, 20 * kMm, ""},
        {"fixed, Mid X(mil)",
         "Designator  Layer   Mid X(mil)  Mid Y(mil)  Rotation\nR1          Bottom  1000        2000        90\n",
         "fixed", 1, 2, ""},
        {"delimited, PosX [mil]", "Designator,PosX [mil],PosY [mil],Layer,Rotation\nR1,1000,2000,B,90\n", "delimited",
         1, 2, ""},
        {"delimited, Mid X(mm)", "Designator,Mid X(mm),Mid Y( mm ),Layer,Rotation\nR1,10,20,B,90\n", "delimited",
         10 * kMm, 20 * kMm, ""},
        {"a unit per column", "Designator,Mid X (mm),Mid Y [mil],Layer,Rotation (deg)\nR1,10,2000,B,90\n", "delimited",
         10 * kMm, 2, ""},
        {"aligned",
         "Designator , Layer      , Mid X  , Mid Y  , Rotation\nR1         , Bottom     ,20mm    ,  1in   , 90\n",
         "delimited", 20 * kMm, 1, ""},
        {"Comment and Value", "Designator,Comment,Value,Mid X,Mid Y,Layer,Rotation\nR1,a,b,1,2,B,90\n", "", 0, 0,
         "line 1 is no placement header: \"Comment\" and \"Value\" name the same column"},
        {"unknown words", "Designator,Xpos,Ypos,Layer,Rotation\nR1,1,2,B,90\n", "", 0, 0,
         "line 1 is no placement header: its column words \"Xpos\", \"Ypos\" name no column the lists know"},
        {"unknown words in columns",
         "Designator   Xpos   Ypos   Layer   Rotation\nR1           1      2      B       90\n", "", 0, 0,
         "line 1 is no placement header: its column words \"Xpos\", \"Ypos\" name no column the lists know"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same h.txt. Comma-separated and fixed-column lists share that
        // name, so the reader has to be chosen from the content, not from the extension.
        const auto list = LoadList(WriteListFile(environment, "h.txt", c.text));
        // An empty reader name marks a case that must be refused. The comparison covers both
        // directions, and the refused cases then stop at their error text, since they have no
        // Items[0] to look at.
        ASSERT_EQ(list->HasComponents(), *c.reader != 0) << list->ErrorText;
        if (!list->HasComponents()) {
            EXPECT_EQ(list->ErrorText, c.error);
            continue;
        }
        EXPECT_EQ(list->ReaderName, c.reader);
        const PNP_COMPONENT_STRUCT& r = list->Items[0];
        EXPECT_STREQ(r.Designator, "R1");
        EXPECT_EQ(r.Layer, 'B');
        EXPECT_EQ(r.Rotation, 90);
        // PosX and PosY fill the reference point, the other headings here the middle point. Bits
        // 0x30 of FoundColumns are reference X and reference Y; both must be set before RefX and
        // RefY are compared. Y is negated back because it is stored with its sign turned.
        const bool reference = (list->FoundColumns & 0x30) == 0x30;
        EXPECT_NEAR(reference ? r.RefX : r.MidX, c.x, 1e-12);
        EXPECT_NEAR(reference ? -r.RefY : -r.MidY, c.y, 1e-12);
    }
}

// A unit statement needs the word Unit, Units or UUNITS, then ":" or "=", then a known unit. Case
// and spacing do not matter. "Unit mm" has no separator, "SubUnits: mm" only contains the word,
// and "Units: see below" names no unit, so none of them counts.
TEST(PnpHeaders, UnitLinesAndEveryAliasWordWithAMark) {
    const struct {
        const char* line;
        int32_t units;  // -1: no statement
    } lines[] = {
        {"Units used: mil", kPnpUnitsMil},
        {"## Unit = mm, Angle = deg.", kPnpUnitsMm},
        {"UUNITS=MILS", kPnpUnitsMil},
        {"UUNITS = MILLIMETERS", kPnpUnitsMm},
        {"Units = millimetres", kPnpUnitsMm},
        {"Unit: thou", kPnpUnitsMil},
        {"units:inches", kPnpUnitsInch},
        {"Units: see below", -1},
        {"SubUnits: mm", -1},
        {"Unit mm", -1},
    };
    for (const auto& c : lines) {
        // Serves as both the starting value and the expected value of "no statement", so the
        // second check below also proves that a refused line leaves the caller's unit as it was.
        int32_t units = -1;
        EXPECT_EQ(ReadStatedUnit(c.line, units), c.units >= 0) << c.line;
        EXPECT_EQ(units, c.units) << c.line;
    }
    // An alias word that ends in a bracket is its name and a unit mark: it
    // matches itself with that mark's unit.
    for (const ColumnAlias* table : {DelimitedAliasTable, FixedColumnAliasTable, KicadAliasTable})
        for (int e = 0; e < kPnpAliasCount; ++e)
            for (const char* word : table[e].Aliases) {
                // A null pointer ends the used part of an entry's Aliases; the slots after it must
                // not be turned into a string_view.
                if (!word) break;
                const std::string_view alias = word;
                if (alias.back() != ')' && alias.back() != ']') continue;
                // Starts at the value that means "no mark of its own", so a match that forgets to
                // report the mark's unit is caught by the last check.
                PnpLengthUnit unit = PnpLengthUnit::ListUnit;
                EXPECT_TRUE(FieldIsAlias(alias, alias, unit)) << word;
                EXPECT_NE(unit, PnpLengthUnit::ListUnit) << word;
            }
}

// ParseRow is tested here without the reader around it. It accepts "Inner" and leaves Layer at 0;
// leaving such a row out of the list is decided after it. A row of one field fails, yet its
// designator is already stored, so a record must not be used when ParseRow returns false.
TEST(PnpRows, RowsLayersAndFieldLimits) {
    TPickAndPlaceClass list;
    int columns = 0;
    ASSERT_TRUE(list.ParseHeader("Designator,Layer,Rotation,Comment", columns, 0, nullptr));
    const struct {
        const char* row;
        bool ok;
        char layer;
        const char* designator;
    } cases[] = {
        {"r1,Front,0,x", true, 'T', "R1"}, {"r2,top,0,x", true, 'T', "R2"}, {"r3,bottom,0", true, 'B', "R3"},
        {"r4,Inner,0", true, 0, "R4"},     {"single", false, 0, "SINGLE"},  {"ä5,b", true, 'B', "ä5"},
    };
    for (const auto& c : cases) {
        PNP_COMPONENT_STRUCT r;
        int fields = 0;
        EXPECT_EQ(list.ParseRow(c.row, fields, 0, nullptr, &r), c.ok) << c.row;
        EXPECT_EQ(r.Layer, c.layer) << c.row;
        // Designators are put in upper case for plain letters only: r1 becomes R1, while the
        // two-byte ä of "ä5" keeps its bytes.
        EXPECT_STREQ(r.Designator, c.designator) << c.row;
    }
    // Texts are cut between characters: 31 bytes of designator, the
    // two-byte character that would straddle byte 31 left out.
    PNP_COMPONENT_STRUCT r;
    int fields = 0;
    // Thirty A fill bytes 1 to 30, and the two bytes of ä would be 31 and 32. The cut falls before
    // ä, and the Z after it must not move up into the free byte, so just the thirty A remain.
    const std::string designator = std::string(30, 'A') + "\xC3\xA4" + "Z";
    ASSERT_TRUE(list.ParseRow((designator + ",T,0").c_str(), fields, 0, nullptr, &r));
    EXPECT_EQ(std::string(r.Designator), std::string(30, 'A'));
}

// A byte order mark decides the encoding. With the UTF-8 mark a damaged byte becomes the
// replacement character and the rest stays UTF-8. Without a mark, bytes that are not valid UTF-8
// are read as windows-1252, where B5 is the micro sign and 80 the euro sign.
TEST(PnpText, EncodingsBecomeUtf8) {
    const std::string micro = "\xC2\xB5";  // µ
    // Some literals are split in two because a hex escape takes in each hex digit that follows:
    // "\xB5F" would be one escape, not B5 and the letter F. The UTF-16 cases pass their byte
    // count, 8 or 6, since the string constructor would otherwise stop at the first zero byte.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"utf-8", "1" + micro + "F", "1" + micro + "F"},
        {"utf-8 with mark, a damaged byte", std::string("\xEF\xBB\xBF") + "1" + micro + "\xFF" + "F",
         "1" + micro + "\xEF\xBF\xBD" + "F"},
        {"utf-8 with mark",
         "\xEF\xBB\xBF"
         "1" +
             micro + "F",
         "1" + micro + "F"},
        {"windows-1252",
         "1\xB5"
         "F \x80",
         "1" + micro + "F \xE2\x82\xAC"},
        {"utf-16le",
         std::string("\xFF\xFE"
                     "1\0\xB5\0F\0",
                     8),
         "1" + micro + "F"},
        {"utf-16be",
         std::string("\xFE\xFF\0"
                     "1\0\xB5\0F",
                     8),
         "1" + micro + "F"},
        {"utf-16le, lone surrogate",
         std::string("\xFF\xFE\x00\xD8"
                     "A\0",
                     6),
         "\xEF\xBF\xBD"
         "A"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodePnpText(c.bytes), c.text) << c.name;
}

// One fixture per reader through the dispatch.
TEST(PnpDispatch, EachFixtureIsTakenByItsReader) {
    TestEnvironment environment;
    const struct {
        const char* file;
        const char* reader;
        int count;
        int32_t units;
        const char* first;
        double x, y;  // the first record's shown point, inches, Y up
        double rotation;
    } cases[] = {
        {"odbpp.csv", "delimited", 2, kPnpUnitsMil, "R1", 1.0, -0.5, 90},
        {"report.rep", "report", 2, kPnpUnitsInch, "C1", 1.25, 0.5, 90},
        {"two-section.txt", "two-section", 3, kPnpUnitsInch, "C7", 1.0, 2.0, 90},
        {"fixed.txt", "fixed", 3, kPnpUnitsMil, "R1", 1.0, -0.5, 90},
    };
    for (const auto& c : cases) {
        const auto list = LoadList(Fixture(c.file));
        ASSERT_TRUE(list->HasComponents()) << c.file;
        EXPECT_EQ(list->ReaderName, c.reader) << c.file;
        EXPECT_EQ(list->Count(), c.count) << c.file;
        EXPECT_EQ(list->Units, c.units) << c.file;
        const PNP_COMPONENT_STRUCT& r = list->Items[0];
        EXPECT_STREQ(r.Designator, c.first) << c.file;
        // The reference point is taken when the list has one, otherwise the middle point, for X
        // and Y separately.
        const double x = list->FoundColumns & 0x10 ? r.RefX : r.MidX;
        const double y = list->FoundColumns & 0x20 ? r.RefY : r.MidY;
        EXPECT_NEAR(x, c.x, 1e-12) << c.file;
        EXPECT_NEAR(-y, c.y, 1e-12) << c.file;
        EXPECT_NEAR(r.Rotation, c.rotation, 1e-9) << c.file;
        // Whichever reader made the records, RowIndex equals the position in Items, counted from
        // 0.
        for (int i = 0; i < list->Count(); ++i) EXPECT_EQ(list->Items[size_t(i)].RowIndex, i) << c.file;
        EXPECT_EQ(list->RetainedItems.size(), size_t(c.count)) << c.file;
    }
    // When no reader accepts the text the list is empty and ReaderName stays empty too. An absent
    // file ends the same way, as a list without components and not as an exception.
    const auto refused = LoadList(Fixture("not-a-list.txt"));
    EXPECT_FALSE(refused->HasComponents());
    EXPECT_TRUE(refused->ReaderName.empty());
    EXPECT_FALSE(LoadList(Fixture("absent.csv"))->HasComponents());
    // "PK" are the first two bytes of a zip archive, with nothing behind them. A workbook that
    // cannot be opened must be refused with a text to show, not come back empty without a reason.
    const auto workbook = LoadList(WriteListFile(environment, "list.XLSX", "PK"));
    EXPECT_FALSE(workbook->HasComponents());
    EXPECT_FALSE(workbook->ErrorText.empty());
}

TEST(PnpDispatch, ADelimitedListNeedsItsRotationColumnAndSizesItsRecordsByLines) {
    TestEnvironment environment;
    // Without a Rotation column records are read, but no caller sees them.
    TPickAndPlaceClass noRotation(
        WriteListFile(environment, "n.csv", "Designator,Mid X,Mid Y,Layer,Comment\nR1,1,2,T,x\n").c_str(), 0, -1);
    // ReadDelimitedText fails although one record has been stored, so Count alone does not tell
    // whether a list is usable; callers have to ask HasComponents.
    EXPECT_FALSE(noRotation.ReadDelimitedText());
    EXPECT_EQ(noRotation.Count(), 1);
    EXPECT_FALSE(noRotation.HasComponents());
    // Without a Layer column every component is on top.
    const auto top = LoadList(
        WriteListFile(environment, "t.csv", "Designator,Mid X,Mid Y,Rotation,Comment\nR1,1,2,0,x\nR2,1,2,0,x\n"));
    EXPECT_EQ(top->TopCount, 2);
    EXPECT_EQ(top->Items[1].Layer, 'T');
    // 99,999 component lines and a header are read; 100,000 are refused.
    for (const int rows : {99999, 100000}) {
        std::string text = "Designator,Mid X,Mid Y,Layer,Rotation\n";
        // Sixteen bytes is the longest row, "R99998,1,2,T,90" with its newline. The shorter rows
        // before it leave room for the header, so the text grows without being copied.
        text.reserve(size_t(rows) * 16);
        for (int i = 0; i < rows; ++i) text += "R" + std::to_string(i) + ",1,2,T,90\n";
        TPickAndPlaceClass list(WriteListFile(environment, "big.csv", text).c_str(), 0, -1);
        EXPECT_EQ(list.ReadDelimitedText(), rows == 99999) << rows;
        // One row too many empties the list altogether: the count is 0, not the first 99,999 rows,
        // so a caller cannot mistake a cut list for a complete one.
        EXPECT_EQ(list.Count(), rows == 99999 ? rows : 0) << rows;
    }
}

TEST(PnpKicad, APcbnewSignedFileIsReadWithItsHeaderAndUnit) {
    TestEnvironment environment;
    // The same rows follow each head, so a difference in the result comes from the head alone. The
    // last line, "## End", closes the list and is no part.
    const std::string rows =
        "# Ref     Val       Package        PosX       PosY       Rot  Side\n"
        "C1        10uF      C_0603       12.5000   -30.2000   90.0000  top\n"
        "C2        1nF       C_0402        1.0000     2.0000  -90.0000  bottom\n"
        "## End\n";
    const struct {
        const char* name;
        std::string head;
        const char* reader;
        int count;
    } cases[] = {
        {"KiCad 6", "### Printed by Pcbnew version 6.0.11\n## Unit = mm, Angle = deg.\n## Side : All\n", "kicad", 2},
        {"KiCad 7", "### Printed by KiCad version 7.0.1\n## Unit = mm, Angle = deg.\n", "kicad", 2},
        // Not signed: the fixed-column reader finds the values under their
        // header words all the same; the end line is no component.
        {"unit only", "## Unit = mm, Angle = deg.\n", "fixed", 2},
    };
    for (const auto& c : cases) {
        const auto list = LoadList(WriteListFile(environment, "k.pos", c.head + rows));
        ASSERT_TRUE(list->HasComponents()) << c.name;
        EXPECT_EQ(list->ReaderName, c.reader) << c.name;
        const PNP_COMPONENT_STRUCT& r = list->Items[0];
        EXPECT_STREQ(r.Designator, "C1") << c.name;
        EXPECT_STREQ(r.Comment, "10uF") << c.name;
        EXPECT_STREQ(r.Footprint, "C_0603") << c.name;
        // PosX 12.5 mm is 12.5 / 25.4 = 0.4921 inch. PosY -30.2 mm is -1.1890 inch and is stored
        // with its sign turned.
        EXPECT_NEAR(r.RefX, 0.4921259842519685, 1e-12) << c.name;
        EXPECT_NEAR(r.RefY, 1.1889763779527558, 1e-12) << c.name;
        EXPECT_EQ(r.Rotation, 90) << c.name;
        EXPECT_EQ(list->Items[1].Layer, 'B') << c.name;
        EXPECT_EQ(list->FoundColumns & 0xC, 0u) << c.name << ": PosX and PosY are the reference point";
        EXPECT_EQ(list->Count(), c.count) << c.name;
        EXPECT_EQ(list->Note, c.count == 2 && std::string(c.reader) == "fixed"
                                  ? "1 row gives no position (X and Y) and is no component: line 5"
                                  : "")
            << c.name;
    }
}

// Lists as design tools and spreadsheets write them: every value where its
// row puts it, however far a long value pushed the rest; lines that give no
// point are no components and are named in the note; semicolons with
// decimal commas.
TEST(PnpFixedColumns, PushedFooterAndSemicolonListsGiveTheirRows) {
    struct Part {
        const char* designator;
        char side;
        double x, y;  // inches, Y as in the file
        double rotation;
        const char* footprint;
    };
    const struct {
        const char* file;
        const char* reader;
        std::vector<Part> parts;
        const char* note;
    } cases[] = {
        {"fixed-pushed.txt",
         "fixed",
         {{"R1", 'T', 10.0, 20.0, 90, "0805"},
          {"R2", 'B', 11.5, 22.5, 180, "RESISTOR_SMD_0805_2012Metric"},
          {"C3", 'T', -5.25, 7.5, 270, "0603"},
          {"R4", 'B', 11.5, -21 * kMm, 180, "RESISTOR_SMD_0805_2012Metric"}},
         ""},
        {"fixed-footer.txt",
         "fixed",
         {{"R1", 'T', 1.0, -0.5, 90, "0805"},
          {"U1", 'B', 0.25, 0.75, 180, "SOIC-16"},
          {"C2", 'T', 0.012, 0.034, 0, "0603"}},
         "1 row gives no position (X and Y) and is no component: line 7"},
        {"semicolon.csv",
         "delimited",
         {{"R1", 'T', 25.4 * kMm, -12.7 * kMm, 90.5, "0805"}, {"C2", 'B', 1.27 * kMm, 2 * kMm, 180, "0603"}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto list = LoadList(Fixture(c.file));
        ASSERT_TRUE(list->HasComponents());
        EXPECT_EQ(list->ReaderName, c.reader);
        // Stops the test on a wrong count, because the loop below uses the index of the expected
        // part for Items as well.
        ASSERT_EQ(list->Count(), static_cast<int>(c.parts.size()));
        EXPECT_EQ(list->Note, c.note);
        int bottom = 0;
        for (size_t i = 0; i < c.parts.size(); ++i) {
            const Part& want = c.parts[i];
            const PNP_COMPONENT_STRUCT& r = list->Items[i];
            EXPECT_STREQ(r.Designator, want.designator) << i;
            EXPECT_EQ(r.Layer, want.side) << i;
            EXPECT_NEAR(r.MidX, want.x, 1e-12) << i;
            EXPECT_NEAR(-r.MidY, want.y, 1e-12) << i;
            EXPECT_NEAR(r.Rotation, want.rotation, 1e-12) << i;
            EXPECT_STREQ(r.Footprint, want.footprint) << i;
            // Adds 1 for each part expected on the bottom. The sum is compared with BottomCount
            // after the loop, which would differ if a footer line had been counted before it was
            // dropped.
            bottom += want.side == 'B';
        }
        EXPECT_EQ(list->BottomCount, bottom) << "a skipped line counts on no side";
    }
    // In a list separated by semicolons a comma inside a text field is plain text: "1,5 nF" keeps
    // it, while the coordinates of the same list read theirs as a decimal point.
    EXPECT_STREQ(LoadList(Fixture("semicolon.csv"))->Items[1].Comment, "1,5 nF");
    EXPECT_STREQ(LoadList(Fixture("fixed-pushed.txt"))->Items[3].Comment, "22k 5%");

    // A list whose rows give no point at all is refused, and says why.
    const auto none = LoadList(Fixture("no-positions.txt"));
    EXPECT_FALSE(none->HasComponents());
    EXPECT_EQ(none->ErrorText, "no row of the list gives a position (X and Y): lines 2, 3");
    // LoadPickAndPlaceList gives no list at all on refusal, so the reason reaches its caller only
    // through the string passed in; it must be the same text that the list holds in ErrorText.
    std::string why;
    EXPECT_EQ(LoadPickAndPlaceList(Fixture("no-positions.txt"), 0, &why), nullptr);
    EXPECT_EQ(why, none->ErrorText);
}

TEST(PnpReport, TheReportIsReadInTheUnitItStates) {
    TestEnvironment environment;
    // The copy loses its spaces, so its unit line would read nothing: the
    // unit comes from the report, for inches, mils and millimetres.
    const struct {
        const char* unit;
        double scale;
    } cases[] = {{"INCHES", 1}, {"MILS", 0.001}, {"MILLIMETERS", kMm}};
    // Each unit scales the same numbers: X 10.0 is 10 inches, 0.01 inch for MILS and 0.3937 inch
    // for MILLIMETERS. Y 20.0 is scaled likewise and stored negative.
    for (const auto& c : cases) {
        const std::string path =
            WriteListFile(environment, "r.rep",
                          std::string("VERSION = 1\nUUNITS = ") + c.unit +
                              "\n#-----\n# REF ! X ! Y ! ROT ! SIDE\n#-----\nC1 ! 10.0 ! 20.0 ! 90 ! TOP\n");
        ASSERT_TRUE(IsVersionUunitsReport(path.c_str()));
        const auto list = LoadList(path);
        ASSERT_TRUE(list->HasComponents()) << c.unit;
        EXPECT_EQ(list->ReaderName, "report");
        EXPECT_NE(list->FileName, path) << "the list refers to its comma-separated copy";
        EXPECT_NEAR(list->Items[0].MidX, 10 * c.scale, 1e-12) << c.unit;
        EXPECT_NEAR(list->Items[0].MidY, -20 * c.scale, 1e-12) << c.unit;
        // The copy alone (as a project restores it) reads the same.
        const auto copy = LoadList(list->FileName);
        ASSERT_TRUE(copy->HasComponents());
        EXPECT_NEAR(copy->Items[0].MidX, 10 * c.scale, 1e-12) << c.unit;
    }
    // The conversion itself.
    const std::string source = WriteListFile(
        environment, "c.rep", "# REF ! X ! Y ! ROT ! SIDE\n#------\nC1 ! 10.0 ! 20.0 ! 90 ! TOP\nA  --- B\n");
    const std::string target = (environment.root() / "c.csv").string();
    // "!" becomes a comma, and spaces and the leading "#" go. The ruler line turns into an empty
    // line instead of vanishing, so the lines keep their numbers. Six dashes leave nothing, while
    // the three between A and B leave one.
    ASSERT_TRUE(ConvertVersionUunitsReport(source.c_str(), target.c_str()));
    std::string converted;
    ASSERT_TRUE(ReadPnpTextFile(target, converted));
    EXPECT_EQ(converted, "REF,X,Y,ROT,SIDE\n\nC1,10.0,20.0,90,TOP\nA-B\n");
}

TEST(PnpTwoSection, DefinitionsAndPlacements) {
    const auto list = LoadList(Fixture("two-section.txt"));
    ASSERT_TRUE(list->HasComponents());
    ASSERT_EQ(list->Count(), 3) << "the record of four values is refused";
    // Points into the Items of list, so it is valid only while list lives and its records are not
    // changed.
    const PNP_COMPONENT_STRUCT* r = list->Items.data();
    // "c7" in quotes: upper case first, the quotes removed after.
    EXPECT_STREQ(r[0].Designator, "C7");
    EXPECT_STREQ(r[0].Footprint, "0603");
    EXPECT_NEAR(r[0].Rotation, 90, 1e-9) << "UNITS CUST2: radians";
    EXPECT_EQ(r[0].SizeX, 0.06);
    EXPECT_EQ(r[0].PackageIndex, 1);
    // An "R" after the "I" replaces the definition's designator; the later
    // definition of number 2 replaced the earlier.
    EXPECT_STREQ(r[1].Designator, "U3");
    EXPECT_STREQ(r[1].Footprint, "WRONG");
    EXPECT_EQ(r[2].Layer, 'B');
    EXPECT_STREQ(r[2].Designator, "R5");
    EXPECT_NEAR(r[2].Rotation, 180, 1e-9);
    EXPECT_EQ(r[2].RowIndex, 2) << "numbered like every reader's records";
    EXPECT_FALSE(list->TopTable);
    EXPECT_FALSE(list->BottomTable);
    // Three X and Y tokens fill the middle, pad and reference points; a
    // fourth is passed over.
    TPickAndPlaceClass placements;
    placements.Units = kPnpUnitsInch;
    PNP_COMPONENT_STRUCT p;
    // Tokens fill the points in order of appearance: X1 Y2 the middle, X3 Y4 the pad, X5 Y6 the
    // reference point, and X7 is ignored. Y6 is stored as -6, like Y values from the other
    // readers.
    ASSERT_TRUE(placements.ParsePlacementRecord("941 R1 X1 Y2 X3 Y4 X5 Y6 X7 A0", &p, 'T'));
    EXPECT_EQ(p.MidX, 1);
    EXPECT_EQ(p.PadX, 3);
    EXPECT_EQ(p.RefX, 5);
    EXPECT_EQ(p.RefY, -6);
    // Four values after the 941 are too few for a record. In the next line there are enough
    // tokens, but those in lower case do not count, so it is refused as well.
    EXPECT_FALSE(placements.ParsePlacementRecord("941 R1 X1 Y2 A0", &p, 'T'));
    EXPECT_FALSE(placements.ParsePlacementRecord("941 r1 x1 y2 a0 X1 Y1", &p, 'T'));
}

TEST(PnpFixedColumns, ValuesAreReadWhereTheyStand) {
    const auto list = LoadList(Fixture("fixed.txt"));
    ASSERT_EQ(list->ReaderName, "fixed");
    ASSERT_EQ(list->Count(), 3);
    const PNP_COMPONENT_STRUCT* r = list->Items.data();
    // Right-aligned under "Mid X": the whole number.
    EXPECT_NEAR(r[0].MidX, 1.0, 1e-12);
    EXPECT_NEAR(r[0].MidY, 0.5, 1e-12);
    EXPECT_STREQ(r[0].Comment, "10k 1%");
    // A long footprint pushes the rest of its row to the right.
    EXPECT_STREQ(r[1].Footprint, "SOIC-16-WIDE-EXTENDED");
    EXPECT_NEAR(r[1].MidX, -12.345678, 1e-12);
    EXPECT_NEAR(r[1].MidY, -0.75, 1e-12);
    EXPECT_EQ(r[1].Layer, 'B');
    EXPECT_EQ(r[1].Rotation, 180);
    EXPECT_STREQ(r[1].Comment, "LM324");
    // A row that ends early keeps what it has.
    EXPECT_NEAR(r[2].MidX, 0.012, 1e-12);
    EXPECT_EQ(r[2].Layer, 'T');

    // Header location: "Ref" is not taken from inside "Ref X" when
    // "Designator" stands; "Part Number" is not the designator's "Part".
    TPickAndPlaceClass header;
    int entries = 0;
    // Single spaces separate the headings and also stand inside "Mid X" or "Pad Y", so the names
    // must be matched as whole phrases. Eleven are found: three single words, six coordinates in
    // pairs of words, and so on to Comment.
    std::string line = "Designator Footprint Mid X Mid Y Ref X Ref Y Pad X Pad Y TB Rotation Comment";
    ASSERT_TRUE(header.ParseColumnHeader(line, entries));
    EXPECT_EQ(entries, 11);
    line = "Part Number  Footprint  Ref X  Ref Y  Layer  Rotation";
    // The same object parses a second header, so what the first one left must be replaced: Ref X
    // was found there, and its entry has to be 0 now that the designator has claimed the word.
    ASSERT_TRUE(header.ParseColumnHeader(line, entries));
    EXPECT_EQ(header.FieldColumn[kPnpFieldPartNumber], 1);
    EXPECT_EQ(header.FieldColumn[kPnpFieldDesignator], 1) << "the designator entry takes the Ref inside Ref X";
    EXPECT_EQ(header.FieldColumn[kPnpFieldRefX], 0);
}

TEST(PnpSelection, ADesignatorIsSelectedByItsHintOrBySearch) {
    TestEnvironment environment;
    const auto list = LoadList(WriteListFile(
        environment, "s.csv", "Designator,Mid X,Mid Y,Layer,Rotation\nR1,1,1,T,0\nR2,2,2,T,0\nR3,3,3,T,0\n"));
    ASSERT_EQ(list->Count(), 3);
    // Row 0 exists but holds R1. A hint inside the list is checked and then trusted to be the
    // answer, without a search, so R3 is not found although the list contains it.
    EXPECT_FALSE(list->SelectByDesignator("R3", 0, 7)) << "a valid hint with another designator selects nothing";
    EXPECT_EQ(list->Selection->Count(), 0);
    EXPECT_TRUE(list->SelectByDesignator("R2", 1, 7));
    // The key packs two numbers: the object id above bit 24 and the row index below it. Object 7
    // and row 1 give 7 * 16777216 + 1 = 117440513.
    EXPECT_EQ(list->Selection->KeyAt(0), (uint64_t{7} << 24) + 1);
    EXPECT_TRUE(list->SelectByDesignator("R3", -1, 7));
    // A hint of -1 or one past the end, such as 99 in a list of three, falls back to a search by
    // designator.
    EXPECT_TRUE(list->SelectByDesignator("R1", 99, 2));
    EXPECT_FALSE(list->SelectByDesignator("r1", -1, 2)) << "compared with case";
    // Selecting adds to what is selected already, also across object ids; the failed calls added
    // nothing.
    EXPECT_EQ(list->Selection->Count(), 3);
    list->ClearSelection();
    EXPECT_EQ(list->Selection->Count(), 0);
    // The first call sets the id. Without the flag a later call keeps the id that is there, and
    // only with true does 6 replace 5.
    EXPECT_EQ(list->SetObjectId(5, false)->ObjectId, 5);
    EXPECT_EQ(list->SetObjectId(6, false)->ObjectId, 5);
    EXPECT_EQ(list->SetObjectId(6, true)->ObjectId, 6);
}

TEST(PnpLocale, ACommaDecimalLocaleReadsTheSameNumbers) {
    // Copied into a string because setlocale returns a pointer to its own storage, which the calls
    // below may overwrite.
    const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    // The locale goes by either spelling depending on the system. A failed setlocale changes
    // nothing, so the skip needs no restoring.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale is installed";
    const auto list = LoadList(Fixture("odbpp.csv"));
    const auto fixed = LoadList(Fixture("fixed.txt"));
    // Restored before the first ASSERT, since a failed ASSERT leaves the test at once and the
    // comma locale would then stay set for the tests that follow in the same process.
    std::setlocale(LC_NUMERIC, previous.c_str());
    ASSERT_TRUE(list->HasComponents());
    EXPECT_EQ(list->Items[0].MidY, 0.5);
    EXPECT_EQ(list->Items[0].Height, 0.025);
    EXPECT_EQ(list->Items[1].Rotation, 180);
    ASSERT_TRUE(fixed->HasComponents());
    EXPECT_NEAR(fixed->Items[1].MidX, -12.345678, 1e-12);
}

}  // namespace

namespace {

// Units are settled in this order: a word on the value itself, then a statement above the header,
// then millimetres. So 25.4 alone is 1 inch, 250 under "Units: MIL" is 0.25 inch, and 500mil is
// 0.5 inch with no statement. In the last case the statement comes after the header; were it used,
// X would be 25.4 inches.
TEST(PnpDispatch, LengthsWithoutAUnitWordAreInTheUnitTheListStates) {
    TestEnvironment environment;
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
        {"Units: MIL", "Units: MIL\n" + header + "R1,250,0,T,90\n", 0.25},
        {"Units: Inches", "Units: Inches\n" + header + "R1,2,0,T,90\n", 2.0},
        {"Unit = mm", "## Unit = mm\n" + header + "R1,12.7,0,T,90\n", 0.5},
        {"a unit after the header is no statement", header + "R1,25.4,0,T,90\nUnits: Inches\n", 1.0},
    };
    for (const auto& c : cases) {
        const auto list = LoadList(WriteListFile(environment, "u.csv", c.text));
        ASSERT_TRUE(list->HasComponents()) << c.name;
        EXPECT_NEAR(list->Items[0].MidX, c.x, 1e-12) << c.name;
        EXPECT_EQ(list->Items[0].Rotation, 90) << c.name << ": an angle has no length unit";
    }
}

}  // namespace
