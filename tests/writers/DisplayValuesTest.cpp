// Values in the display unit: list texts, typed values read back, table
// cells, lengths and DXF unit factors.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "app/writers/DisplayValues.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Checks the conversions between values kept in inches, in/min or rpm and the texts shown or typed
// in the display unit. The same rates, speeds and peck steps go through the list, show and read
// functions, which must agree on row names, snapping and special values. Defaults of an operation
// come from the global profile, so a test sets them there before it asks for a text. The DXF unit
// factors need no such state and are tested without the fixture.
constexpr bool kMetric = true, kInch = false;

// Resets the globals on both sides of a test, so a default set in one, such as FeedRate[0],
// reaches neither the next test here nor other tests in the same process. Profile() returns a
// reference, so writes through it are seen by the functions under test.
class DisplayValuesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetWriterGlobals(); }
    void TearDown() override { ResetWriterGlobals(); }
    MachineProfile& Profile() { return WriterGlobals.Profile; }
};

}  // namespace

TEST_F(DisplayValuesTest, RatesShowAndReadInTheDisplayUnit) {
    // Feed is held to 30 in/min and plunge to 35.
    const MachineLimits limits{30, 35, 0};
    // The 18 in/min row shows 7.6 mm/s, and 7.6 reads back as 17.95, snapped to the row.
    EXPECT_EQ(RateListTexts(RateKind::Feed, -1, false, kMetric)[1], "7.6");
    EXPECT_EQ(RateListTexts(RateKind::Feed, -1, false, kInch)[1], "18.0");
    struct Read {
        RateKind kind;
        const char* text;
        bool metric;
        int row;
        double value;
    };
    // A row of -1 means the text was read as a number and not matched by name. Names are the inch
    // texts, which is why "15.0" finds row 2 in metric too, while "7.6" is converted: 7.6 x 60 /
    // 25.4 = 17.95.
    const Read reads[] = {
        {RateKind::Feed, "7.6", kMetric, -1, 18.0},
        {RateKind::Feed, "default", kInch, 0, 0},
        {RateKind::Feed, "0.03", kInch, -1, 0},    // snapped to the "default" row
        {RateKind::Feed, "15.0", kInch, 2, 15},    // a row's name
        {RateKind::Feed, "15.0", kMetric, 2, 15},  // names count in either unit
        {RateKind::Feed, "45", kInch, -1, 30},     // held to the machine's maximum
        {RateKind::Feed, "-4", kInch, -1, 0},      // negative is 0
        {RateKind::Feed, "(12.0)", kInch, -1, 0},  // the operation's default entry
        {RateKind::Plunge, "40.0", kInch, 1, 40},  // a row above the maximum is taken as named
        {RateKind::Plunge, "38", kInch, -1, 35},
        {RateKind::Plunge, "12.7", kMetric, -1, 30},  // 30.0 in/min, snapped
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.text);
        // No row expects -1, so an output left unwritten fails.
        double value = -1;
        EXPECT_EQ(ReadRate(r.kind, r.text, r.metric, limits, &value), r.row);
        EXPECT_NEAR(value, r.value, 1e-12);
    }

    const ShownValue eleven = ShowRate(RateKind::Feed, -1, 11, kInch);
    EXPECT_EQ(eleven.row, -1);
    EXPECT_EQ(eleven.text, "11.0");
    EXPECT_EQ(ShowRate(RateKind::Feed, -1, 18, kMetric).text, "7.6");
    EXPECT_EQ(ShowRate(RateKind::Plunge, -1, 0, kInch).text, "default");

    // The operation's own default stands in for the word.
    Profile().FeedRate[0] = 12;
    // Row 0 shows the operation's rate in brackets, in metric 12 x 25.4 / 60 = 5.08, shown as 5.1.
    // With operation -1 there is no default to look up and the word stays.
    EXPECT_EQ(RateRowText(RateKind::Feed, 0, 0, kInch), "(12.0)");
    EXPECT_EQ(RateRowText(RateKind::Feed, 0, 0, kMetric), "(5.1)");
    EXPECT_EQ(RateRowText(RateKind::Feed, 0, -1, kInch), "default");
    EXPECT_EQ(RateListTexts(RateKind::Feed, 0, true, kInch).size(), 7u);  // appending leaves "default" out
    EXPECT_EQ(FormatFeedRate(0x20000, 0, 12.5, kInch), " - ");
    EXPECT_EQ(FormatFeedRate(0x10000, 0, 0, kInch), "(12.0)");
    EXPECT_EQ(FormatFeedRate(0x20000, 0, 13, kInch), "13.0");
}

TEST_F(DisplayValuesTest, MachineMaximumOfZeroLimitsNothing) {
    const MachineLimits none{0, 0, 0};
    double value = 0;
    ReadRate(RateKind::Feed, "45", kInch, none, &value);
    EXPECT_EQ(value, 45);
    EXPECT_EQ(ReadSpindleSpeed("21000", 0, &value), -1);
    EXPECT_EQ(value, 21000);
    EXPECT_EQ(SpindleSpeedText(21000, 0), "21000");
    ReadSpindleSpeed("24000", 20000, &value);
    EXPECT_EQ(value, 20000);
    EXPECT_EQ(SpindleSpeedText(25000, 20000), "20000");
    // The leading blank belongs to the row's name. Row 16 is no position in the 16 texts of the
    // full list, which end at 15, so the two numberings must not be mixed.
    EXPECT_EQ(ReadSpindleSpeed(" 5000", 20000, &value), 16);
    EXPECT_EQ(SpindleListTexts(0).size(), 16u);
    // Rows faster than the machine are left out, and the rest run from the fastest down.
    const auto reached = SpindleListTexts(20000);
    ASSERT_EQ(reached.size(), 4u);
    EXPECT_EQ(reached.front(), "20000");
    EXPECT_EQ(reached.back(), " 5000");
    EXPECT_EQ(SpindleListTexts(19999).front(), "20000");  // the maximum + 1 rpm
}

TEST_F(DisplayValuesTest, PeckStepsAndTheirSentinels) {
    struct Read {
        const char* text;
        bool metric;
        int row;
        double inches;
    };
    // Typed numbers are mils in inch mode, so "12" is 0.012, and millimetres in metric. A typed -1
    // gives -100000, not the -100.0 of the "none" row, so comparing with -100.0 alone would miss
    // it.
    const Read reads[] = {
        {"none", kInch, 0, -100.0},   {"default", kInch, 1, 0},
        {"20.0 mil", kInch, 5, 0.02}, {"-1", kInch, -1, -100000},
        {"0", kInch, -1, 0},          {"-0.01", kInch, -1, 0},
        {"12", kInch, -1, 0.012},     {"0.5", kMetric, -1, 0.5 * 0.03937007874015748},
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.text);
        double inches = 1;
        EXPECT_EQ(ReadPeckStep(r.text, r.metric, &inches), r.row);
        EXPECT_NEAR(inches, r.inches, 1e-12);
    }
    EXPECT_EQ(ShowPeckStep(-1, -100.0, kInch).row, 0);
    EXPECT_EQ(ShowPeckStep(-1, -100.0, kInch).text, "none");
    EXPECT_EQ(ShowPeckStep(-1, 0, kInch).text, "default");
    EXPECT_EQ(ShowPeckStep(-1, 0.0123, kInch).text, "12.3 mil");
    EXPECT_EQ(ShowPeckStep(-1, 0.0123, kMetric).text, "0.312 mm");
    // PeckRoute decides whether operation 0 has a default step at all; only with 1 is PeckStep[0]
    // shown, 0.004 inch being 4.0 mil or 0.1016 mm.
    Profile().PeckRoute = 0;
    EXPECT_EQ(PeckDefaultText(0, kInch), "(none)");
    Profile().PeckRoute = 1;
    Profile().PeckStep[0] = 0.004;
    EXPECT_EQ(PeckDefaultText(0, kInch), "(4.0) mil");
    EXPECT_EQ(PeckDefaultText(0, kMetric), "(0.102) mm");
    const auto list = PeckListTexts(0, false, kMetric);
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[0], "none");
    EXPECT_EQ(list[2], "1.016 mm");
    EXPECT_EQ(PeckListTexts(0, true, kInch).size(), 12u);
}

TEST_F(DisplayValuesTest, LengthsTipsAndStencilChoices) {
    EXPECT_EQ(FormatSnappedLength(39.4, kInch), "39.37 mil");  // the 0.03937 row
    EXPECT_EQ(FormatSnappedLength(12.34, kInch), "12.34 mil");
    EXPECT_EQ(FormatSnappedLength(3.9, kInch), " 3.90 mil");
    std::string unit;
    // Snapping comes before the conversion: 39.37 mil is 1.000 mm, while 39.4 would show 1.001.
    // When a unit string is passed, the text comes without its unit.
    EXPECT_EQ(FormatSnappedLength(39.4, kMetric, &unit), "1.000");
    EXPECT_EQ(unit, "mm");
    EXPECT_EQ(FormatLabeledLength("Tip", 2, kMetric), "Tip: 0.051 mm");
    // The tip is given in inches here, while the length functions above take mils.
    EXPECT_EQ(FormatToolTip(0x10000, 0.002, kInch), "-");
    EXPECT_EQ(FormatToolTip(0x80000 | 90, 0.002, kInch), "2.0");
    const auto tips = ToolTipListTexts(kInch);
    // Entries rise by 0.1 mil from 0, so entry 120 is 12.0 mil and entry 10 is 1.0 mil, or 0.025
    // mm.
    ASSERT_EQ(tips.size(), 121u);
    EXPECT_EQ(tips[120], "12.0");
    EXPECT_EQ(ToolTipListTexts(kMetric)[10], "0.025");
    // A typed tip is converted without snapping: 0.051 mm stays 0.002008 inch and does not return
    // to 0.002.
    EXPECT_NEAR(ReadToolTip("0.051", kMetric), 0.051 * 0.03937007874015748, 1e-15);
    EXPECT_EQ(StencilChoiceTexts(StencilChoice::ToolOffset, kInch).size(), 8u);
    EXPECT_EQ(StencilChoiceTexts(StencilChoice::ToolTip, kInch).size(), 15u);
    EXPECT_EQ(StencilChoiceTexts(StencilChoice::Thickness, kMetric), (std::vector<std::string>{"0.102", "0.152"}));
    // The result stays in the display unit: 0.03937 inch is 0.999998 mm, which rounds to 1.0 in
    // steps of 1/1000.
    EXPECT_EQ(RoundInDisplayUnits(0.03937, 1000, kMetric), 1.0);
    EXPECT_EQ(RoundInDisplayUnits(0.12345, 1000, kInch), 0.123);
    EXPECT_EQ(DepthFromDisplayUnits(4, kInch), 0.004);
    // The limit lies a little below zero, so a tiny negative remainder is not taken for "none".
    EXPECT_TRUE(IsNoneValue(-0.00001));
    EXPECT_FALSE(IsNoneValue(-0.000009));
    EXPECT_TRUE(IsPositiveLength(0.0001));
    EXPECT_FALSE(IsValidToolTip(0.0501));
}

// The factors against the unit definitions of the published $INSUNITS table
// (inch 0.0254 m, international foot 0.3048 m, US survey foot 1200/3937 m,
// mile 5280 ft, yard 3 ft, astronomical unit 149,597,870,700 m, light year
// 9,460,730,472,580,800 m, parsec 648,000 / pi AU).  Code 2, "feet", is read
// as the US survey foot, as drawings of this program have always been read.
TEST(InchesPerDxfUnit, EqualsThePublishedUnitTable) {
    const double inch = 0.0254;
    const double surveyFoot = 1200.0 / 3937;
    const double au = 149597870700.0;
    // The entry for a code is at code - 1, so the order must follow the codes 1 to 21. The survey
    // foot stands twice, for codes 2 and 21.
    const double metres[] = {inch,
                             surveyFoot,
                             5280 * 0.3048,
                             1e-3,
                             1e-2,
                             1,
                             1e3,
                             1e-6 * inch,
                             1e-3 * inch,
                             0.9144,
                             1e-10,
                             1e-9,
                             1e-6,
                             1e-1,
                             1e1,
                             1e2,
                             1e9,
                             au,
                             9460730472580800.0,
                             au * 648000 / std::numbers::pi,
                             surveyFoot};
    // Code 0 and codes outside the table give 1, which leaves the drawing's numbers as inches.
    EXPECT_EQ(InchesPerDxfUnit(0), 1);
    for (int code = 1; code <= 21; ++code) {
        const double expected = metres[code - 1] / inch;
        // The tolerance is relative because the factors run from about 4e-9 for code 11 to 1e18
        // for code 20; no fixed one would suit both.
        EXPECT_NEAR(InchesPerDxfUnit(code), expected, expected * 2e-9) << "code " << code;
    }
    // Compared exactly, to the last digit; an international foot would give 12.
    EXPECT_EQ(InchesPerDxfUnit(2), 12.000024015748032);
    EXPECT_EQ(InchesPerDxfUnit(4), 0.03937007874015748);
    EXPECT_EQ(InchesPerDxfUnit(22), 1);
    EXPECT_EQ(InchesPerDxfUnit(-1), 1);
    EXPECT_EQ(DxfUnitScale(4, 2), 2 * 0.03937007874015748);
}
