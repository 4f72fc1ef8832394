// The job's program slots and the process list: which programs a build
// makes, under which operation, and the order the list offers them in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/GcodeBuffer.h"
#include "app/geometry/CNCVector.h"
#include "app/writers/DrillProgramBuilder.h"
#include "app/writers/ProgramAssembly.h"
#include "app/writers/WriterGlobals.h"

namespace {

// Every builder writes one line naming itself and its operation, unless
// the process is switched off.
class FakeBuilders : public ProgramBuilders {
public:
    // Side reported as the drill layer. 0 sends the drill and marking texts to the top slots, 1 to
    // the bottom ones.
    int drillLayer = 0;
    bool marking = false;
    bool finalCut = false;
    bool withInsulation = true;
    // First word of each text, so that a later build with another tag can be told from texts left
    // over from an earlier one.
    std::string tag = "a";
    // Call order as it happened. It also holds the begin and end calls, which write no text and
    // would otherwise leave no trace.
    std::vector<std::string> calls;

    int DefDrillLayer() const override { return drillLayer; }
    bool MarkingDrillEnabled() const override { return marking; }
    bool FinalCutEnabled() const override { return finalCut; }

    // The text goes into the shared G-code buffer, from where BuildAllPrograms has to move it into
    // a slot. CurrentOperation is read at the moment of the call, so the text proves which
    // operation was set before the builder ran: "a drill 0 op 1" is tag a, side 0, operation 1.
    bool Write(const std::string& name, int side) {
        std::string text = tag + " " + name + " " + std::to_string(side) + " op " +
                           std::to_string(WriterGlobals.Profile.CurrentOperation);
        calls.push_back(name + std::to_string(side));
        AppendGcodeBuffer(text.data(), static_cast<int>(text.size()));
        return true;
    }
    bool BuildInsulationProgram(int side) override {
        if (!withInsulation) {
            AppendGcodeBuffer("partial", 7);  // a failing builder leaves its text behind
            return false;
        }
        return Write("insulation", side);
    }
    bool BuildDrillProgram(int side) override { return Write("drill", side); }
    bool BuildMarkingDrillProgram(int side) override { return Write("marking", side); }
    bool BuildCountersinkProgram(int side) override { return Write("countersink", side); }
    bool BuildRuboutProgram(int side) override { return Write("rubout", side); }
    bool BuildCutProgram(int side) override { return Write("cut", side); }
    bool BuildFinalCutProgram(int side) override { return Write("final", side); }
    bool WriteEntryPointProgram(int side) override { return Write("ep", side); }
    bool WriteStencilProgram(int side) override { return Write("stencil", side); }
    void BeginEntryPointCollection(int side) override { calls.push_back("begin" + std::to_string(side)); }
    void EndEntryPointCollection(int side) override { calls.push_back("end" + std::to_string(side)); }
};

std::vector<int32_t> Codes(const std::vector<ProcessListEntry>& list) {
    std::vector<int32_t> codes;
    for (const ProcessListEntry& entry : list) codes.push_back(entry.code);
    return codes;
}

// The profile and the G-code buffer are global. Both are reset before each test, so no operation
// number or leftover text from an earlier test can reach an exact text comparison.
class ProgramAssemblyTest : public testing::Test {
protected:
    ProgramAssemblyTest() {
        ResetWriterGlobals();
        ClearGcodeBuffer();
    }
    ~ProgramAssemblyTest() override { ResetWriterGlobals(); }
};

TEST_F(ProgramAssemblyTest, BuildsEveryProcessInItsOrderUnderItsOperation) {
    FakeBuilders builders;
    // Both processes are off by default in FakeBuilders. With them on, the build makes 20 calls:
    // 16 that write a text and 4 that open or close an entry point collection.
    builders.marking = builders.finalCut = true;
    ProgramSlots slots;
    EXPECT_TRUE(BuildAllPrograms(builders, slots));
    // Drill and marking run once, on the drill layer's side, the other processes once per side.
    // Cut, final cut and entry points of a side stay between its begin and end calls, with the
    // entry point program after both cuts.
    const std::vector<std::string> expected = {"insulation0",  "insulation1", "drill0",  "marking0", "countersink0",
                                               "countersink1", "rubout0",     "rubout1", "begin0",   "cut0",
                                               "final0",       "ep0",         "end0",    "begin1",   "cut1",
                                               "final1",       "ep1",         "end1",    "stencil0", "stencil1"};
    EXPECT_EQ(builders.calls, expected);
    EXPECT_EQ(*slots.Text(kProcessDrillTop), "a drill 0 op 1");
    EXPECT_EQ(*slots.Text(kProcessRuboutBottom), "a rubout 1 op 3");
    EXPECT_EQ(*slots.Text(kProcessDrillEpBottom), "a ep 1 op 2");
    EXPECT_EQ(*slots.Text(kProcessStencilTop), "a stencil 0 op 4");
    EXPECT_FALSE(slots.Has(kProcessDrillBottom));
    // The build leaves no operation selected and no text in the buffer, so a program written
    // afterwards starts clean.
    EXPECT_EQ(WriterGlobals.Profile.CurrentOperation, -1);
    EXPECT_EQ(GetGcodeBufferLength(), 0);
}

TEST_F(ProgramAssemblyTest, ProcessListFollowsTheOrderTables) {
    FakeBuilders builders;
    builders.marking = builders.finalCut = true;
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    // The list order is not the build order: all top programs come before the bottom ones. Each
    // code is a different power of two.
    EXPECT_EQ(Codes(MakeProcessList(slots, false)), (std::vector<int32_t>{1, 128, 8192, 4, 512, 2048, 32768, 16, 524288,
                                                                          2, 256, 1024, 4096, 65536, 32, 1048576}));
    // With the flag set, 8192, 4 and 512 move ahead of 1 and 128 on the top side, and 1024 moves
    // ahead of 2 and 256 on the bottom. The other codes keep their places.
    const std::vector<ProcessListEntry> drillFirst = MakeProcessList(slots, true);
    EXPECT_EQ(Codes(drillFirst), (std::vector<int32_t>{8192, 4, 512, 1, 128, 2048, 32768, 16, 524288, 1024, 2, 256,
                                                       4096, 65536, 32, 1048576}));
    EXPECT_STREQ(drillFirst[0].text, "Marking Drill (Top)");
    EXPECT_STREQ(drillFirst[9].text, "Countersink (Bottom)");
}

TEST_F(ProgramAssemblyTest, DrillSideFollowsTheDrillLayerAndFailuresLeaveNoEntry) {
    FakeBuilders builders;
    builders.drillLayer = 1;
    builders.withInsulation = false;
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    EXPECT_TRUE(slots.Has(kProcessDrillBottom));
    EXPECT_FALSE(slots.Has(kProcessDrillTop));
    EXPECT_FALSE(slots.Has(kProcessMarkingDrillBottom));  // marking drill off
    EXPECT_FALSE(slots.Has(kProcessInsulationTop));
    EXPECT_FALSE(slots.Has(kProcessFinalCutTop));
    // The failed builder's partial text went to nobody.
    EXPECT_EQ(*slots.Text(kProcessRuboutTop), "a rubout 0 op 3");
    // An empty slot still gives a text to show, written as a G-code comment.
    EXPECT_EQ(SelectedProgramText(slots, kProcessInsulationTop), "( none )");
}

TEST_F(ProgramAssemblyTest, DrillJobBuildsItsDrillAndCountersinkPrograms) {
    CNCVector layer(0, nullptr, nullptr, nullptr, "board.drl", nullptr, 0, 0, 0, 0);
    layer.Resolution = 1;
    TDrill drill, sink;
    sink.CounterSink = 1;
    DrillHole hole{};
    hole.Diameter = 0.04;
    hole.X = hole.EndX = 1;
    drill.Holes()->Put(&hole, 1);
    sink.Holes()->Put(&hole, 1);
    // The drill sits on side 1 and the countersink on side 0, so the two programs must land in
    // slots of opposite sides: code 8 for the drill and 512 for the countersink.
    std::vector<DrillJobLayer> layers = {{&layer, &drill, 1, true}, {&layer, &sink, 0, true}};
    DrillJobBuilders builders([&] { return layers; });
    // Matches the side given to the drill entry above. The drill program is built for the default
    // drill layer's side.
    WriterGlobals.Programs.DefDrillLayer = 1;
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    EXPECT_EQ(Codes(MakeProcessList(slots, false)), (std::vector<int32_t>{512, 8}));
    EXPECT_NE(slots.Text(kProcessDrillBottom)->find("G98 G81 X1.00000"), std::string::npos);
    EXPECT_NE(slots.Text(kProcessCountersinkTop)->find("( Countersink: 0.0400\""), std::string::npos);
    ResetProgramToolList();
}

TEST_F(ProgramAssemblyTest, ASecondBuildReplacesEveryText) {
    FakeBuilders builders;
    ProgramSlots slots;
    BuildAllPrograms(builders, slots);
    EXPECT_TRUE(slots.Has(kProcessInsulationBottom));
    builders.tag = "b";
    // The same slots are filled again while insulation now fails. Its text from the first build
    // has to disappear instead of staying beside the new programs.
    builders.withInsulation = false;
    BuildAllPrograms(builders, slots);
    EXPECT_FALSE(slots.Has(kProcessInsulationBottom));
    EXPECT_EQ(SelectedProgramText(slots, kProcessCutTop), "b cut 0 op 2");

    // The base class builds nothing by itself, so a build with it empties all slots that the
    // earlier builds filled.
    ProgramBuilders nothing;
    BuildAllPrograms(nothing, slots);
    EXPECT_TRUE(MakeProcessList(slots, false).empty());
}

}  // namespace
