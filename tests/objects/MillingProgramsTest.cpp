#include <gtest/gtest.h>

#include <cstring>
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
#include "tests/objects/ObjectsFixture.h"

namespace {

using objects_test::ObjectsTest;
using objects_test::SmallBoard;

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
        EXPECT_EQ(passes.back(), c.depth);
        for (size_t k = 1; k < passes.size(); ++k) EXPECT_GT(passes[k], passes[k - 1]);
    }
    const std::vector<double> four = PassDepths(0.1, 0.03, true);
    EXPECT_NEAR(four[0], 0.025, 1e-12);
    EXPECT_NEAR(four[2], 0.075, 1e-12);
}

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
    const std::regex comment(R"(\n\( Tool (\d+): [^\n]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), comment); it != std::sregex_iterator(); ++it)
        comments.push_back((*it)[0].str().substr(1));
    return comments;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string BufferText() {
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
        GetToolStores().ruboutTools = nullptr;
        SetUsableRubOutTools({});
        SetHighestUsableRuboutTool(-1);
        ClearGcodeBuffer();
        ResetToolStores();
        ResetMachineProfile();
        ObjectsTest::TearDown();
    }

    // Enables the slots in the job and in the layers' settings.
    static void EnableSlots(std::initializer_list<int> enabled) {
        JobLayerSettings settings;
        JobToolSlots& slots = GetToolStores().job.slots;
        for (int t = 0; t < 8; ++t) {
            settings.toolEnabled[t] = false;
            settings.toolDiameterMil[t] = slots.tool[t].Diameter * 1000;
        }
        for (int t : enabled) slots.enabled[t] = settings.toolEnabled[t] = true;
        settings.toolEnabled[0] = true;
        settings.outlineWidthMil = GetToolStores().job.tools.cutTool.Diameter * 1000;
        SetJobLayerSettings(settings);
    }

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
        MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {ascending, 0});
        ASSERT_TRUE(builders.BuildInsulationProgram(0));
        const std::string text = BufferText();
        EXPECT_EQ(Count(text, "( **BEGIN** )"), 1u);
        EXPECT_EQ(Count(text, "( **END** )"), 1u);
        std::vector<std::string> slots;
        for (const std::string& c : ToolComments(text)) slots.push_back(c.substr(7, 1));
        ASSERT_FALSE(slots.empty());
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
    for (const char* tag : {"{Z-0.0250\"", "{Z-0.0500\"", "{Z-0.0750\"", "{Z-0.1000\""})
        EXPECT_GT(Count(text, tag), 0u) << tag;
    EXPECT_EQ(Count(text, "{Z-0.1250\""), 0u);
    EXPECT_GT(Count(text, "Z-0.02500"), 0u) << "the first pass plunges to its depth";
}

TEST_F(MillingProgramsTest, FinalCutToolTakesTheLastPassesButNeverTheFirst) {
    EnableSlots({0});
    MachineProfile& profile = WriterGlobals.Profile;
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
    for (const Case c : {Case{2, 3}, Case{5, 1}, Case{0, 5}}) {
        job.cut.finalCutPasses = c.finalPasses;
        MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {});
        ASSERT_TRUE(builders.BuildCutProgram(0)) << c.finalPasses;
        const std::string text = BufferText();
        size_t cut = 0, final = 0;
        for (const std::string& comment : ToolComments(text)) (comment.rfind("( Tool 0:", 0) == 0 ? cut : final)++;
        const size_t perPass = (cut + final) / 5;
        ASSERT_GT(perPass, 0u);
        EXPECT_EQ(cut / perPass, c.cutPasses) << c.finalPasses;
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
    GetToolStores().job.tools.cutTool.PeckStep = 0.05;  // the tool's own step: 2 passes
    MillingJobBuilders builders([] { return std::vector<DrillJobLayer>{}; }, {false, 3.0});
    ASSERT_TRUE(builders.BuildFinalCutProgram(0));
    const std::string final = BufferText();
    EXPECT_EQ(Count(final, "{Z-0.0500\""), 0u);
    EXPECT_GT(Count(final, "{Z-0.1000\""), 0u);
    EXPECT_GT(Count(final, "F3.0"), 0u) << "the final-cut feed rate";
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
    EXPECT_EQ(texts, std::vector<std::string>({"Insulation (Top)", "Cut (Top)", "Insulation (Bottom)"}));
}

TEST(StencilTool, DiameterAcceptedFromTheSmallestToolTo62Point5Mil) {
    const struct {
        double mil;
        bool accepted;
    } cases[] = {{2.9, false}, {2.95, true}, {8, true}, {62.5, true}, {62.6, false}};
    for (const auto& c : cases) EXPECT_EQ(StencilDiameterAccepted(c.mil, 2.95), c.accepted) << c.mil;
}

TEST_F(MillingProgramsTest, StencilItemsWithTheirOwnDepthsAreCutInGroupsOfTheirSide) {
    EnableSlots({0});
    MachineProfile& profile = WriterGlobals.Profile;
    profile.Depth[kOperationStencil] = profile.PenetrationDepth[kOperationStencil] = 0.004;
    profile.CurrentOperation = kOperationStencil;  // as BuildAllPrograms sets it
    GetToolStores().job.tools.singleTool.Diameter = 0.008;
    GetToolStores().job.tools.singleTool.Type = kToolTypeEndMill;
    ASSERT_EQ(ComputeAllStencils(8, 0, false), 0) << "no stencil items yet";
    AddBoard(LayerKind::kCopper, 0, 0.0, true);
    AddBoard(LayerKind::kCopper, 0, 0.002, true);
    AddBoard(LayerKind::kCopper, 0);  // copper: not in the stencil program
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
    profile.PeckStep[kOperationStencil] = 0.001;
    ASSERT_TRUE(builders.WriteStencilProgram(0));
    const std::string pecked = BufferText();
    for (const char* tag : {"{Z-0.0010\"/-0.025mm} ", "{Z-0.0040\"/-0.102mm} ", "{Z-0.0020\"/-0.051mm} "})
        EXPECT_GT(Count(pecked, tag), 0u) << tag;
    EXPECT_EQ(profile.PeckStencil, 1);
}

}  // namespace
