/*
 * Checks how a job's tool settings are normalised and how its tools are put into captions and
 * longer hints. The cases share a small builder that makes a tool record from a type, a diameter
 * and a depth. The expected strings are spelled out in full or by their opening part, so a change
 * in unit, number of decimals or order of tools shows up at once.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/core/ToolKey.h"
#include "app/writers/JobToolSummaries.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Whatever is not passed in stays zero, so speeds, feeds and the comment are empty unless a test
// fills them.
ToolRecord Tool(int32_t type, double diameter, double z = 0) {
    ToolRecord tool{};
    tool.Type = type;
    tool.Diameter = diameter;
    tool.Z = z;
    return tool;
}

TEST(InitToolSlotTable, NormalisesTypesDiametersAndTheDefaultRouter) {
    JobToolSettings job = InitialJobToolSettings();
    job.slots.tool[5].Type = 0;
    job.tools.cutTool.Type = 0;
    job.tools.singleTool.Type = 0;
    // A drill is offered as the default router on purpose: its type does not fit, so the call has
    // to clear it.
    ToolRecord router = Tool(kToolTypeDrill, 0.04);
    EXPECT_TRUE(InitToolSlotTable(job, router, 10));
    EXPECT_EQ(job.slots.tool[5].Type, kToolTypeV + 90) << "a slot whose type was never set is a V90";
    EXPECT_EQ(job.tools.cutTool.Type, kToolTypeRouter);
    EXPECT_EQ(job.tools.cutTool.Diameter, 0.0394) << "the cut tool keeps its own size";
    EXPECT_EQ(job.tools.singleTool.Type, kToolTypeV + 90);
    EXPECT_DOUBLE_EQ(job.tools.singleTool.Diameter, 0.01) << "the stencil computation's diameter";
    EXPECT_EQ(router.Type, 0) << "a default router that is no router is cleared";
    ToolRecord kept = Tool(kToolTypeRouter, 0.03);
    // The job was normalised by the first call and this router is valid, so a second pass finds
    // nothing to do and returns false. The result therefore tells whether anything was changed.
    EXPECT_FALSE(InitToolSlotTable(job, kept, 10)) << "nothing left to change";
    EXPECT_EQ(kept.Diameter, 0.03);
}

TEST(FormatDrillToolsText, EachToolTypeInMillimetresAndMils) {
    struct Case {
        SizedTool tool;
        const char* mm;
        const char* mil;
    };
    // The hole size comes first and the tool follows only where it says more: r for a router's
    // diameter, d for a drill of another size than the hole, F and Z for a V tool and its depth. A
    // drill of 0.035 in for a 0.04 in hole gives 1.016(d0.889) in millimetres and 40.0(d35.0) in
    // mils.
    const Case cases[] = {
        {{0.04, Tool(kToolTypeRouter, 0.03)}, "1.016(r0.762)", "40.0(r30.0)"},
        {{0.04, Tool(kToolTypeDrill, 0.04)}, "1.016", "40.0"},
        {{0.04, Tool(kToolTypeV + 90, 0.04, 0.01)}, "F1.016(Z0.254)", "F40.0(Z10.0)"},
        {{0.04, Tool(kToolTypeDrill, 0.035)}, "1.016(d0.889)", "40.0(d35.0)"},
        {{0.04, Tool(0, 0)}, "1.016", "40.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDrillToolsText({c.tool}, true), std::string("drill tools: ") + c.mm);
        EXPECT_EQ(FormatDrillToolsText({c.tool}, false), std::string("drill tools: ") + c.mil);
    }
    // Two hole sizes routed by the same router: two entries, each its size.
    EXPECT_EQ(FormatDrillToolsText({{0.1, Tool(kToolTypeRouter, 0.03)}, {0.12, Tool(kToolTypeRouter, 0.03)}}, false),
              "drill tools: 100.0(r30.0), 120.0(r30.0)");
    EXPECT_EQ(FormatDrillToolsText({}, true), "drill tools: none");
    // The last two arguments replace the caption and the word for an empty list.
    EXPECT_EQ(FormatDrillToolsText({}, true, "Bohrer", "keine"), "Bohrer: keine");
}

TEST(FormatRuboutToolsText, LastToolFirstAndNone) {
    EXPECT_EQ(FormatRuboutToolsText({0.008, 0.016, 0.0315}, false), "rubout tools: 31.5, 16.0, 8.0");
    EXPECT_EQ(FormatRuboutToolsText({0.01}, true), "rubout tools: 0.254");
    EXPECT_EQ(FormatRuboutToolsText({}, false), "rubout tools: none");
    // A long list stops once the caption passes its limit.
    const std::string many = FormatRuboutToolsText(std::vector<double>(2000, 0.001), false);
    // All 2000 entries of "1.0" with their separators would need about 10000 bytes. The limit is
    // tested after an entry is added, so the text may run a few bytes past 4080.
    EXPECT_LE(many.size(), 4080u + 8);
}

TEST(ToolHints, InsulationLinePerEnabledSlotWithItsDepthTag) {
    ResetWriterGlobals();
    ResetMachineProfile();
    JobToolSlots slots = InitialJobToolSettings().slots;
    for (int t = 0; t < 8; ++t) slots.enabled[t] = t < 2;
    slots.tool[0] = Tool(kToolTypeEndMill, 0.008);
    slots.tool[0].speed = 20000;
    slots.tool[0].FeedRate = 12;
    slots.tool[0].PlungeRate = 6;
    slots.tool[0].PDZ = 0.003;
    std::strcpy(slots.tool[0].Comment, "fine (new)");
    const std::string hint = FormatInsulationToolsHint(slots);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix
    // and leaves the rest of the line open.
    EXPECT_EQ(hint.rfind("insulate tool(s):\r\nT1 0.0080\"/0.203mm Stub End Mill S20000 FR12.0 PR6.0 ", 0), 0u) << hint;
    // The depth is stored as a positive 0.003 but shown as a negative Z.
    EXPECT_NE(hint.find("{Z-0.0030\"/-0.076mm, TH00}"), std::string::npos) << hint;
    // Slot 2 was left as the initial settings have it, so its size and type come from there.
    EXPECT_NE(hint.find("\r\nT2 0.0070\"/0.178mm V45"), std::string::npos) << hint;
    EXPECT_EQ(hint.find("T3 "), std::string::npos);
    EXPECT_EQ(FormatDrillToolsHint({}), "drill tools:\r\nnone");
    const std::string drill = FormatDrillToolsHint({{0.04, Tool(kToolTypeRouter, 0.03)}});
    EXPECT_EQ(drill.rfind("drill tools:\r\nHole 1 0.040\"/1.016mm(R0.030\"/0.762mm) Router bit S", 0), 0u) << drill;
    EXPECT_EQ(FormatCutToolHint(Tool(kToolTypeRouter, 0.0394)).rfind("cutting tool:\r\nT1 0.0394\"", 0), 0u);
}

}  // namespace
