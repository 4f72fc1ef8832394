/*
 * Builds milling programs from small boards and checks the G-code text they leave in the shared
 * buffer, along with a few of the calculations behind it. The fixture resets the process-wide
 * writer globals, machine profile and tool stores; a test then enables slots, loads boards, builds
 * through MillingJobBuilders and searches a copy of the buffer. Slots are enabled before boards
 * are loaded because the layers compute with them. The last test goes further: it runs the
 * programs through the rs274 interpreter, paints the cuts on a dot grid and compares them with the
 * area the rub-out settings allow.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/core/Tarray.h"
#include "app/core/ToolKey.h"
#include "app/joblayer/RubOutTools.h"
#include "app/objects/MillingPrograms.h"
#include "app/objects/ObjectJobs.h"
#include "app/objects/StencilProgram.h"
#include "app/writers/MachineProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/ToolNames.h"
#include "app/writers/WriterGlobals.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/objects/ObjectsFixture.h"
#include "tests/support/TestEnvironment.h"

namespace {

using objects_test::ObjectsTest;
using objects_test::SmallBoard;

// The pass count rounds up once the remainder reaches a quarter of a step, and the depth is then
// divided evenly. For 0.1 at 0.03 that gives 4 passes of 0.025, not three of 0.03 and a thin last
// one.
TEST(PassDepths, PassCountsAndTheLastPassAtFullDepth) {
    struct Case {
        double depth, step;
        bool peck;
        size_t passes;
    };
    const Case cases[] = {
        {0.1, 0.03, true, 4},     // floor(3.333 + 0.75)
        {0.1, 0.04, true, 3},     // floor(2.5 + 0.75)
        {0.1, 0.04, false, 1},    // no pecking
        {0.1, 0.5, true, 1},      // a step beyond the depth
        {0.1, 0.00009, true, 1},  // a step under 0.0001 inch is not used
        {0.1, -1, true, 1},          {1.0, 0.0001, true, 10000},
        {50.0, 0.0001, true, 10000},  // capped, never millions of passes
    };
    for (const Case& c : cases) {
        const std::vector<double> passes = PassDepths(c.depth, c.step, c.peck);
        ASSERT_EQ(passes.size(), c.passes) << c.depth << " / " << c.step;
        // Compared exactly, not with a tolerance: the last pass has to be the requested depth
        // itself, not a sum of rounded steps.
        EXPECT_EQ(passes.back(), c.depth);
        for (size_t k = 1; k < passes.size(); ++k) EXPECT_GT(passes[k], passes[k - 1]);
    }
    const std::vector<double> four = PassDepths(0.1, 0.03, true);
    EXPECT_NEAR(four[0], 0.025, 1e-12);
    EXPECT_NEAR(four[2], 0.075, 1e-12);
}

// The override lasts as long as the PeckOverride object, so the inner braces matter: the profile's
// values are checked again right after each one closes. A step of 0.01 turns pecking on with that
// step, and -0.5 turns it off.
TEST(PeckOverride, ToolStepTurnsPeckingOnOrOffAndComesBack) {
    ResetWriterGlobals();
    ResetMachineProfile();
    MachineProfile& profile = WriterGlobals.Profile;
    profile.PeckCut = 0;
    profile.PeckStep[kOperationCut] = 0.02;
    ToolRecord tool{};
    tool.PeckStep = 0.01;
    {
        const PeckOverride on(tool, kOperationCut);
        EXPECT_EQ(IsCutPeckEnabled(), 1);
        EXPECT_EQ(GetCutPeckStep(), 0.01);
    }
    EXPECT_EQ(IsCutPeckEnabled(), 0);
    EXPECT_EQ(GetCutPeckStep(), 0.02);
    // The profile now starts with pecking on, the opposite of the first half, so that switching it
    // off is visible.
    profile.PeckRoute = 1;
    tool.PeckStep = -0.5;
    {
        const PeckOverride off(tool, kOperationRoute);
        EXPECT_EQ(IsRoutePeckEnabled(), 0);
    }
    EXPECT_EQ(IsRoutePeckEnabled(), 1);
    tool.PeckStep = 0.00005;  // between: the profile stays
    {
        const PeckOverride leave(tool, kOperationRoute);
        EXPECT_EQ(IsRoutePeckEnabled(), 1);
    }
    ResetMachineProfile();
}

// The texts of the tool comments, "( Tool N: ...", in program order.
std::vector<std::string> ToolComments(const std::string& text) {
    std::vector<std::string> comments;
    // The leading newline limits matches to comments that open a line, and substr(1) drops it
    // again. A match stops before its own line end, so comments on adjacent lines are both found.
    const std::regex comment(R"(\n\( Tool (\d+): [^\n]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), comment); it != std::sregex_iterator(); ++it)
        comments.push_back((*it)[0].str().substr(1));
    return comments;
}

// The search resumes one character after each hit, so overlapping occurrences count too.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string BufferText() {
    // Returns a copy, which stays valid when the next build rewrites the buffer. The length is
    // taken separately from the text, so it has to be 0 while the text pointer is null.
    return std::string(GcodeBuffer.text ? GcodeBuffer.text : "", static_cast<size_t>(GetGcodeBufferLength()));
}

class MillingProgramsTest : public ObjectsTest {
protected:
    void SetUp() override {
        ObjectsTest::SetUp();
        ResetWriterGlobals();
        ResetToolStores();
        ResetMachineProfile();
        JobToolSlots& slots = GetToolStores().job.slots;
        for (int t = 0; t < 8; ++t) {
            slots.tool[t] = ToolRecord{};
            slots.tool[t].Type = kToolTypeEndMill;
            // Slot 0 gets 8 mil, slot 1 16 mil and so on up to 64 mil for slot 7. Tool numbers are
            // kept distinct: 1 to 8 for the slots, 10 for the cut tool, 11 for the final cut and
            // from 20 for rub-out tools, so a tool change such as "T11 M06" names one tool without
            // doubt.
            slots.tool[t].Diameter = 0.008 * (t + 1);
            slots.tool[t].ToolID = t + 1;
            slots.enabled[t] = 0;
        }
        GetToolStores().job.tools.cutTool.Type = kToolTypeEndMill;
        GetToolStores().job.tools.cutTool.ToolID = 10;
        GetToolStores().job.tools.finalCutTool = GetToolStores().job.tools.cutTool;
        GetToolStores().job.tools.finalCutTool.ToolID = 11;
        GetToolStores().ruboutTools = &ruboutTools_;
    }
    void TearDown() override {
        // The store points at a member of this fixture, so the pointer is cleared before that
        // member is destroyed.
        GetToolStores().ruboutTools = nullptr;
        SetUsableRubOutTools({});
        SetHighestUsableRuboutTool(-1);
        ClearGcodeBuffer();
        ResetToolStores();
        ResetMachineProfile();
        ObjectsTest::TearDown();
    }

    // Enables the job's slots, which the layers compute with.
    static void EnableSlots(std::initializer_list<int> enabled) {
        JobToolSlots& slots = GetToolStores().job.slots;
        for (int t : enabled) slots.enabled[t] = 1;
        // Slot 0 is enabled even when the list leaves it out.
        slots.enabled[0] = 1;
        // Puts the layer settings back to their defaults, so a test that needs others sets them
        // after this call.
        SetJobLayerSettings(JobLayerSettings{});
    }

    // Side 0 is the top and 1 the bottom. A depth of 0 means that the item has none of its own and
    // is cut at the tool's depth. The load is checked with EXPECT_TRUE because the ASSERT macros
    // cannot be used in a function that returns a value.
    static CNCObj* AddBoard(LayerKind kind, int side, double depth = 0, bool stencil = false) {
        CNCObj* item = AddItem();
        LoadGeneration.fetch_add(1);
        EXPECT_TRUE(item->LoadGerber(SmallBoard(), 0, stencil ? 1 : 0, 0, 0, 0, false, kind));
        item->SetKind(kind);
        item->SetLayer(side);
        item->Layer()->ObjectDepthInch = depth;
        return item;
    }

    void AddRuboutTool(int index, double diameter) {
        // An entry is raw bytes: the diameter in the first 8, the tool record at its fixed offset,
        // zeros elsewhere. Its key is the index plus one, so index 0 is stored under key 1, and
        // its tool number is 20 plus the index.
        std::vector<unsigned char> entry(kRuboutToolEntrySize, 0);
        ToolRecord tool{};
        tool.Diameter = diameter;
        tool.Type = kToolTypeEndMill;
        tool.ToolID = 20 + index;
        std::memcpy(entry.data(), &diameter, 8);
        std::memcpy(entry.data() + kRuboutEntryToolOffset, &tool, sizeof tool);
        ruboutTools_.Put(entry.data(), static_cast<uint64_t>(index + 1));
    }

    Tarray ruboutTools_{kRuboutToolEntrySize, 1, 4};
};

TEST_F(MillingProgramsTest, InsulationSectionsFollowTheSlotOrderUnderOneHeader) {
    // The layers build tools up to the first disabled one: the job's slots
    // are sorted enabled first.
    EnableSlots({0, 1, 2});
    CNCObj* board = AddBoard(LayerKind::kCopper, 0);
    for (int t : {0, 1, 2}) {
        ASSERT_NE(board->Layer()->GetToolLayer(t), nullptr) << t;
        ASSERT_NE(board->Layer()->GetToolLayer(t)->ContourList, nullptr) << t;
        EXPECT_GT(board->Layer()->GetToolLayer(t)->ContourList->Count(), 0) << t;
    }
    for (bool ascending : {false, true}) {
        // The first option chooses the slot order: false runs from the highest slot down, true
        // from slot 0 up.
        MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {ascending, 0});
        ASSERT_TRUE(builders.BuildInsulationProgram(0));
        const std::string text = BufferText();
        EXPECT_EQ(Count(text, "( **BEGIN** )"), 1u);
        EXPECT_EQ(Count(text, "( **END** )"), 1u);
        std::vector<std::string> slots;
        // In "( Tool 2: " the slot digit is character 7. One character is enough, since the slots
        // run from 0 to 7.
        for (const std::string& c : ToolComments(text)) slots.push_back(c.substr(7, 1));
        ASSERT_FALSE(slots.empty());
        // Runs of the same slot are folded into one entry, so 2 2 1 0 0 becomes 2 1 0. A tool that
        // came back later would show up twice and fail the comparison.
        std::vector<std::string> order;
        for (const std::string& s : slots)
            if (order.empty() || order.back() != s) order.push_back(s);
        EXPECT_EQ(order,
                  ascending ? std::vector<std::string>({"0", "1", "2"}) : std::vector<std::string>({"2", "1", "0"}));
        // No program for the other side.
        EXPECT_FALSE(builders.BuildInsulationProgram(1));
    }
}

TEST_F(MillingProgramsTest, ObjectsWithTheirOwnDepthFormAGroupWithThatDepth) {
    EnableSlots({0});
    // Both depths are written in inches and in millimetres in the tags below: 0.004 inch is 0.1016
    // mm, shown as 0.102, and 0.002 inch is 0.0508 mm, shown as 0.051.
    WriterGlobals.Profile.Depth[kOperationRoute] = 0.004;
    WriterGlobals.Profile.PenetrationDepth[kOperationRoute] = 0.004;
    AddBoard(LayerKind::kCopper, 0, 0.0);
    AddBoard(LayerKind::kCopper, 0, 0.002);
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    ASSERT_TRUE(builders.BuildInsulationProgram(0));
    const std::string text = BufferText();
    EXPECT_GT(Count(text, "{Z-0.0040\"/-0.102mm, TH00}"), 0u) << "the tool's depth for the group without depth";
    EXPECT_GT(Count(text, "{Z-0.0020\"/-0.051mm, TH00}"), 0u) << "the object's own depth";
    // The group without depth comes first.
    EXPECT_LT(text.find("{Z-0.0040"), text.find("{Z-0.0020"));
    EXPECT_EQ(WriterGlobals.Profile.Depth[kOperationRoute], 0.004) << "the profile's depth comes back";
}

TEST_F(MillingProgramsTest, PeckPassesCarryTheirDepthTags) {
    EnableSlots({0});
    MachineProfile& profile = WriterGlobals.Profile;
    profile.Depth[kOperationRoute] = profile.PenetrationDepth[kOperationRoute] = 0.1;
    profile.PeckRoute = 1;
    profile.PeckStep[kOperationRoute] = 0.03;
    profile.CurrentOperation = kOperationRoute;  // as BuildAllPrograms sets it
    AddBoard(LayerKind::kCopper, 0);
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    ASSERT_TRUE(builders.BuildInsulationProgram(0));
    const std::string text = BufferText();
    // 0.1 at a step of 0.03 makes four passes 0.025 apart; the tag 0.1250 checked afterwards would
    // belong to a fifth.
    for (const char* tag : {"{Z-0.0250\"", "{Z-0.0500\"", "{Z-0.0750\"", "{Z-0.1000\""})
        EXPECT_GT(Count(text, tag), 0u) << tag;
    EXPECT_EQ(Count(text, "{Z-0.1250\""), 0u);
    EXPECT_GT(Count(text, "Z-0.02500"), 0u) << "the first pass plunges to its depth";
}

TEST_F(MillingProgramsTest, FinalCutToolTakesTheLastPassesButNeverTheFirst) {
    EnableSlots({0});
    MachineProfile& profile = WriterGlobals.Profile;
    // The cut depth comes from the tool here: 0.1 divided by the step of 0.02 gives the 5 passes
    // that the cases rely on.
    GetToolStores().job.tools.cutTool.PDZ = 0.1;
    profile.PeckCut = 1;
    profile.PeckStep[kOperationCut] = 0.02;  // 5 passes
    AddBoard(LayerKind::kMechanical, 0);
    JobToolSettings& job = GetToolStores().job;
    job.cut.finalCutEnabled = 1;
    struct Case {
        int finalPasses;
        size_t cutPasses;  // passes cut with the cut tool
    };
    // Of 5 passes, 2 final ones leave 3 to the cut tool. Asking for all 5 still leaves it the
    // first, and asking for 0 leaves it all of them.
    for (const Case c : {Case{2, 3}, Case{5, 1}, Case{0, 5}}) {
        job.cut.finalCutPasses = c.finalPasses;
        MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
        ASSERT_TRUE(builders.BuildCutProgram(0)) << c.finalPasses;
        const std::string text = BufferText();
        size_t cut = 0, final = 0;
        // Comments for tool 0 belong to the cut tool and the others to the final-cut tool.
        for (const std::string& comment : ToolComments(text)) (comment.rfind("( Tool 0:", 0) == 0 ? cut : final)++;
        // A pass may write several tool comments, so the totals are scaled by the number per pass.
        // With 2 per pass there are 10 in all, and 6 from the cut tool mean 3 passes.
        const size_t perPass = (cut + final) / 5;
        ASSERT_GT(perPass, 0u);
        EXPECT_EQ(cut / perPass, c.cutPasses) << c.finalPasses;
        // The final-cut tool is loaded once when it has passes to cut, and not at all when the cut
        // tool does all five.
        EXPECT_EQ(Count(text, "T11 M06"), c.cutPasses < 5 ? 1u : 0u) << c.finalPasses;
    }
}

TEST_F(MillingProgramsTest, FinalCutIsOnePassAndLeavesTheCutPeckAsItWas) {
    EnableSlots({0});
    MachineProfile& profile = WriterGlobals.Profile;
    GetToolStores().job.tools.cutTool.PDZ = 0.1;
    profile.PeckCut = 1;
    profile.PeckStep[kOperationCut] = 0.04;
    AddBoard(LayerKind::kMechanical, 0);
    AddBoard(LayerKind::kMechanical, 1);
    // This step replaces the profile's 0.04, which would give three passes. With 0.05 there are
    // two, at 0.05 and 0.1, so the tag 0.0500 shows whether the tool's own step was used.
    GetToolStores().job.tools.cutTool.PeckStep = 0.05;  // the tool's own step: 2 passes
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {false, 3.0});
    ASSERT_TRUE(builders.BuildFinalCutProgram(0));
    const std::string final = BufferText();
    EXPECT_EQ(Count(final, "{Z-0.0500\""), 0u);
    EXPECT_GT(Count(final, "{Z-0.1000\""), 0u);
    EXPECT_GT(Count(final, "F3.0"), 0u) << "the final-cut feed rate";
    // The single-pass final cut must leave the profile and the tool record unchanged, because the
    // same builders go on to write the bottom cut, which needs its two passes.
    EXPECT_EQ(profile.PeckCut, 1);
    EXPECT_EQ(profile.PeckStep[kOperationCut], 0.04);
    EXPECT_EQ(GetToolStores().job.tools.cutTool.PeckStep, 0.05);
    ASSERT_TRUE(builders.BuildCutProgram(1));
    const std::string bottom = BufferText();
    EXPECT_GT(Count(bottom, "{Z-0.0500\""), 0u) << "the bottom side is cut in the same passes";
    EXPECT_GT(Count(bottom, "{Z-0.1000\""), 0u);
}

TEST_F(MillingProgramsTest, ARuboutToolThatWritesNothingLeavesOnlyItsCommentLine) {
    EnableSlots({0});
    AddRuboutTool(0, 0.008);
    // The usable list repeats the diameters of the stored tools, in the same order.
    SetUsableRubOutTools({0.008});
    SetHighestUsableRuboutTool(-1);
    CNCObj* item = AddBoard(LayerKind::kCopper, 0);
    ASSERT_TRUE(item->AddRuboutRegion(item->Layer()->WholeLayerRegion()));
    ComputeAllRubOuts(1, false);
    // A second tool joins the list after the computation: its slot is empty.
    AddRuboutTool(1, 0.05);
    SetUsableRubOutTools({0.008, 0.05});
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    ASSERT_TRUE(builders.BuildRuboutProgram(0));
    const std::string text = BufferText();
    // Index 1 has tool number 21. Its comment line is written, but there is no change to it, since
    // it has nothing to cut.
    EXPECT_EQ(Count(text, "( Tool 1: T21"), 1u) << text.substr(0, 2000);
    EXPECT_EQ(Count(text, "T21 M06"), 0u);
    EXPECT_GT(Count(text, "T20 M06"), 0u);
    EXPECT_EQ(Count(text, "( **END** )"), 1u);
}

TEST_F(MillingProgramsTest, BuildAllProgramsListsTheMillingProcesses) {
    EnableSlots({0});
    AddBoard(LayerKind::kCopper, 0);
    AddBoard(LayerKind::kCopper, 1);
    AddBoard(LayerKind::kMechanical, 0);
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    std::vector<std::string> texts;
    for (const ProcessListEntry& entry : MakeProcessList(slots, false)) texts.push_back(entry.text);
    // The list runs through the top side before the bottom. The bottom has no cut entry because
    // the only mechanical board is on the top.
    EXPECT_EQ(texts, std::vector<std::string>({"Insulation (Top)", "Cut (Top)", "Insulation (Bottom)"}));
}

TEST(StencilTool, DiameterAcceptedFromTheSmallestToolTo62Point5Mil) {
    const struct {
        double mil;
        bool accepted;
    } cases[] = {{2.9, false}, {2.95, true}, {8, true}, {62.5, true}, {62.6, false}};
    // Both limits are inclusive: 2.95, the smallest tool passed in, and 62.5 are accepted, while
    // 2.9 and 62.6 are not.
    for (const auto& c : cases) EXPECT_EQ(StencilDiameterAccepted(c.mil, 2.95), c.accepted) << c.mil;
}

TEST_F(MillingProgramsTest, StencilItemsWithTheirOwnDepthsAreCutInGroupsOfTheirSide) {
    EnableSlots({0});
    MachineProfile& profile = WriterGlobals.Profile;
    profile.Depth[kOperationStencil] = profile.PenetrationDepth[kOperationStencil] = 0.004;
    profile.CurrentOperation = kOperationStencil;  // as BuildAllPrograms sets it
    // 0.008 inch is the 8 mil passed to ComputeAllStencils below.
    GetToolStores().job.tools.singleTool.Diameter = 0.008;
    GetToolStores().job.tools.singleTool.Type = kToolTypeEndMill;
    ASSERT_EQ(ComputeAllStencils(8, 0, false), 0) << "no stencil items yet";
    AddBoard(LayerKind::kCopper, 0, 0.0, true);
    AddBoard(LayerKind::kCopper, 0, 0.002, true);
    AddBoard(LayerKind::kCopper, 0);  // copper: not in the stencil program
    // The result is the number of stencil items computed, so the plain copper board does not raise
    // it to 3.
    ASSERT_EQ(ComputeAllStencils(8, 0, false), 2);
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
    ASSERT_TRUE(builders.WriteStencilProgram(0));
    const std::string text = BufferText();
    EXPECT_EQ(Count(text, "( **BEGIN** )"), 1u);
    EXPECT_GT(Count(text, "Top Stencil"), 0u);
    EXPECT_GT(Count(text, "{Z-0.0040\"/-0.102mm, TH00}"), 0u) << "the tool's depth for the group without depth";
    EXPECT_GT(Count(text, " {Z-0.0020\"/-0.051mm} "), 0u) << "the item's own depth";
    EXPECT_LT(text.find("{Z-0.0040"), text.find("{Z-0.0020"));
    EXPECT_EQ(Count(text, "Insulate"), 0u);
    EXPECT_EQ(WriterGlobals.StencilSide, 0);
    EXPECT_EQ(profile.Depth[kOperationStencil], 0.004);
    EXPECT_FALSE(builders.WriteStencilProgram(1)) << "no bottom stencil items";

    // Pecking: each group in its own passes.
    profile.PeckStencil = 1;
    // At a step of 0.001 the group at 0.004 takes four passes and the one at 0.002 takes two. The
    // tag 0.0040 can come only from the first group.
    profile.PeckStep[kOperationStencil] = 0.001;
    ASSERT_TRUE(builders.WriteStencilProgram(0));
    const std::string pecked = BufferText();
    for (const char* tag : {"{Z-0.0010\"/-0.025mm} ", "{Z-0.0040\"/-0.102mm} ", "{Z-0.0020\"/-0.051mm} "})
        EXPECT_GT(Count(pecked, tag), 0u) << tag;
    EXPECT_EQ(profile.PeckStencil, 1);
}

}  // namespace

namespace {

// The rub-out board of tests/data/objects: nine pads (60 mil) on a grid of
// 0.5 x 0.3 inch over (0, 0)-(1, 0.6), the outline (0.2, 0.1)-(0.8, 0.5)
// drawn with a 10 mil line, and an imported rub-out region (0.3, 0.15)-
// (0.6, 0.45); inches in the files' frame.  Every piece is symmetric about
// y = 0.3, so that the programs' Y direction does not matter.
struct FileRect {
    double x0, y0, x1, y1;
    // Inside the rectangle grown by `margin` (shrunk when negative).
    bool Holds(double x, double y, double margin) const {
        // Edges count as inside. With a margin of -0.032 the outline's x range of 0.2 to 0.8
        // shrinks to 0.232 to 0.768.
        return x >= x0 - margin && x <= x1 + margin && y >= y0 - margin && y <= y1 + margin;
    }
};
constexpr FileRect kBoardPads{0, 0, 1, 0.6};  // pad centres
constexpr FileRect kOutline{0.2, 0.1, 0.8, 0.5};
constexpr FileRect kRegions{0.3, 0.15, 0.6, 0.45};
// In inches. The isolation and rub-out diameters must agree with slot 0 and with the tool table
// that the test writes for rs274.
constexpr double kPadRadius = 0.03, kIsolationTool = 0.008, kRubOutTool = 0.032, kCutOutTool = 0.03;

std::string RubOutFixture(const char* name) {
    return mivra::test::TestDataPath(std::string("objects/rubout-") + name + ".gbr").string();
}

// Far enough from every pad for the rub-out tool beside the isolation cut.
bool ClearOfPads(double x, double y) {
    // Adds up to 0.078 inch from a pad's centre.
    const double clear = kPadRadius + kIsolationTool + kRubOutTool + 0.008;
    // The small allowance keeps the last column and row when the repeated additions round slightly
    // past them. The loops visit x 0, 0.5, 1 and y 0, 0.3, 0.6, the nine pads.
    for (double px = kBoardPads.x0; px <= kBoardPads.x1 + 1e-9; px += 0.5)
        for (double py = kBoardPads.y0; py <= kBoardPads.y1 + 1e-9; py += 0.3)
            if (std::hypot(x - px, y - py) < clear) return false;
    return true;
}

double SegmentDistance(double x, double y, const mivra::test::ReferenceMove& a, const mivra::test::ReferenceMove& b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    // Projects the point onto the line and holds it to the segment's ends: for (0, 0) to (1, 0)
    // and the point (1.3, 0.4), t is cut from 1.3 to 1 and the distance is 0.5. A move with no
    // length in x and y, such as a plunge, is treated as a point, which avoids a division by zero.
    const double t = length2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// The material a program's cuts remove, as dots of 2 mil over the files'
// frame from (-0.2, -0.2) to (1.2, 0.8): the tool's disc swept along every
// move below the surface (rs274's reading), taken from the program's frame
// to the files' by `toFileX`/`toFileY`.
struct CutPicture {
    static constexpr double kDot = 0.002, kX0 = -0.2, kY0 = -0.2;
    // 700 by 500 dots of 0.002 cover 1.4 by 1.0 inch, the whole frame described above.
    static constexpr int kCols = 700, kRows = 500;
    std::vector<uint8_t> dots = std::vector<uint8_t>(size_t(kCols) * kRows, 0);

    // Gives the dot's centre: column 0 lies at -0.199 and column 100 at 0.001.
    static double X(int col) { return kX0 + (col + 0.5) * kDot; }
    static double Y(int row) { return kY0 + (row + 0.5) * kDot; }
    bool At(int col, int row) const { return dots[size_t(row) * kCols + size_t(col)] != 0; }

    void Sweep(const mivra::test::ReferenceRun& run, double radius, double shiftX, double shiftY) {
        for (size_t i = 1; i < run.moves.size(); ++i) {
            mivra::test::ReferenceMove a = run.moves[i - 1], b = run.moves[i];
            // A move counts as a cut by the depth at its end, so a retract to the surface paints
            // nothing while a plunge paints one disc. Tool changes are skipped as ends of a move.
            if (b.kind == 'T' || !(b.z < -1e-4)) continue;
            a.x += shiftX, a.y += shiftY, b.x += shiftX, b.y += shiftY;
            // Clamping keeps the indices within the grid when a move leaves the frame. It paints
            // no false dots at the border, since the distance test still decides about each one.
            const auto col = [](double x) { return std::clamp(int(std::floor((x - kX0) / kDot)), 0, kCols - 1); };
            const auto row = [](double y) { return std::clamp(int(std::floor((y - kY0) / kDot)), 0, kRows - 1); };
            for (int r = row(std::min(a.y, b.y) - radius); r <= row(std::max(a.y, b.y) + radius); ++r)
                for (int c = col(std::min(a.x, b.x) - radius); c <= col(std::max(a.x, b.x) + radius); ++c)
                    if (SegmentDistance(X(c), Y(r), a, b) <= radius) dots[size_t(r) * kCols + size_t(c)] = 1;
        }
    }
};

// The box of a run's moves below the surface.
FileRect CutBox(const mivra::test::ReferenceRun& run) {
    // Starts inside out, so a run without cuts returns x0 greater than x1, which the caller checks
    // for.
    FileRect box{1e9, 1e9, -1e9, -1e9};
    for (const auto& m : run.moves)
        if (m.kind != 'T' && m.z < -1e-4)
            box = {std::min(box.x0, m.x), std::min(box.y0, m.y), std::max(box.x1, m.x), std::max(box.y1, m.y)};
    return box;
}

}  // namespace

// The parameter is the side: 0 for the top, 1 for the bottom.
class RubOutOfGroupTest : public MillingProgramsTest, public testing::WithParamInterface<int> {};

// The copper item of a group with an outline smaller than the copper's
// extent, rubbed out over its whole layer through the item jobs the window
// starts, on either side: with "Limit the rubout area to the mechanical
// layer" the cuts stay inside the outline and clear it, without it they
// clear the copper around the outline too; the imported regions layer of the
// item's side selects (positive) or spares (negative) its area within the
// outline, and the other side's regions layer (here the pads) has no part.
TEST_P(RubOutOfGroupTest, CutsFollowTheOutlineAndTheSidesImportedRegions) {
    const int side = GetParam();
    const std::string rs274 = mivra::test::FindRs274();
    // Without the interpreter the programs cannot be read back, so the test is skipped, not
    // failed, before it changes any tools.
    if (rs274.empty()) GTEST_SKIP() << "rs274 is not installed";
    // The outline's contour runs half this diameter outside the drawn line, so the tolerance
    // outlineEdge further down depends on it.
    GetToolStores().job.tools.cutTool.Diameter = kCutOutTool;
    EnableSlots({0});
    AddRuboutTool(0, kRubOutTool);
    SetUsableRubOutTools({kRubOutTool});
    SetHighestUsableRuboutTool(-1);
    const auto load = [side](const char* name, LayerKind kind) {
        CNCObj* item = AddItem();
        LoadGeneration.fetch_add(1);
        EXPECT_TRUE(item->LoadGerber(RubOutFixture(name), 0, 0, 0, 0, 0, false, kind));
        item->SetKind(kind);
        item->SetLayer(side);
        return item;
    };
    const LayerKind ownRegions = side == 1 ? LayerKind::kBottomRubOutRegions : LayerKind::kTopRubOutRegions;
    const LayerKind otherRegions = side == 1 ? LayerKind::kTopRubOutRegions : LayerKind::kBottomRubOutRegions;
    CNCObj* copper = load("copper", LayerKind::kCopper);
    CNCObj* outline = load("outline", LayerKind::kMechanical);
    CNCObj* regions = load("regions", ownRegions);
    CNCObj* otherSide = load("copper", otherRegions);
    auto* group = new CNCObjGroup(0);
    for (CNCObj* item : {copper, outline, regions, otherSide}) group->AddObject(item);
    ASSERT_TRUE(copper->AddRuboutRegion(copper->Layer()->WholeLayerRegion()));

    const std::string table = testing::TempDir() + "rubout-siblings.tbl";
    // T1 is slot 0's tool and T20 the first rub-out tool, the numbers that the programs call. The
    // temporary stream closes at the end of the statement, so the table is complete on disk before
    // rs274 opens it.
    std::ofstream(table) << "T1 P1 D0.008 ;\nT20 P20 D0.032 ;\n";
    // The run is handed back through a reference because the ASSERT macros need a function that
    // returns nothing. A failure in here leaves only the lambda, and the caller carries on.
    const auto read = [&](bool rubout, mivra::test::ReferenceRun& run) {
        ClearGcodeBuffer();
        MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
        ASSERT_TRUE(rubout ? builders.BuildRuboutProgram(side) : builders.BuildInsulationProgram(side));
        const std::string program = testing::TempDir() + "rubout-siblings.ngc";
        std::ofstream(program, std::ios::binary) << BufferText();
        ASSERT_TRUE(mivra::test::RunRs274(rs274, program, &run, table)) << run.error;
        ASSERT_FALSE(run.refused) << run.error;
    };
    // The files' frame in the programs': the isolation cuts around the pad
    // grid are centred on its centre.
    mivra::test::ReferenceRun isolation;
    read(false, isolation);
    const FileRect around = CutBox(isolation);
    ASSERT_LT(around.x0, around.x1) << "the isolation program cuts";
    // Moves the centre of the isolation cuts onto (0.5, 0.3), the centre of the pads. If they ran
    // from x 1.0 to 2.068, their centre would be 1.534 and the shift -1.034.
    const double shiftX = 0.5 - (around.x0 + around.x1) / 2, shiftY = 0.3 - (around.y0 + around.y1) / 2;
    // The tool's centre runs half its width outside the outer pads, so the box should be 1 + 2 *
    // (0.03 + 0.004) = 1.068 wide. This confirms that it spans the pad grid before the shift is
    // used.
    ASSERT_NEAR(around.x1 - around.x0, 1 + 2 * (kPadRadius + kIsolationTool / 2), 0.003);

    // Names the area each combination of settings should leave to the cuts. In the cases, ropol
    // makes a difference only where the regions layer is enabled.
    enum class Limit { kNone, kOutline, kOutlineAndRegions, kOutlineLessRegions };
    struct Case {
        bool mro, regionsLayer, ropol;
        Limit limit;
    } cases[] = {
        {true, false, true, Limit::kOutline},
        {false, false, true, Limit::kNone},
        {true, true, true, Limit::kOutlineAndRegions},
        {true, true, false, Limit::kOutlineLessRegions},
    };
    // The area the cuts may take, its outline grown by `outlineBy` and its
    // regions' edges moved out of the area by `regionsBy` (inwards when
    // negative).
    const auto inArea = [](Limit limit, double x, double y, double outlineBy, double regionsBy) {
        switch (limit) {
            case Limit::kNone:
                return true;
            case Limit::kOutline:
                return kOutline.Holds(x, y, outlineBy);
            case Limit::kOutlineAndRegions:
                return kOutline.Holds(x, y, outlineBy) && kRegions.Holds(x, y, regionsBy);
            case Limit::kOutlineLessRegions:
                // Here the regions are the forbidden part, so the sign turns round. Allowing 0.004
                // more shrinks them in x to 0.304 to 0.596, and asking for 0.032 less widens them
                // to 0.268 to 0.632.
                return kOutline.Holds(x, y, outlineBy) && !kRegions.Holds(x, y, -regionsBy);
        }
        return false;
    };
    // The outline layer's contour is the cut-out path, half the line and
    // half the cut-out tool outside its centre line; the regions layer's
    // contour is its copper's edge.  A dot and a point of a tool's polygon
    // more for each.
    const double outlineEdge = 0.005 + kCutOutTool / 2 + 0.004, regionsEdge = 0.004;
    int request = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "MRO " << c.mro << " regions layer " << c.regionsLayer << " ROPOL "
                                        << c.ropol);
        // Each case sets all the flags it depends on and keeps the other settings, so nothing
        // carries over from the case before.
        JobLayerSettings settings = CurrentJobLayerSettings();
        settings.fullRubOut = true;
        settings.rubOutToMechanical = c.mro;
        settings.positiveRubOutRegions = c.ropol;
        SetJobLayerSettings(settings);
        // The regions item stays in the group throughout and is only switched on or off.
        regions->enabled = c.regionsLayer ? 1 : 0;
        ComputeAllRubOuts(request++, false);
        mivra::test::ReferenceRun run;
        read(true, run);
        CutPicture cut;
        cut.Sweep(run, kRubOutTool / 2, shiftX, shiftY);
        int outside = 0, coverable = 0, covered = 0, beyondOutline = 0, beyondCovered = 0;
        for (int row = 0; row < CutPicture::kRows; ++row)
            for (int col = 0; col < CutPicture::kCols; ++col) {
                const double x = CutPicture::X(col), y = CutPicture::Y(row);
                const bool taken = cut.At(col, row);
                // Cuts are tested against the area grown by the tolerances, and coverage against
                // the area shrunk by a tool width. Dots in the band between the two are not judged
                // either way, which leaves room for rounded corners and the dot size.
                if (taken && !inArea(c.limit, x, y, outlineEdge, regionsEdge)) ++outside;
                // Inside the area by the tool's width, clear of the copper.
                if (kBoardPads.Holds(x, y, 0) && ClearOfPads(x, y) &&
                    inArea(c.limit, x, y, -kRubOutTool, -kRubOutTool)) {
                    ++coverable;
                    covered += taken;
                    // Counts the dots more than 0.056 inch outside the outline. Under the other
                    // limits the coverable area lies within the outline, so this stays at 0.
                    if (!kOutline.Holds(x, y, outlineEdge + kRubOutTool)) ++beyondOutline, beyondCovered += taken;
                }
            }
        EXPECT_EQ(outside, 0) << "dots cut outside the area";
        // Guards the share tested next, which would hold trivially if no dots were coverable.
        ASSERT_GT(coverable, 1000);
        EXPECT_GE(covered, coverable * 0.97) << covered << " of " << coverable << " dots the area leaves cut";
        // Overall coverage could hide a gap around the outline, so with no limit that part has to
        // reach 97 percent by itself: at least 1940 of 2000 dots, for example.
        if (c.limit == Limit::kNone) {
            EXPECT_GE(beyondCovered, beyondOutline * 0.97) << "the copper around the outline is rubbed out";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(TopAndBottom, RubOutOfGroupTest, testing::Values(0, 1));
