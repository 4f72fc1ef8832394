// The texts of a tool's job values, through the job's tool stores and the
// machine profile's operation defaults, in both display units and under a
// comma-decimal locale.
#include <gtest/gtest.h>

#include "app/core/ToolKey.h"
#include "app/machine/ToolValueTexts.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/CommaLocale.h"

namespace {

constexpr int32_t kSlot0 = kToolKeyInsulation;
// A key that finds no tool, so the formatters fall back on the value given, and its label is
// empty.
constexpr int32_t kUnknownKind = 0x30000;

class ToolValueTexts : public ::testing::Test {
protected:
    // The stores and writer globals outlive a test, so both are reset before slot 0 is filled.
    // Speed and peck stay 0 in the tool to bring out the defaults, while depth and feed are its
    // own.
    ToolValueTexts() {
        ResetToolStores();
        ResetWriterGlobals();
        WriterGlobals.Profile.SpindleRPM[0] = 30000;
        WriterGlobals.Output.MaxSpindleRpm = 60000;
        ToolRecord& tool = GetToolStores().job.slots.tool[0];
        tool = ToolRecord{};
        tool.Type = kToolTypeEndMill;
        tool.Diameter = 0.008;
        tool.PDZ = 0.00394;
        tool.FeedRate = 15;
    }
    // Resetting again keeps this tool and profile from reaching tests that run later in the same
    // process.
    ~ToolValueTexts() override {
        ResetToolStores();
        ResetWriterGlobals();
    }
};

TEST_F(ToolValueTexts, ShowTheToolsValuesAndDefaultsInBothUnitsWhateverTheLocale) {
    // Must be declared before the table, because the texts are formatted while the table is
    // initialized. Depth is held in inches and feed in inches per minute: 0.00394 * 25.4 gives
    // 0.100 mm, and 15 * 25.4 / 60 gives 6.350 mm/s. A peck of -100000 is the tool's own "none",
    // without parentheses, whereas 0 means unset and shows "(none)".
    mivra::test::CommaLocale comma;
    struct Case {
        const char* what;
        std::string shown, expected;
    } cases[] = {
        {"own depth, mm", FormatToolDepthText(0.00394, kSlot0, true), "0.100mm"},
        {"own depth, mil", FormatToolDepthText(0.00394, kSlot0, false), "3.9mil"},
        {"default speed", FormatToolSpeedText(0, kSlot0), "(30000)"},
        {"speed default text", FormatToolSpeedForKey(kSlot0), "(30000)"},
        {"own feed, ipm", FormatToolFeedText(15, kSlot0, false), "15.0"},
        {"own feed, mm/s", FormatToolFeedText(15, kSlot0, true), "6.350"},
        {"no pecking", FormatToolPeckText(-100000, kSlot0, false), "none"},
        {"peck neither own nor default", FormatToolPeckText(0, kSlot0, false), "(none)"},
        {"peck default text", FormatToolPeckForKey(kSlot0, true), "(none)"},
        {"no tool: the given depth", FormatToolDepthText(0.002, kUnknownKind, false), "2.0mil"},
        {"no tool: an unset speed", FormatToolSpeedText(0, kUnknownKind), "(0)"},
        {"no tool: the given peck", FormatToolPeckText(0.01, kUnknownKind, true), "0.254mm"},
        {"no tool: an unset peck", FormatToolPeckText(0, kUnknownKind, true), "(none)"},
        {"no tool: depth default", FormatToolDepthForKey(kUnknownKind, false), "(0.0)mil"},
        {"no tool: feed default", FormatToolFeedForKey(kUnknownKind, true), "(0.000)"},
        {"no tool: speed default", FormatToolSpeedForKey(kUnknownKind), "(0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.shown, c.expected) << c.what;
}

TEST_F(ToolValueTexts, AValueTheToolLacksShowsItsOperationDefaultInParentheses) {
    // The fixture gave the tool a feed of 15; clearing it leaves the record as unset as the 0
    // passed below.
    GetToolStores().job.slots.tool[0].FeedRate = 0;
    WriterGlobals.Profile.FeedRate[0] = 20;
    WriterGlobals.Profile.PlungeRate[0] = 6;
    EXPECT_EQ(FormatToolFeedText(0, kSlot0, false), "(20.0)");
    EXPECT_EQ(FormatToolFeedForKey(kSlot0, false), "(20.0)");
    // 6 inches per minute is 6 * 25.4 / 60 = 2.54 mm/s.
    EXPECT_EQ(FormatToolPlungeText(0, kSlot0, true), "(2.540)");
    // The default text ignores the tool's own value.
    GetToolStores().job.slots.tool[0].speed = 12000;
    EXPECT_EQ(FormatToolSpeedText(12000, kSlot0), "12000");
    EXPECT_EQ(FormatToolSpeedForKey(kSlot0), "(30000)");
}

// The flag after the value adds the parentheses, and the unit stays outside them. The last flag,
// where there is one, selects millimetres.
TEST(ToolValueFormatters, RoundHalfUpAtTheShownPrecision) {
    // 0.00005 inch is 0.05 mil, halfway between 0.0 and 0.1.
    EXPECT_EQ(FormatDepthMmMil(0.00005, false, false), "0.1mil");
    EXPECT_EQ(FormatDepthMmMil(0.002, true, false), "(2.0)mil");
    EXPECT_EQ(FormatRateValue(2.35, false, false), "2.4");
    // This is 0.001 inch, or 0.0254 mm, shown to three decimals.
    EXPECT_EQ(FormatPeckValue(0.0254 / 25.4, true, true), "(0.025)mm");
    EXPECT_EQ(FormatPeckValue(0.02, false, false), "20.0mil");
    EXPECT_EQ(FormatPeckValue(-1, true, false), "(none)");
    EXPECT_EQ(FormatSpeedValue(18000, true), "(18000)");
}

// Insulation, cut and stencil keys number their tools from 0, the other kinds from 1, so an offset
// of 2 reads T3 for rubout. A key of no known kind gives an empty label.
TEST(ToolKeyLabels, NameTheOperationAndTheNumberShown) {
    struct Case {
        int32_t key;
        const char* label;
    } cases[] = {
        {kToolKeyInsulation, "Insulate T0"},
        {kToolKeyInsulation + 7, "Insulate T7"},
        {kToolKeyCut, "Cut T0"},
        {kToolKeyStencil, "Stencil T0"},
        {kToolKeyRubout + 2, "Rubout T3"},
        {kToolKeyDrill, "Drill T1"},
        {kToolKeyMarkingDrill, "Marking Drill T1"},
        {kToolKeyDrillEp, "Drill EP T1"},
        {kToolKeyFinalCut, "Final Cut T1"},
        {0x30000, ""},
    };
    // The hex key appears only in a failure message.
    for (const Case& c : cases) EXPECT_EQ(ToolKeyLabel(c.key), c.label) << std::hex << c.key;
    // Beside the number a program calls, the row names that number.
    EXPECT_EQ(CalledToolLabel(kToolKeyInsulation, 1), "Insulate T1");
    EXPECT_EQ(CalledToolLabel(kToolKeyCut, 7), "Cut T7");
    // The key supplies just the operation here: its own number would be T3, but the called number
    // 12 replaces it.
    EXPECT_EQ(CalledToolLabel(kToolKeyRubout + 2, 12), "Rubout T12");
    EXPECT_EQ(CalledToolLabel(0x30000, 3), "");
}

}  // namespace
