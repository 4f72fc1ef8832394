// EDA packages and the pick-and-place list: the package records, pins and
// outline streams read from EDA data, and the rows a components file gives.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/Tarray.h"
#include "app/odbpp/OdbJobInfo.h"
#include "app/odbpp/OdbMatrix.h"
#include "app/odbpp/OdbStepConversion.h"
#include "app/odbpp/StepPlacement.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// The text is taken by its length, diagLength bytes, not up to a terminator. A null pointer gives
// an empty string, so a run without messages compares equal to "".
std::string Diagnostics(const TODBpp& converter) {
    return converter.diagnostics ? std::string(converter.diagnostics, static_cast<size_t>(converter.diagLength))
                                 : std::string();
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Keeps just the type of each record, in stream order, until NextOutlineRecord returns false. The
// offset starts at 0 and is carried from call to call, so the same variable must be handed in each
// time. Tests that need a record's values walk the stream themselves.
std::vector<int32_t> RecordTypes(const std::vector<uint8_t>& stream) {
    std::vector<int32_t> types;
    size_t offset = 0;
    OutlineRecordView record;
    while (NextOutlineRecord(stream, offset, record)) types.push_back(record.type);
    return types;
}

// The marker is followed through two steps: "@0 .polarity_marker" gives the attribute the index 0,
// and ";0=2" on the PKG line gives that index the value 2, the second PIN counted from 1. R0603
// carries no such value and shows the fallback.
TEST(EdaPackages, PackagesPinsAndOutlines) {
    const std::string data =
        "UNITS=INCH\n"
        "@0 .polarity_marker\n"
        "# body outline, then one outline per pin\n"
        "PKG SOIC8 0.05 -0.1 -0.2 0.1 0.2;0=2\n"
        "RC -0.08 -0.1 0.16 0.2\n"
        "PIN P1 S -0.05 0 0 E S\n"
        "CT\n"
        "OB -0.06 -0.01 I\n"
        "OS -0.04 -0.01\n"
        "OC -0.04 0.01 -0.04 0 N\n"
        "OS -0.06 0.01\n"
        "OE\n"
        "CE\n"
        "PIN P2 S 0.05 0 0 E S\n"
        "SQ 0.05 0 0.01\n"
        "PKG R0603 0.06 -0.05 -0.03 0.05 0.03;\n"
        "PIN 1 S -0.03 0 0 E S\n"
        "CR -0.03 0 0.01\n"
        "PIN 2 S 0.03 0 0 E S\n";
    TODBpp converter;
    ASSERT_TRUE(converter.ReadEdaData(SplitOdbLines(data)));
    EXPECT_EQ(Diagnostics(converter), "");
    ASSERT_EQ(converter.packages.size(), 2u);
    const TODBppPKG& soic = *converter.packages[0];
    EXPECT_STREQ(soic.record.name, "SOIC8");
    EXPECT_EQ(soic.record.index, 0);
    // Counted from 0 among the pins, so the marker's 2 is stored as 1. The entry number below is
    // one higher, as entry 0 holds the body.
    EXPECT_EQ(soic.record.referencePin, 1);
    EXPECT_EQ(soic.record.referencePinGiven, 1);
    // One entry for the body and one for each of the two pins. An outline line goes to the entry
    // opened last: RC before the first PIN belongs to the body, SQ after P2 to that pin.
    ASSERT_EQ(soic.entries.size(), 3u);
    EXPECT_EQ(soic.referencePinEntry, 2);
    EXPECT_STREQ(soic.referencePinName, "p2");  // pin names are kept in lower case
    EXPECT_EQ(RecordTypes(soic.entries[0].outline), std::vector<int32_t>{kOutlineRectangle});
    EXPECT_EQ(RecordTypes(soic.entries[1].outline),
              (std::vector<int32_t>{kOutlineContourBegin, kOutlinePolygonBegin, kOutlineSegment, kOutlineArc,
                                    kOutlineSegment, kOutlinePolygonEnd, kOutlineContourEnd}));
    EXPECT_EQ(RecordTypes(soic.entries[2].outline), std::vector<int32_t>{kOutlineSquare});
    size_t offset = 0;
    OutlineRecordView record;
    // Four reads leave the arc in the record: contour begin, polygon begin, the first segment,
    // then the OC line. The assertion stops the test if the stream ends sooner, so the checks
    // below never look at a record that was not filled.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(NextOutlineRecord(soic.entries[1].outline, offset, record));
    EXPECT_EQ(record.type, kOutlineArc);
    EXPECT_TRUE(record.flag);  // "N": counter-clockwise
    // An exact comparison works here because the file is in inches and its numbers are kept
    // unscaled; converted millimetre values need a tolerance.
    EXPECT_EQ(record.v[2], -0.04);

    const TODBppPKG& r0603 = *converter.packages[1];
    // R0603 has no body outline of its own, yet its first pin is still entry 1: entry 0 stays
    // reserved for the body even when nothing was drawn for it.
    EXPECT_EQ(r0603.referencePinEntry, 1);  // no marker: the first pin
    EXPECT_EQ(r0603.record.referencePinGiven, 0);
    // The table keeps the records under index + 1.
    OdbPackageRecord stored{};
    ASSERT_TRUE(converter.packageTable->Get(&stored, 2));
    EXPECT_STREQ(stored.name, "R0603");
    EXPECT_DOUBLE_EQ(stored.xmax, 0.05);
}

// Bad input must cost no more than the record it stands in: the reader reports it, goes on, and
// falls back to the first pin where the marker cannot be used. In the third case the lone OS
// yields two messages, one for the missing contour and one for the failed line, and the PIN after
// it is still read.
TEST(EdaPackages, FaultyRecordsAreReportedAndSkipped) {
    struct Case {
        const char* name;
        std::string data;
        std::vector<std::string> messages;
        // Either 1, the entry of the first pin, or -2, which no package can have and which marks
        // the case where the PKG line itself fails and the list of packages must stay empty.
        int referenceEntry;  // of the last package
        // The exact number of messages. Finding the listed texts would not reveal an additional
        // one, so the lines are counted as well.
        size_t messageCount;
    };
    const Case cases[] = {
        {"marker beyond the pins",
         "@0 .polarity_marker\nPKG TWO 0.1 -0.1 -0.1 0.1 0.1;0=3\nPIN 1 S -0.05 0 0 E S\nPIN 2 S 0.05 0 0 E S\n",
         {"package 'TWO' .polarity_marker refers to PIN occurrence 3, but that PIN was not found; using first "
          "PIN\r\n"},
         1,
         1},
        {"marker 0",
         "@7 .POLARITY_MARKER\nPKG ZERO 0.1 -0.1 -0.1 0.1 0.1;3=1,7=0\nPIN 1 S -0.05 0 0 E S\nPIN 2 S 0.05 0 0 E S\n",
         {"package 'ZERO' has invalid .polarity_marker=0; defaulting to first PIN\r\n"},
         1,
         1},
        {"OS before CT",
         "PKG A 0.1 -0.1 -0.1 0.1 0.1\nOS 0 0\nPIN 1 S 0 0 0 E S\n",
         {"EDA OS encountered outside CT contour; record skipped\r\n", "EDA OS parse failed at line 2: OS 0 0\r\n"},
         1,
         2},
        {"two CE",
         "PKG A 0.1 -0.1 -0.1 0.1 0.1\nCT\nOB 0 0 I\nOS 1 0\nOE\nCE\nCE\nPIN 1 S 0 0 0 E S\n",
         {"EDA CE parse failed at line 7: CE\r\n"},
         1,
         1},
        {"simple outline inside a contour, OB without CT",
         "PKG A 0.1 -0.1 -0.1 0.1 0.1\nOB 0 0 I\nCR 0 0 1\nPIN 1 S 0 0 0 E S\n",
         {"EDA OB encountered without CT; CT synthesized to preserve contour\r\n",
          "CR simple outline encountered inside CT contour; previous contour closed first\r\n"},
         1,
         2},
        {"short PKG and PIN, outline without a package",
         "RC 0 0 1 1\nPKG A 0.1 -0.1\nPIN 1 S 0\n@x\n",
         {"EDA PKG parse failed at line 2: PKG A 0.1 -0.1\r\n", "EDA PIN parse failed at line 3: PIN 1 S 0\r\n",
          "EDA attribute definition parse failed at line 4: @x\r\n", "orphan EDA outline data discarded\r\n"},
         -2,
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TODBpp converter;
        // The return value is left unchecked; these cases are judged by the messages and by the
        // packages that remain.
        converter.ReadEdaData(SplitOdbLines(c.data));
        const std::string diagnostics = Diagnostics(converter);
        for (const std::string& message : c.messages) EXPECT_TRUE(Contains(diagnostics, message)) << diagnostics;
        size_t lines = 0;
        // Each message ends with "\r\n", so counting '\n' counts messages. The comparison yields 0
        // or 1, which is added up.
        for (char ch : diagnostics) lines += ch == '\n';
        EXPECT_EQ(lines, c.messageCount) << diagnostics;
        // The case ends here because back() on an empty vector is undefined.
        if (c.referenceEntry == -2) {
            EXPECT_TRUE(converter.packages.empty());
            continue;
        }
        ASSERT_FALSE(converter.packages.empty());
        EXPECT_EQ(converter.packages.back()->referencePinEntry, c.referenceEntry);
        EXPECT_EQ(converter.packages.back()->record.referencePin, 0);
    }
}

TEST(EdaPackages, MillimetreFilesAreKeptInInches) {
    TODBpp converter;
    ASSERT_TRUE(converter.ReadEdaData(
        SplitOdbLines("UNITS=MM\nPKG MM 1.27 -2.54 -1.27 2.54 1.27\nCR 0 0 0.254\nPIN 1 S 2.54 -1.27 0 E S\n")));
    const TODBppPKG& package = *converter.packages.at(0);
    EXPECT_NEAR(package.record.pitch, 0.05, 1e-12);
    EXPECT_NEAR(package.record.xmin, -0.1, 1e-12);
    EXPECT_NEAR(package.entries.at(1).pin.x, 0.1, 1e-12);
    EXPECT_NEAR(package.entries.at(1).pin.y, -0.05, 1e-12);
    size_t offset = 0;
    OutlineRecordView circle;
    ASSERT_TRUE(NextOutlineRecord(package.entries[0].outline, offset, circle));
    // The third number of the CR line, 0.254 mm, is scaled like the coordinates: 0.254 / 25.4 =
    // 0.01.
    EXPECT_NEAR(circle.v[2], 0.01, 1e-12);
}

// Pairs are separated by commas or semicolons, and blanks around the index and the value are
// dropped. The first pair with the index wins, so "1 = 7  ;1=8" gives 7. An index must match
// whole: 1 does not find "10=a". A bare "12" without '=' is not a pair, while "4=" is found with
// an empty value.
TEST(EdaPackages, AttributeValuesByIndex) {
    struct Case {
        const char* text;
        int index;
        bool found;
        const char* value;
    };
    const Case cases[] = {
        {"0=1.5,2=abc;3=x", 2, true, "abc"},
        {"  1 = 7  ;1=8", 1, true, "7"},
        {"x=1,1=2", 1, true, "2"},
        {"12", 12, false, ""},
        {"4=", 4, true, ""},
        {"0=1", -1, false, ""},
        {"10=a", 1, false, ""},
        {";;,5=long value here", 5, true, "long"},
    };
    for (const Case& c : cases) {
        // Four letters and the terminator fill the buffer exactly. Cases that find nothing expect
        // "", so they also prove that the old contents are cleared on failure.
        char buffer[5] = "junk";
        // The buffer size bounds the copy: of "long value here" four characters fit in front of
        // the terminator, and the result still counts as found.
        EXPECT_EQ(AttributeValueByIndex(c.text, c.index, buffer, sizeof buffer), c.found) << c.text;
        EXPECT_STREQ(buffer, c.value) << c.text;
    }
}

// ---- components ------------------------------------------------------------------------------

constexpr const char* kComponentEda =
    "@0 .polarity_marker\n"
    "PKG R0603 0.06 -0.05 -0.03 0.05 0.03\n"
    "PIN 1 S -0.03 0 0 E S\nPIN 2 S 0.03 0 0 E S\n"
    "PKG SOT23 0.04 -0.06 -0.06 0.06 0.06;0=2\n"
    "PIN 1 S -0.04 -0.04 0 E S\nPIN 2 S 0.04 -0.04 0 E S\nPIN 3 S 0 0.04 0 E S\n";

// The rows (without the units and header lines) a components file gives.
std::vector<std::string> ComponentRows(TODBpp& converter, const std::string& components, bool top = true) {
    // Reset comes before each conversion, so one converter can serve several components files. The
    // packages read earlier by ReadEdaData survive it; the footprints and reference pins in the
    // rows depend on them.
    converter.Reset();
    // Inches are the starting unit: without a UNITS line a coordinate of 1 comes out as 1000 mil.
    // A "UNITS=MM" line in the text replaces this.
    converter.SetUnits(true);
    // 1 writes "TopLayer", 0 "BottomLayer", the same numbers that ComponentLayerSide returns.
    converter.pnpSide = top ? 1 : 0;
    std::vector<std::string> rows;
    // A refused conversion and a file without components both come back as an empty list; callers
    // that expect rows check the size first.
    if (!converter.ConvertComponents(SplitOdbLines(components), "comp", false, nullptr)) return rows;
    const std::string out(converter.out, static_cast<size_t>(converter.outLength));
    // The lines are copied into strings because the text they were cut from ends with this
    // function.
    for (const std::string_view line : SplitOdbLines(out)) rows.emplace_back(line);
    EXPECT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Units used: mil");
    rows.erase(rows.begin(), rows.begin() + 2);
    return rows;
}

TEST(ComponentsToPickAndPlace, RowFields) {
    struct Case {
        const char* name;
        std::string components;
        std::string row;
    };
    // The fourth case shows two choices. Index 1 is .comp_height, so 0.04 inch gives 40 mil
    // although .comp_height_max offers 0.2; and package 1, SOT23, marks its second pin, so the pad
    // comes from "TOP 1" at 540, 460. The last case has only .comp_height_max: 2.54 mm gives 100
    // mil. Its package number 7 matches no PKG record, so the footprint becomes FPN7, and without
    // a TOP record the pad fields stay empty.
    const Case cases[] = {
        {"VALUE decides the comment; no PART_NAME, no description",
         "CMP 0 1 2 0 N R1 R0603\nPRP VALUE '10k'\nPRP MANUFACTURER_PART_NUMBER 'ABC-1'\nTOP 0 0.97 2 0 N 0 0 1\n",
         "\"R1\",\"10k\",\"TopLayer\",\"R0603\",\"1000.000000\",\"2000.000000\",\"0.000000\",\"-1024000.000000\",\"\","
         "\"1000.000000\",\"2000.000000\",\"970.000000\",\"2000.000000\""},
        {"??? everywhere: PART_NAME is comment and description",
         "CMP 0 0 0 0 N R2 ???\nPRP VALUE ???\nPRP MANUFACTURER_PART_NUMBER \"???\"\nPRP PART_NAME R0603\n"
         "TOP 0 0 0 0 N 0 0 1\n",
         "\"R2\",\"R0603\",\"TopLayer\",\"R0603\",\"0.000000\",\"0.000000\",\"0.000000\",\"-1024000.000000\",\"R0603\","
         "\"0.000000\",\"0.000000\",\"0.000000\",\"0.000000\""},
        {"rotation 90 is 270 counter-clockwise; the manufacturer number is the comment",
         "CMP 0 0 0 90 N R3 R0603\nPRP MANUFACTURER_PART_NUMBER 'ABC-1'\nTOP 0 0 0 0 N 0 0 1\n",
         "\"R3\",\"ABC-1\",\"TopLayer\",\"R0603\",\"0.000000\",\"0.000000\",\"270.000000\",\"-1024000.000000\",\"\","
         "\"0.000000\",\"0.000000\",\"0.000000\",\"0.000000\""},
        {"height from .comp_height; the reference pin of the package",
         "@0 .comp_height_max\n@1 .comp_height\nCMP 1 0.5 0.5 0 N Q1 BC847 ;0=0.2,1=0.04\n"
         "TOP 0 0.46 0.46 0 N 0 0 1\nTOP 1 0.54 0.46 0 N 0 0 2\n",
         "\"Q1\",\"BC847\",\"TopLayer\",\"SOT23\",\"500.000000\",\"500.000000\",\"0.000000\",\"40.000000\",\"\","
         "\"500.000000\",\"500.000000\",\"540.000000\",\"460.000000\""},
        {"millimetres; an unknown package", "UNITS=MM\n@0 .comp_height_max\nCMP 7 25.4 -2.54 0 N U1 CHIP ;0=2.54\n",
         "\"U1\",\"CHIP\",\"TopLayer\",\"FPN7\",\"1000.000000\",\"-100.000000\",\"0.000000\",\"100.000000\",\"\","
         "\"1000.000000\",\"-100.000000\",\"\",\"\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TODBpp converter;
        // The EDA data must be read first: a CMP record names its package by number only, and the
        // number is looked up among the packages held by this converter.
        ASSERT_TRUE(converter.ReadEdaData(SplitOdbLines(kComponentEda)));
        const std::vector<std::string> rows = ComponentRows(converter, c.components);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0], c.row);
    }
}

TEST(ComponentsToPickAndPlace, ToeprintsAndFaultyRecords) {
    TODBpp converter;
    ASSERT_TRUE(converter.ReadEdaData(SplitOdbLines(kComponentEda)));
    // The first TOP comes before any CMP and has no row to belong to. C1 and C2 are each closed
    // without a pad, and the two short records at the end are reported without costing C2 its row.
    const std::vector<std::string> rows = ComponentRows(converter,
                                                        "TOP 0 1 1 0 N 0 0 1\n"
                                                        "CMP 0 1 1 0 N C1 C0603\n"
                                                        "CMP 0 2 2 0 N C2 C0603\n"
                                                        "CMP x\n"
                                                        "TOP\n",
                                                        false);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].starts_with("\"C1\",\"C0603\",\"BottomLayer\",")) << rows[0];
    // The row ends in two empty quoted fields, PadX and PadY.
    EXPECT_TRUE(rows[0].ends_with(",\"\",\"\"")) << rows[0];
    EXPECT_TRUE(rows[1].ends_with(",\"\",\"\"")) << rows[1];
    const std::string diagnostics = Diagnostics(converter);
    EXPECT_TRUE(Contains(diagnostics,
                         "orphan PnP TOP 0 reference record at line 1 without an open CMP row; record skipped\r\n"));
    EXPECT_TRUE(Contains(diagnostics, "PnP component 'C1' has no TOP 0 reference pin; PadX/PadY exported empty\r\n"));
    EXPECT_TRUE(Contains(diagnostics, "PnP component 'C2' has no TOP 0 reference pin; PadX/PadY exported empty\r\n"));
    EXPECT_TRUE(Contains(diagnostics, "PnP CMP parse failed at line 4: CMP x\r\n"));
    EXPECT_TRUE(Contains(diagnostics, "PnP TOP parse failed at line 5: TOP\r\n"));
    // Positions that are not finite or out of range are never written.
    const int64_t unreadBefore = converter.unreadRecords;
    // R1 has a bad X, R2 a bad rotation and R3 an X far out of range, so their rows are dropped.
    // R4 is itself sound and stays; its unusable pad position is left empty. R5 stays as well,
    // though its height attribute is "nan".
    const std::vector<std::string> placed = ComponentRows(converter,
                                                          "@0 .comp_height\nCMP 0 nan 1 0 N R1 X\nTOP 0 1 1 0 N 0 0 1\n"
                                                          "CMP 0 1 1 inf N R2 X\n"
                                                          "CMP 0 1e300 1 0 N R3 X\n"
                                                          "CMP 0 1 1 0 N R4 X\nTOP 0 nan 1 0 N 0 0 1\n"
                                                          "CMP 0 2 2 0 N R5 X ;0=nan\nTOP 0 2 2 0 N 0 0 1\n");
    ASSERT_EQ(placed.size(), 2u);
    EXPECT_TRUE(placed[0].starts_with("\"R4\",") && placed[0].ends_with(",\"\",\"\"")) << placed[0];
    EXPECT_TRUE(placed[1].starts_with("\"R5\",")) << placed[1];
    // Searching the whole row covers the height too, where R5's attribute could otherwise show up.
    for (const std::string& row : placed) EXPECT_EQ(row.find("nan"), std::string::npos) << row;
    // Each skipped row is named with its line, and counted as a record not
    // read, which the layer's note reports.
    for (const char* skipped : {"R1' at line 2", "R2' at line 4", "R3' at line 5"})
        EXPECT_TRUE(Contains(Diagnostics(converter),
                             std::string("PnP component '") + skipped +
                                 " has a position or rotation that is not finite or out of range; row skipped\r\n"))
            << skipped;
    EXPECT_TRUE(Contains(Diagnostics(converter),
                         "orphan PnP TOP 0 reference record at line 3 without an open CMP row; record skipped\r\n"));
    EXPECT_EQ(converter.unreadRecords - unreadBefore, 4);
    // A file without components gives no list.
    EXPECT_TRUE(ComponentRows(converter, "UNITS=INCH\n# nothing\n").empty());
}

TEST(ComponentsToPickAndPlace, StepPlacementTurnsAndMirrorsPositionsAndRotations) {
    TODBpp converter;
    // Turned 90 clockwise about a datum of (1, 0) inch, in a millimetre file.
    SetStepPlacement(1, 0, 90);
    // The datum is in inches even for a millimetre file. X 50.8 mm is 2 inches, 1 from the datum;
    // (1, 0) turned 90 clockwise is (0, -1), or 0, -1000 mil. The pad at (1, 1) from the datum
    // goes to (1, -1). The file's 30 is 330 counter-clockwise, less 90 gives 240.
    std::vector<std::string> rows =
        ComponentRows(converter, "UNITS=MM\nCMP 0 50.8 0 30 N R1 X\nTOP 0 50.8 25.4 0 N 0 0 1\n");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(
        rows[0],
        "\"R1\",\"X\",\"TopLayer\",\"FPN0\",\"0.000000\",\"-1000.000000\",\"240.000000\",\"-1024000.000000\",\"\","
        "\"0.000000\",\"-1000.000000\",\"1000.000000\",\"-1000.000000\"");
    // Mirrored: X about the datum, the rotation mirrored.
    SetStepPlacement(1, 0, 0, true);
    // X 3 lies 2 inches right of the datum and lands at -2000 mil; Y is unchanged. The rotation
    // 330 becomes 180 - 330 = -150, written as 210.
    rows = ComponentRows(converter, "CMP 0 3 1 30 N R1 X\n");
    // The placement is held outside the converter, so it is put back to neutral before the
    // assertions; a failing one leaves the test at once and would otherwise pass the mirror on to
    // later tests.
    SetStepPlacement(0, 0, 0);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(
        rows[0].starts_with("\"R1\",\"X\",\"TopLayer\",\"FPN0\",\"-2000.000000\",\"1000.000000\",\"210.000000\","))
        << rows[0];
}

// A component layer's side follows from its row against the signal rows. Here these are 2 and 3:
// ASSY_A in row 1 lies above them and is top, ASSY_B in row 4 lies below and is bottom. Neither
// name hints at a side, so the result can only come from the rows.
TEST(ComponentsToPickAndPlace, TheSideComesFromTheMatrixBeforeTheFileName) {
    // The layer table is shared by the whole process, so it is emptied before filling and again at
    // the end.
    ResetLayerTable();
    MatrixLayerTable& table = LayerTable();
    const struct {
        const char* name;
        const char* type;
        int row;
    } layers[] = {{"ASSY_A", "COMPONENT", 1}, {"TOP", "SIGNAL", 2}, {"BOT", "SIGNAL", 3}, {"ASSY_B", "COMPONENT", 4}};
    for (const auto& layer : layers) {
        MatrixLayerRecord& record = table.layers[table.count++];
        record = MatrixLayerRecord{};
        CopyToField(record.name, layer.name);
        CopyToField(record.type, layer.type);
        record.row = layer.row;
    }
    // Must follow the filling of the table, as the range is worked out from the rows entered
    // above.
    ComputeSignalRowRange();
    EXPECT_EQ(ComponentLayerSide("assy_a"), 1);
    EXPECT_EQ(ComponentLayerSide("ASSY_B"), 0);
    EXPECT_EQ(ComponentLayerSide("comp_+_bot"), 0);  // not in the matrix: its name
    EXPECT_EQ(ComponentLayerSide("comp_+_top"), 1);
    // Neither the matrix nor the name tells the side: -1, distinct from 0 for bottom.
    EXPECT_EQ(ComponentLayerSide("notes"), -1);

    // A step named "Top" does not make the bottom layer's components top ones.
    TestEnvironment env;
    WriteText(env.root() / "components", "CMP 0 1 1 0 Y R1 X\n");
    const fs::path list = env.root() / "Top_assy_b_Pick&Place.CSV";
    TODBpp converter;
    // The list's path begins with "Top", but the layer name passed last is looked up in the matrix
    // and decides for the bottom.
    ASSERT_TRUE(converter.LoadFile((env.root() / "components").c_str(), list.c_str(), kLoadComponents, "assy_b"));
    EXPECT_NE(ReadText(list).find("\"R1\",\"X\",\"BottomLayer\""), std::string::npos) << ReadText(list);
    ResetLayerTable();
}

// One converter takes part in all three loads. It carries the packages from the EDA data to both
// sides and the bottom side's rows to the list written for the top, whichever side is converted
// first.
TEST(ComponentsToPickAndPlace, BothSidesInOneListTopRowsFirst) {
    TestEnvironment env;
    const fs::path job = env.root() / "job";
    WriteText(job / "eda" / "data", kComponentEda);
    WriteText(job / "top", "CMP 0 1 1 0 N R1 R0603\n");
    WriteText(job / "bot", "CMP 1 2 2 0 Y Q1 SOT\nCMP 0 3 3 0 Y R2 R0603\n");
    const fs::path out = env.root() / "out";
    fs::create_directories(out);
    TODBpp converter;
    ASSERT_TRUE(converter.LoadFile((job / "eda" / "data").c_str(), nullptr, kLoadEdaData, nullptr));
    // The bottom layer comes first in the listing.
    const fs::path bottom = out / "pcb_comp_+_bot_Pick&Place.CSV", top = out / "pcb_comp_+_top_Pick&Place.CSV";
    ASSERT_TRUE(converter.LoadFile((job / "bot").c_str(), bottom.c_str(), kLoadComponents, "comp_+_bot"));
    ASSERT_TRUE(converter.LoadFile((job / "top").c_str(), top.c_str(), kLoadComponents, "comp_+_top"));
    // The bottom side keeps no list of its own once both sides are joined under the top list's
    // name.
    EXPECT_FALSE(fs::exists(bottom));
    std::vector<std::string> lines;
    const std::string list = ReadText(top);
    for (const std::string_view line : SplitOdbLines(list)) lines.emplace_back(line);
    // The units line, the header, one top row and two bottom rows. The bottom rows keep the order
    // of their file, Q1 before R2.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Units used: mil");
    EXPECT_TRUE(lines[1].starts_with("\"Designator\",\"Comment\",\"Layer\""));
    EXPECT_TRUE(lines[2].starts_with("\"R1\",\"R0603\",\"TopLayer\""));
    EXPECT_TRUE(lines[3].starts_with("\"Q1\",\"SOT\",\"BottomLayer\",\"SOT23\""));
    EXPECT_TRUE(lines[4].starts_with("\"R2\",\"R0603\",\"BottomLayer\""));
    // The EDA text is copied unchanged beside the list, with the same name and the extension .eda,
    // which is where the package reader finds it when the list is opened.
    EXPECT_EQ(ReadText(out / "pcb_comp_+_top_Pick&Place.eda"), kComponentEda);
}

}  // namespace
}  // namespace mivra::test

namespace mivra::test {
namespace {

// The fields of one CSV row, quotes taken off.
std::vector<std::string> CsvFields(const std::string& row) {
    // A quote only switches the state and is not kept, so a comma between quotes stays in its
    // field: "a,b",c gives two fields, a,b and c. A doubled quote inside a field would vanish.
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    for (char c : row) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // No comma follows the last field, so it is added here; an empty row therefore gives one empty
    // field.
    fields.push_back(field);
    return fields;
}

// The corpus job: one list with a row per CMP record of both sides, centres
// equal to the records' positions and footprints named by the PKG records
// of the job's EDA data, read here from the job's own files.
TEST(ComponentsCorpus, OneListWithEveryComponentOfBothSides) {
    const std::optional<fs::path> corpus = CorpusPath("odbpp/stage-test-ok");
    // The corpus is optional, so a machine without it reports the test as skipped, not failed.
    if (!corpus) GTEST_SKIP() << "the ODB++ corpus is not there";
    TestEnvironment env;
    const std::string jobRoot = FindJobRoot(corpus->string());
    ASSERT_FALSE(jobRoot.empty());
    const fs::path step = fs::path(jobRoot) / "steps" / "pcb", out = env.root() / "out";
    fs::create_directories(out);
    ResetLayerTable();
    StepConversionReport report;
    ASSERT_TRUE(ConvertStep("pcb", step.c_str(), out.c_str(), jobRoot.c_str(), &report));
    std::vector<fs::path> lists;
    for (const auto& entry : fs::directory_iterator(out))
        if (entry.path().extension() == ".CSV") lists.push_back(entry.path());
    // Both component layers have to end in a single list, though the step holds a components file
    // for each side.
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_TRUE(fs::exists(fs::path(lists[0]).replace_extension(".eda")));

    // Names in the order of the PKG records, so that a position in this vector is the package
    // number a CMP record uses.
    std::vector<std::string> packages;
    const std::string eda = ReadText(step / "eda" / "data");
    for (const std::string_view line : SplitOdbLines(eda)) {
        if (!line.starts_with("PKG ")) continue;
        const std::string_view rest = line.substr(4);
        packages.emplace_back(rest.substr(0, rest.find(' ')));
    }
    struct Expected {
        double x, y;
        std::string footprint, layer;
    };
    std::map<std::string, Expected> expected;
    for (const char* side : {"comp_+_top", "comp_+_bot"}) {
        const std::string text = ReadText(step / "layers" / side / "components");
        // Starts anew for each side, as each components file states its own units. Inches give
        // 1000 mil; after a "UNITS=MM" line the factor is 1000 / 25.4, about 39.37, for the
        // records that follow.
        double toMil = 1000;
        for (const std::string_view line : SplitOdbLines(text)) {
            if (line == "UNITS=MM") toMil = 1000 / 25.4;
            if (!line.starts_with("CMP ")) continue;
            std::istringstream fields{std::string(line.substr(4))};
            int package = 0;
            double x = 0, y = 0, rotation = 0;
            std::string mirror, name;
            fields >> package >> x >> y >> rotation >> mirror >> name;
            // Keyed by the designator. A name used twice would overwrite its first entry and show
            // up below as a wrong row count. The package number goes through at(), which throws
            // when the number is beyond the PKG records.
            expected[name] = {x * toMil, y * toMil, packages.at(static_cast<size_t>(package)),
                              std::string(side) == "comp_+_top" ? "TopLayer" : "BottomLayer"};
        }
    }
    // Guards against a hollow pass: if no CMP line were recognised, the comparisons below would
    // have next to nothing to compare.
    ASSERT_GT(expected.size(), 50u);
    const std::string list = ReadText(lists[0]);
    const OdbLines rows = SplitOdbLines(list);
    // Two more than the components, for the units line and the header, which the loop skips by
    // starting at 2.
    ASSERT_EQ(rows.size(), expected.size() + 2);
    bool bottomSeen = false;
    for (size_t i = 2; i < rows.size(); ++i) {
        const std::vector<std::string> fields = CsvFields(std::string(rows[i]));
        ASSERT_EQ(fields.size(), 13u) << rows[i];
        const auto found = expected.find(fields[0]);
        ASSERT_NE(found, expected.end()) << fields[0];
        EXPECT_EQ(fields[2], found->second.layer) << fields[0];
        EXPECT_EQ(fields[3], found->second.footprint) << fields[0];
        // The list writes six decimals, so rounding can shift a value by up to 0.0000005 mil; the
        // tolerance of 1e-6 allows for that.
        EXPECT_NEAR(std::stod(fields[4]), found->second.x, 1e-6) << fields[0];
        EXPECT_NEAR(std::stod(fields[5]), found->second.y, 1e-6) << fields[0];
        // The top side's rows first.
        if (fields[2] == "BottomLayer") bottomSeen = true;
        EXPECT_FALSE(bottomSeen && fields[2] == "TopLayer") << fields[0];
        // Taking the entry out makes a second row for the same designator fail the lookup above.
        // The iterator is invalid afterwards, so this has to be the last use of it.
        expected.erase(found);
    }
    // Whatever is left over here is a component that got no row.
    EXPECT_TRUE(expected.empty());
}

}  // namespace
}  // namespace mivra::test
