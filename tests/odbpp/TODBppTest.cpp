// The converter object: token readers, property records, the feature
// pre-scan, the pick-and-place side and LoadFile around the conversions.

#include <gtest/gtest.h>

#include <string>

#include "app/core/Tarray.h"
#include "app/odbpp/TODBpp.h"
#include "tests/odbpp/OdbTestFiles.h"
#include "tests/support/TestEnvironment.h"

namespace mivra::test {
namespace {

// Exercises the converter by feeding it text and then reading its open fields, so positions,
// diagnostics and remembered paths are checked along with return values. The first tests set one
// line and take it apart from linePos onwards, and the pre-scan test passes a whole features text
// at once. The LoadFile tests swap the conversions for WriteMode, which leaves the work around
// them to be tested: splitting lines, writing the output and carrying state from one load to the
// next. That swap lives outside the converter, so it has to be undone before the last test, which
// needs the built-in conversions.
std::string Token(const TODBpp& converter) {
    return converter.token;
}

// Two readers with different stops: a field ends at a blank or a semicolon, a token at blanks
// alone. Both share linePos, so the order of the calls below matters.
TEST(TODBpp, TokenReaders) {
    TODBpp converter;
    converter.SetLine("P -1.5 2 3;0=1,2 ;attr");
    ASSERT_TRUE(converter.NextToken());
    EXPECT_EQ(Token(converter), "P");
    double x = 0;
    ASSERT_TRUE(converter.NextDouble(x));
    EXPECT_EQ(x, -1.5);
    int n = 0;
    ASSERT_TRUE(converter.NextInt(n));
    EXPECT_EQ(n, 2);
    // The 3 is followed directly by ";", which ends the number and stays unread: linePos is now
    // 10, the index of that semicolon.
    ASSERT_TRUE(converter.NextInt(n));
    EXPECT_EQ(n, 3);
    // An attribute list begins with ";": no field, nothing consumed.
    const int before = converter.linePos;
    EXPECT_FALSE(converter.NextField());
    EXPECT_EQ(Token(converter), "");
    EXPECT_EQ(converter.linePos, before);
    EXPECT_EQ(converter.line[converter.linePos], ';');
    // A failed number read also sets the result to 0, so a caller cannot go on with the earlier 3.
    EXPECT_FALSE(converter.NextInt(n));
    EXPECT_EQ(n, 0);
    // A token reads through the semicolon.
    ASSERT_TRUE(converter.NextToken());
    EXPECT_EQ(Token(converter), ";0=1,2");

    // A refused field gives back the leading blanks too, so linePos is 0 and not 2. NextToken
    // differs: in the next case it fails and still consumes the blanks.
    converter.SetLine("  ;x");
    EXPECT_FALSE(converter.NextField());
    EXPECT_EQ(converter.linePos, 0);
    converter.SetLine("a   \t ");
    ASSERT_TRUE(converter.NextToken());
    EXPECT_FALSE(converter.NextToken());
    EXPECT_EQ(Token(converter), "");
    EXPECT_EQ(converter.linePos, converter.lineLength);  // the blanks were consumed
    EXPECT_FALSE(converter.NextDouble(x));
    EXPECT_EQ(x, 0);

    // An overlong line is cut to kOdbLineMaxLength, and the token buffer must have room for a line
    // of that full length without a blank.
    converter.SetLine(std::string(5000, 'x'));
    EXPECT_EQ(converter.lineLength, kOdbLineMaxLength);
    ASSERT_TRUE(converter.NextToken());
    EXPECT_EQ(Token(converter).size(), static_cast<size_t>(kOdbLineMaxLength));
}

// NextQuoted takes a quoted or a plain value. The rest column is the text left at linePos, which
// shows where the following read would begin.
TEST(TODBpp, QuotedValues) {
    struct Case {
        const char* line;
        bool read;
        const char* value;
        const char* rest;
    };
    // Either quote character works, and a missing closing quote lets the value run to the end of
    // the line. A plain value stops at ";". A doubled quote is no escape: 'it''s' ends after "it"
    // and leaves 's' unread. When no value is found the leading blanks are still consumed, unlike
    // with NextField.
    const Case cases[] = {
        {" 'two words' next", true, "two words", " next"},
        {"\"open to the end", true, "open to the end", ""},
        {"plain;attr", true, "plain", ";attr"},
        {"  ;attr", false, "", ";attr"},
        {"   ", false, "", ""},
        {"'it''s'", true, "it", "'s'"},
    };
    for (const Case& c : cases) {
        TODBpp converter;
        converter.SetLine(c.line);
        // Filled beforehand so that the failing cases prove the value is emptied, not merely left
        // alone.
        char value[16] = "junk";
        EXPECT_EQ(converter.NextQuoted(value, sizeof value), c.read) << c.line;
        EXPECT_STREQ(value, c.value) << c.line;
        EXPECT_STREQ(converter.line + converter.linePos, c.rest) << c.line;
    }
    TODBpp converter;
    converter.SetLine("'a much longer value than fits'");
    // Room for seven characters and the terminator. Cutting the value to "a much " still counts as
    // a successful read.
    char small[8];
    EXPECT_TRUE(converter.NextQuoted(small, sizeof small));
    EXPECT_STREQ(small, "a much ");
    EXPECT_FALSE(converter.NextQuoted(small, 1));
    EXPECT_FALSE(converter.NextQuoted(nullptr, 8));
}

// The record keyword and the property name match without regard to case, but as whole words:
// VALUES does not answer for VALUE, nor does PRPVALUE. An unquoted value ends before ";", and
// trailing blanks and line ends are dropped. A property without a value is found, with an empty
// result.
TEST(TODBpp, PropertyRecords) {
    struct Case {
        const char* line;
        const char* name;
        bool read;
        const char* value;
    };
    const Case cases[] = {
        {"PRP Value '10k 1%'", "value", true, "10k 1%"},
        {"  prp\tPART_NUMBER  RC0603 \t;1", "Part_Number", true, "RC0603"},
        {"PRP VALUE \"unterminated ", "VALUE", true, "unterminated"},
        {"PRP VALUE 10k\r\n", "VALUE", true, "10k"},
        {"PRP VALUES 10k", "VALUE", false, ""},
        {"PRPVALUE 10k", "VALUE", false, ""},
        {"CMP 0 1 2", "VALUE", false, ""},
        {"PRP VALUE", "VALUE", true, ""},
    };
    for (const Case& c : cases) {
        char value[32] = "junk";
        EXPECT_EQ(ReadPropertyValue(c.line, c.name, value, sizeof value), c.read) << c.line;
        // After a refusal the content of the buffer is not part of what is checked.
        if (c.read) {
            EXPECT_STREQ(value, c.value) << c.line;
        }
    }
    // Three characters and the terminator fit, so 123456 is cut to 123 and still reported as read.
    // A buffer of one byte is refused although the record matches.
    char value[4];
    EXPECT_TRUE(ReadPropertyValue("PRP A 123456", "A", value, sizeof value));
    EXPECT_STREQ(value, "123");
    EXPECT_FALSE(ReadPropertyValue("PRP A 1", "A", value, 1));
    EXPECT_FALSE(ReadPropertyValue(nullptr, "A", value, sizeof value));
}

TEST(TODBpp, FeaturePrescanIndexesRecordsAndCountsSurfaceContours) {
    TODBpp converter;
    const std::string text =
        "UNITS=MM\n$0 r10\n@0 attr\nP 0 0 0 P 0 0\nL 0 0 1 1 0 P 0\nA 0 0 1 1 0 0 0 P 0 Y\n"
        "S P 0\nOB 0 0 I\nOS 1 0\nOE\nOB 0 0 H\nOE\nOB 1 1\nOB 2 2 X\nSE\nT 0 0 std 0 N 1 1 1 'x' 0\n"
        "B 0 0 UPC39 std 0 N 1 1 N Y T 'x'\nS P 0\nOB 0 0 I\n";
    converter.ScanFeatures(SplitOdbLines(text));
    EXPECT_FALSE(converter.unitsInch);
    // One millimetre in inches, 1 / 25.4, compared exactly.
    EXPECT_EQ(converter.toInch, 0.03937007874015748);
    struct Expected {
        int32_t kind, first, last, holes, islands;
    };
    const Expected expected[] = {{kFeaturePad, 3, 3, 0, 0},    {kFeatureLine, 4, 4, 0, 0},
                                 {kFeatureArc, 5, 5, 0, 0},    {kFeatureSurface, 6, 14, 1, 1},
                                 {kFeatureText, 15, 15, 0, 0}, {kFeatureBarcode, 16, 16, 0, 0}};
    // The last surface has no SE before the text ends, so it gets a diagnostic and no record.
    ASSERT_EQ(converter.featureIndex->Count(), 6);
    for (int i = 0; i < 6; ++i) {
        FeatureIndexRecord record;
        // The index numbers its records from 1.
        ASSERT_EQ(converter.featureIndex->Get(&record, static_cast<uint64_t>(i) + 1), 1);
        EXPECT_EQ(record.kind, expected[i].kind) << i;
        EXPECT_EQ(record.firstLine, expected[i].first) << i;
        EXPECT_EQ(record.lastLine, expected[i].last) << i;
        EXPECT_EQ(record.holeCount, expected[i].holes) << i;
        EXPECT_EQ(record.islandCount, expected[i].islands) << i;
        EXPECT_EQ(record.handled, 0);
    }
    EXPECT_STREQ(converter.diagnostics,
                 "unterminated ODB++ surface starting at input line 18\r\n"
                 "ODB++ surface scan found 2 malformed OB contour records\r\n");
}

// The side is read from the file name without its folder and regardless of case. A name that does
// not settle it gives top, together with a diagnostic.
TEST(TODBpp, PickAndPlaceSideFromTheOutputName) {
    struct Case {
        const char* path;
        bool top;
        bool diagnosed;
    };
    const Case cases[] = {
        {"/out/pcb_comp_+_top_Pick&Place.CSV", true, false},
        {"/out/pcb_comp_+_BOT_Pick&Place.CSV", false, false},
        {"/top/pcb_comp_+_bot_Pick&Place.CSV", false, false},  // the folder does not count
        {"/out/pcb_placement.CSV", true, true},
        {"/out/Top_comp_+_bot.CSV", true, true},
    };
    for (const Case& c : cases) {
        // A new converter for each case keeps a diagnostic of one from being counted for the next.
        TODBpp converter;
        EXPECT_EQ(converter.PnpSideFromName(c.path), c.top) << c.path;
        EXPECT_EQ(converter.diagLength > 0, c.diagnosed) << c.path;
    }
    TODBpp converter;
    converter.PnpSideFromName("/out/placement.CSV");
    EXPECT_STREQ(converter.diagnostics,
                 "cannot determine PnP side from output filename 'placement'; defaulting to Top\r\n");
}

// Conversions standing in for the single modes: each writes its mode and
// layer, except that a layer named "empty" converts to nothing.
bool WriteMode(TODBpp& converter, const OdbLines& lines, const char* layer) {
    // Success without text is the case in which LoadFile must return true and create no file.
    if (std::string(layer ? layer : "") == "empty") return true;
    // The line count goes into the output so that a test can see how LoadFile split the input.
    converter.OutPrintf("mode %d layer %s lines %zu\n", converter.loadMode, layer ? layer : "-", lines.size());
    return true;
}

class LoadFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int mode = kLoadFeatures; mode <= kLoadEdaData; ++mode) SetOdbModeConversionForTesting(mode, WriteMode);
    }
    void TearDown() override {
        // Passing null removes the replacement. Left in place, WriteMode would succeed in the
        // TODBppModes test below, which expects failures.
        for (int mode = kLoadFeatures; mode <= kLoadEdaData; ++mode) SetOdbModeConversionForTesting(mode, nullptr);
    }
    TestEnvironment env_;
};

TEST_F(LoadFileTest, WritesTheOutputOnlyForAConversionWithText) {
    const fs::path input = env_.root() / "features";
    WriteText(input, "a\r\nb\rc\n");
    const fs::path output = env_.root() / "out.GTL";
    TODBpp converter;
    ASSERT_TRUE(converter.LoadFile(input.c_str(), output.c_str(), kLoadFeatures, "top_layer"));
    EXPECT_EQ(ReadText(output), "mode 1 layer top_layer lines 3\n");
    // The text buffer is empty again after the write, so a later load on this converter does not
    // repeat it.
    EXPECT_EQ(converter.outLength, 0);
    EXPECT_FALSE(converter.isOutlineLayer);
    const fs::path empty = env_.root() / "empty.GTL";
    EXPECT_TRUE(converter.LoadFile(input.c_str(), empty.c_str(), kLoadFeatures, "empty"));
    EXPECT_FALSE(fs::exists(empty));
    // Without an output path the load still runs and succeeds. The layer name alone sets
    // isOutlineLayer here, since the input is the same as before.
    EXPECT_TRUE(converter.LoadFile(input.c_str(), nullptr, kLoadFeatures, "ODB++ Profile"));
    EXPECT_TRUE(converter.isOutlineLayer);
    EXPECT_TRUE(converter.LoadFile(input.c_str(), nullptr, kLoadFeatures, "Edge.Cuts"));
    EXPECT_TRUE(converter.isOutlineLayer);
    // A mode outside the known ones fails before it can pass for a conversion.
    EXPECT_FALSE(converter.LoadFile(input.c_str(), output.c_str(), 7, "top_layer"));

    EXPECT_FALSE(converter.LoadFile((env_.root() / "missing").c_str(), output.c_str(), kLoadFeatures, "x"));
    EXPECT_NE(std::string(converter.diagnostics).find("cannot load ODB++ input file '"), std::string::npos);
    // A write that fails fails the load.
    EXPECT_FALSE(converter.LoadFile(input.c_str(), (env_.root() / "no" / "out").c_str(), kLoadFeatures, "x"));
}

TEST_F(LoadFileTest, ComponentListsCarryTheEdaDataAndMergeBothSides) {
    const fs::path data = env_.root() / "eda" / "data";
    WriteText(data, "PKG 1\n");
    const fs::path components = env_.root() / "components";
    WriteText(components, "CMP 0\n");
    const fs::path out = env_.root() / "out";
    fs::create_directories(out);
    // One converter serves the three loads because edaDataPath and pnpOutputPath are kept in it
    // between calls.
    TODBpp converter;
    // The EDA data has to be loaded before the component lists: this call stores the path from
    // which their .eda files are made.
    ASSERT_TRUE(converter.LoadFile(data.c_str(), nullptr, kLoadEdaData, nullptr));
    EXPECT_EQ(converter.edaDataPath, data.string());

    const fs::path bottom = out / "pcb_comp_+_bot_Pick&Place.CSV";
    ASSERT_TRUE(converter.LoadFile(components.c_str(), bottom.c_str(), kLoadComponents, "comp_+_bot"));
    EXPECT_EQ(converter.pnpSide, 0);
    EXPECT_EQ(converter.pnpOutputPath[0], bottom.string());
    // The .eda file sits beside the list under the same stem and holds the EDA input itself, not
    // converted text.
    EXPECT_EQ(ReadText(out / "pcb_comp_+_bot_Pick&Place.eda"), "PKG 1\n");
    // The second side's list holds both: the first side's files go.
    const fs::path top = out / "pcb_comp_+_top_Pick&Place.CSV";
    ASSERT_TRUE(converter.LoadFile(components.c_str(), top.c_str(), kLoadComponents, "comp_+_top"));
    EXPECT_EQ(converter.pnpSide, 1);
    EXPECT_TRUE(fs::exists(top));
    EXPECT_TRUE(fs::exists(out / "pcb_comp_+_top_Pick&Place.eda"));
    EXPECT_FALSE(fs::exists(bottom));
    EXPECT_FALSE(fs::exists(out / "pcb_comp_+_bot_Pick&Place.eda"));
    // Just the top list and its .eda file remain, so no temporary file is left behind either.
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 2);
}

// Runs the built-in conversions on a line record that is neither a component nor a package. A
// failed EDA load must not leave its path behind, or later component lists would pick it up.
TEST(TODBppModes, FilesWithoutComponentOrPackageRecordsConvertNothing) {
    TestEnvironment env;
    const fs::path input = env.root() / "features";
    WriteText(input, "L 0 0 1 1 0 P 0\n");
    TODBpp converter;
    for (int mode = kLoadComponents; mode <= kLoadEdaData; ++mode) {
        const fs::path output = env.root() / ("out" + std::to_string(mode));
        EXPECT_FALSE(converter.LoadFile(input.c_str(), output.c_str(), mode, "top_layer")) << mode;
        EXPECT_FALSE(fs::exists(output)) << mode;
    }
    EXPECT_TRUE(converter.edaDataPath.empty());
}

}  // namespace
}  // namespace mivra::test
