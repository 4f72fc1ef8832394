/*
 * Checks the one-line tool summaries and the project tool count. Tool builds a record, Full and
 * Short run the two formatters into a fresh string, and the tests compare the results with literal
 * texts or with texts built from the current defaults. The count test swaps one service callback,
 * so its numbers come from the test itself.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/machine/ToolChangeSupport.h"
#include "app/writers/OperationProfile.h"

namespace {

// Zeroing the whole record first leaves unset values at 0 and keeps Comment terminated, since
// strncpy copies at most one byte less than the array.
ToolRecord Tool(int32_t type, double diameter, const char* comment = "") {
    ToolRecord tool;
    std::memset(&tool, 0, sizeof tool);
    tool.Type = type;
    tool.Diameter = diameter;
    std::strncpy(tool.Comment, comment, sizeof tool.Comment - 1);
    return tool;
}

std::string Full(const ToolRecord& tool, int form) {
    std::string text;
    FormatToolSummaryFull(&text, tool, form);
    return text;
}

std::string Short(const ToolRecord& tool, int form) {
    std::string text;
    FormatToolSummary(&text, tool, form);
    return text;
}

// The low part of the V tool's type carries the 30 that the summary prints as "V30".
constexpr int32_t kEndMill = 0x10000, kV30 = 0x80000 | 30;

TEST(ToolSummary, TextsOfBothSummaries) {
    ToolRecord mill = Tool(kEndMill, 0.031, "fine (0.8mm) mill");
    mill.Operation = 1 | 8;
    mill.speed = 24000;
    mill.FeedRate = 12.5;
    mill.PlungeRate = 4;
    ToolRecord vTool = Tool(kV30, 0.1);
    vTool.ToolTip = 0.004;
    ToolRecord badTip = Tool(kV30, 0.1);
    // A tip of 0.06 is more than half the 0.1 diameter, and the expected texts drop the tip part.
    badTip.ToolTip = 0.06;

    struct Case {
        const char* what;
        // A reference is enough even for the temporary in the first row: brace initialization
        // extends its life to that of the array.
        const ToolRecord& tool;
        int form;
        std::string full, dialog;
    } cases[] = {
        {"type 0", Tool(0, 0.5, "x"), 0, "undefined ", "undefined "},
        {"mill, all", mill, 0, "Stub End Mill 0.0310\"/0.787mm {Insulate,Cut} S24000 FR12.5 PR4.0 fine {0.8mm} mill ",
         "Stub End Mill 0.0310\"/0.787mm S24000 FR12.5 PR4.0 "},
        {"mill, form 1", mill, 1, "Stub End Mill 0.0310\"/0.787mm {Insulate,Cut} ", "Stub End Mill 0.0310\"/0.787mm "},
        {"mill, form 2", mill, 2, "S24000 FR12.5 PR4.0 fine {0.8mm} mill ", "S24000 FR12.5 PR4.0 "},
        {"V tool", vTool, 1, "V30 0.1000\"/2.540mm  Tip{0.0040\"/0.102mm} ", "V30  Tip{0.0040\"/0.102mm} "},
        {"V tool with a bad tip", badTip, 1, "V30 0.1000\"/2.540mm ", "V30 "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Full(c.tool, c.form), c.full) << c.what;
        EXPECT_EQ(Short(c.tool, c.form), c.dialog) << c.what;
    }
    // The record is never changed by the formatting.
    EXPECT_STREQ(mill.Comment, "fine (0.8mm) mill");
}

TEST(ToolSummary, DialogSummaryFillsInTheDefaults) {
    const ToolRecord mill = Tool(kEndMill, 0.031);
    char expected[128];
    // Built from the same default functions, so the test holds whatever the profile contains.
    std::snprintf(expected, sizeof expected, "S%.0f FR%.1f PR%.1f ", SpindleRpmOrDefault(0), FeedRateOrDefault(0),
                  PlungeRateOrDefault(0));
    EXPECT_EQ(Short(mill, 2), expected);
    EXPECT_EQ(Full(mill, 2), "");
    std::string text;
    // With no values and no comment, form 2 adds nothing to the full text, which the result
    // reports as false.
    EXPECT_FALSE(FormatToolSummaryFull(&text, mill, 2));
}

TEST(ToolSummary, ProjectToolsCountComesFromTheProject) {
    ToolTextServices services = DefaultToolTextServices();
    services.countProjectTools = [](int32_t* inHolders, int32_t* undefined) {
        *inHolders = 0;
        *undefined = 7;
    };
    std::u16string text;
    EXPECT_EQ(FormatProjectToolsCount(&text, services), &text);
    EXPECT_EQ(text, u"Project tools: 0 in ATC tool holders, 7 in undefined location");
}

}  // namespace
