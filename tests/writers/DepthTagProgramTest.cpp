// A program whose tool comments carry each tool's depth tag, as the program
// builders put it in the pass note: LinuxCNC's rs274 runs it, the tag
// parser reads every tool's depth and holder back, and our interpreter's
// pre-pass turns the tags into penetration-depth records.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "app/core/Tarray.h"
#include "app/core/ToolDescriptionTags.h"
#include "app/machine/CanonRecord.h"
#include "app/machine/TGCode.h"
#include "app/writers/OperationProfile.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/ToolParameters.h"
#include "tests/machine/Rs274Reference.h"
#include "tests/writers/WriterFixture.h"

namespace {

using namespace mivra::test;
using DepthTagProgram = WriterTest;

// Writes a two-tool program and follows each tool's depth through three readers. The job's tool
// slots supply the geometry, and the note in WriterGlobals has to be set before each tool header
// so that its comments carry that tool's tag. The finished text goes to the tag parser, then to
// TGCode, and last to rs274, so the first two are checked even where rs274 is absent.
TEST_F(DepthTagProgram, Rs274RunsItAndTheTagsReadBack) {
    JobToolSettings& job = GetToolStores().job;
    job.slots.tool[0] = {};
    job.slots.tool[0].Type = kToolTypeEndMill;
    job.slots.tool[0].Diameter = 0.008;
    job.slots.tool[0].Z = 0.005;
    job.slots.tool[0].ToolID = 1;
    job.slots.tool[1] = {};
    job.slots.tool[1].Type = kToolTypeV | 90;
    job.slots.tool[1].Diameter = 0.010;
    job.slots.tool[1].ToolTip = 0.002;
    job.slots.tool[1].ToolID = 2;
    // The V tool has no Z set; its depth follows from its shape. At 90 degrees it is half the
    // width beyond the tip: (0.010 - 0.002) / 2 = 0.004.
    const double depths[] = {0.005, 0.004};

    WriteGCodeHeader();
    for (int slot = 0; slot < 2; ++slot) {
        ToolRecord& tool = job.slots.tool[slot];
        WriterGlobals.PassDepthNote = FormatToolDepthTag(tool, 0);
        layer.WriteToolHeader(0, slot);
        const double depth = GetToolDepth(tool, 0);
        layer.WriteRapidMove(Dx(1), Dy(0.5 + slot), GetRapidHeight(0));
        layer.WriteFeedMove(Dx(1), Dy(0.5 + slot), -depth, GetToolPlungeRate(tool, 0));
        layer.WriteFeedMove(Dx(1.5), Dy(0.5 + slot), -depth, GetToolFeedRate(tool, 0));
        layer.WriteRapidMove(Dx(1.5), Dy(0.5 + slot), GetRapidHeight(0));
    }
    // The note is global and would still hold the second tool's tag while the footer is written.
    WriterGlobals.PassDepthNote.clear();
    WriteGCodeFooter();
    const std::string text = Written();

    // Every tool comment (the header's and the tool change's) reads back.
    std::vector<double> readDepths;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("( Tool ") == std::string::npos) continue;
        double depth = 0, diameter = 0;
        int32_t holder = -1;
        const int32_t bits = ParseToolDescriptionTags(line.c_str(), &depth, &diameter, &holder);
        EXPECT_EQ(bits & 5, 5) << line;
        EXPECT_EQ(holder, 0) << line;
        readDepths.push_back(depth);
    }
    ASSERT_EQ(readDepths.size(), 4u) << text;
    // The parser gives thousandths of an inch, negative downwards, while the records below hold
    // inches: 0.005 is -5.0 here and -0.005 there.
    EXPECT_EQ(readDepths[0], -5.0);
    EXPECT_EQ(readDepths[3], -4.0);

    TGCode program;
    ASSERT_TRUE(program.InterpretText(text));
    EXPECT_EQ(program.RefusedLine(), -1) << program.RefusalReason();
    std::vector<double> recorded;
    CanonRecord record{};
    for (int i = 0; program.Records()->GetAt(i, &record); ++i)
        if (record.Code == CANON_SET_PENETRATION_DEPTH) recorded.push_back(record.D0);
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_NEAR(recorded[0], -depths[0], 1e-12);
    EXPECT_NEAR(recorded[3], -depths[1], 1e-12);

    const std::string rs274 = FindRs274();
    if (rs274.empty()) GTEST_SKIP() << "rs274 (package linuxcnc-uspace) is not installed";
    const std::string path = testing::TempDir() + "depth-tags.ngc";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // rs274 opens it.
    std::ofstream(path, std::ios::binary) << text;
    ReferenceRun run;
    ASSERT_TRUE(RunRs274(rs274, path, &run)) << run.error;
    ASSERT_FALSE(run.refused) << run.error;
    // Each tool has two feed moves ending at its depth, the plunge and the cut along X, so 2 x 2 =
    // 4.
    int plunges = 0;
    for (const ReferenceMove& move : run.moves)
        if (move.kind == 'F' && (std::abs(move.z + depths[0]) < 1e-4 || std::abs(move.z + depths[1]) < 1e-4)) ++plunges;
    EXPECT_EQ(plunges, 4);
}

}  // namespace
