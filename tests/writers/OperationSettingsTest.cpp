#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/DataFolders.h"
#include "app/core/GcodeBuffer.h"
#include "app/writers/OperationSettings.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/ProgramFrame.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/TestEnvironment.h"

namespace {

class OperationSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWriterGlobals();
        ApplyRateLimits(240, 240);
    }
    void TearDown() override { ResetWriterGlobals(); }

    std::string Write(const std::string& text) {
        const std::string path = (env_.root() / "p.mpf").string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    MachineProfile& Profile() { return WriterGlobals.Profile; }

    mivra::test::TestEnvironment env_;
};

}  // namespace

TEST_F(OperationSettingsTest, LoadingCorrectsOutOfRangeValues) {
    const struct {
        const char* text;
        double global;
    } globals[] = {{"3.0", 0.15}, {"0.05", 0.05}, {"2.75", 2.75}, {"0.01", 0.15}};
    for (const auto& g : globals) {
        LoadOperationSettingsFrom(Write(std::string("[Global]\r\nRapidHeight=") + g.text + "\r\n").c_str(), 10000);
        EXPECT_EQ(Profile().GlobalRapidHeightSteps, static_cast<int>(g.global * 10000 + 0.5)) << g.text;
    }
    Profile().PenetrationDepth[2] = 0.05;
    Profile().Depth[2] = 0.07;
    LoadOperationSettingsFrom(Write("[PCBCut]\r\nFeedRate=500\r\nPeckCut=1\r\nPeckStep=0\r\n"
                                    "[PCBDrill]\r\nG82_DWELL[s]=9\r\nSpindleRPM=12345\r\nPlungeRate=300\r\n")
                                  .c_str(),
                              10000);
    EXPECT_EQ(Profile().PenetrationDepth[2], 0.08);  // the built-in default, not the value in force
    EXPECT_EQ(Profile().Depth[2], 0.07);             // the value in force
    EXPECT_EQ(Profile().FeedRate[2], 240);
    EXPECT_EQ(Profile().PlungeRate[1], 240);
    EXPECT_EQ(Profile().PeckCut, 1);
    EXPECT_EQ(Profile().PeckStep[2], 0);  // no step: the cut does not peck
    EXPECT_EQ(Profile().G82Dwell, 5);
    EXPECT_EQ(Profile().DrillSpindleRPM[1], 12345);
    LoadOperationSettingsFrom(Write("[PCBDrill]\r\nG82_DWELL[s]=0.0005\r\n").c_str(), 10000);
    EXPECT_EQ(Profile().G82Dwell, 0);
    EXPECT_EQ(Profile().PeckCut, 0);  // a missing flag is off
}

TEST_F(OperationSettingsTest, APeckStepNotAboveZeroIsNoStepAndTurnsPeckingOff) {
    const struct {
        const char* text;
        double step;  // as loaded
        bool pecks;   // the drill pecks with it
        bool noted;   // the operator hears of it
    } cases[] = {
        {"0", 0, false, true},          {"-0.01", 0, false, true},   {"nan", 0, false, true},
        {"0.00005", 0.001, true, true},  // raised to the least step, noted
        {"1e-9", 0.001, true, true},    {"0.02", 0.02, true, false}, {"2", 0.5, true, true},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> notes = LoadOperationSettingsFrom(
            Write(std::string("[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=") + c.text + "\r\n").c_str(), 10000);
        EXPECT_EQ(Profile().PeckStep[1], c.step) << c.text;
        EXPECT_EQ(IsDrillPeckEnabled(), c.pecks ? 1 : 0) << c.text;
        ASSERT_EQ(notes.size(), c.noted ? 1u : 0u) << c.text;
        if (c.noted) {
            EXPECT_NE(notes[0].find("[PCBDrill] PeckStep="), std::string::npos) << notes[0];
        }
        // A depth of 0.08 inch in the step's passes: one pass without a step.
        EXPECT_EQ(PeckPassCount(0.08, Profile().PeckStep[1]), c.pecks ? std::max(1L, std::lround(0.08 / c.step)) : 1)
            << c.text;
    }
    // A switch that is off needs no step: nothing to hear of.
    EXPECT_TRUE(LoadOperationSettingsFrom(Write("[PCBCut]\r\nPeckCut=0\r\nPeckStep=0\r\n").c_str(), 10000).empty());
}

TEST_F(OperationSettingsTest, SaveAndLoadRoundTrip) {
    Profile().Depth[3] = 0.0042;
    Profile().FeedRate[4] = 33.5;
    Profile().PeckDrill = 2;
    Profile().PeckStep[1] = 0.015;
    Profile().G82Dwell = 0.25;
    Profile().StencilThicknessMil = 5.5;
    Profile().DrillSpindleRPM[1] = 22000;
    Profile().GlobalRapidHeightSteps = 2500;
    const std::string path = (env_.root() / "saved.mpf").string();
    ASSERT_TRUE(SaveOperationSettingsTo(path.c_str(), 10000));
    const MachineProfile saved = Profile();
    ResetWriterGlobals();
    LoadOperationSettingsFrom(path.c_str(), 10000);
    EXPECT_EQ(Profile().Depth[3], saved.Depth[3]);
    EXPECT_EQ(Profile().FeedRate[4], saved.FeedRate[4]);
    EXPECT_EQ(Profile().PeckDrill, 2);
    EXPECT_EQ(Profile().PeckStep[1], 0.015);
    EXPECT_EQ(Profile().G82Dwell, 0.25);
    EXPECT_EQ(Profile().StencilThicknessMil, 5.5);
    EXPECT_EQ(Profile().DrillSpindleRPM[1], 22000);
    EXPECT_EQ(Profile().GlobalRapidHeightSteps, 2500);
}

TEST_F(OperationSettingsTest, FieldsSnapAndClamp) {
    double v = 0;
    EXPECT_FALSE(ReadProfileLength("0", kFieldDepth, true, false, v));
    EXPECT_EQ(v, 0.0001);
    EXPECT_FALSE(ReadProfileLength("9", kFieldDepth, true, false, v));
    EXPECT_EQ(v, 5.0);
    EXPECT_TRUE(ReadProfileLength("9", kFieldRapidHeight, true, false, v));
    EXPECT_EQ(v, 9.0);
    EXPECT_TRUE(ReadProfileLength("2.54", kFieldDepth, true, true, v));
    EXPECT_NEAR(v, 0.1, 1e-12);
    EXPECT_EQ(ShowProfileLength(kFieldDepth, true, true, 0.1), "2.5400");
    EXPECT_EQ(ShowProfileRate(kFieldFeedRate, true, 15), "6.35");
    EXPECT_TRUE(ReadProfileRate("6.35", kFieldFeedRate, true, v));
    EXPECT_DOUBLE_EQ(v, 15.0);
    EXPECT_FALSE(ReadProfileRate("500", kFieldFeedRate, false, v));
    EXPECT_EQ(v, 240);
    ApplyRateLimits(100, 50);
    EXPECT_FALSE(ReadProfileRate("60", kFieldPlungeRate, false, v));
    EXPECT_EQ(v, 50);
    EXPECT_TRUE(ReadProfileThickness("0.1524", true, v));
    EXPECT_NEAR(v, 6.0, 1e-9);
    EXPECT_EQ(ShowProfileThickness(false, 6), "0.0060");
}

TEST_F(OperationSettingsTest, ProfileFilesInTheDataFolder) {
    EXPECT_FALSE(SwitchMachineProfile("none.mpf", 10000));
    Profile().Depth[0] = 0.0123;
    ASSERT_TRUE(SaveMachineProfileAs("my board", 10000));
    EXPECT_EQ(Profile().ProfileName, "my board.mpf");
    char path[kDataPathSize] = {};
    GetDataPath(path, sizeof path, "my board.mpf");
    EXPECT_TRUE(std::filesystem::exists(path));
    ResetWriterGlobals();
    ASSERT_TRUE(SwitchMachineProfile("my board.mpf", 10000));
    EXPECT_EQ(Profile().Depth[0], 0.0123);
    EXPECT_EQ(Profile().ProfileName, "my board.mpf");
    EXPECT_FALSE(SaveMachineProfileAs("", 10000));
    ASSERT_TRUE(SaveMachineProfileAs("a/b:c.txt", 10000));  // made file-name safe
    EXPECT_EQ(Profile().ProfileName, "a-b-c.mpf");
}

TEST_F(OperationSettingsTest, MachineMaximumOfZeroLimitsNoRate) {
    ApplyRateLimits(0, 0);
    LoadOperationSettingsFrom(Write("[PCBRoute]\r\nFeedRate=500\r\nPlungeRate=300\r\n").c_str(), 10000);
    EXPECT_EQ(Profile().FeedRate[0], 500);
    EXPECT_EQ(Profile().PlungeRate[0], 300);
    double rate = 0;
    EXPECT_TRUE(ReadProfileRate("40", kFieldFeedRate, false, rate));  // the field's own range still holds
    EXPECT_EQ(rate, 40);
    EXPECT_FALSE(ReadProfileRate("60", kFieldFeedRate, false, rate));
    EXPECT_EQ(rate, 50);
}

TEST_F(OperationSettingsTest, StepsOutsideTheirRangesAreBroughtInAndEveryProgramSaysSo) {
    // 1e-9 inch steps would make hundreds of thousands of plunges and passes.
    const std::vector<std::string> notes = LoadOperationSettingsFrom(
        Write("[PCBRoute]\r\nPenetrationDepth=1e-9\r\n[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=1e-9\r\nDepth=-1\r\n"
              "[PCBCut]\r\nPenetrationDepth=0.03\r\n")
            .c_str(),
        10000);
    EXPECT_DOUBLE_EQ(Profile().PenetrationDepth[kOperationRoute], kLeastStepInch);
    EXPECT_DOUBLE_EQ(Profile().PeckStep[kOperationDrill], kLeastStepInch);
    EXPECT_DOUBLE_EQ(Profile().Depth[kOperationDrill], 0.0001);
    EXPECT_DOUBLE_EQ(Profile().PenetrationDepth[kOperationCut], 0.03);
    const std::vector<std::string> expected = {
        "[PCBRoute] PenetrationDepth=1e-09 is outside 0.001 to 5 in: 0.001 in used",
        "[PCBDrill] Depth=-1 is outside 0.0001 to 5 in: 0.0001 in used",
        "[PCBDrill] PeckStep=1e-09 is outside 0.001 to 0.5 in: 0.001 in used",
    };
    EXPECT_EQ(notes, expected);
    EXPECT_EQ(Profile().LoadNotes, expected);
    ClearGcodeBuffer();
    WriteGCodeHeader();
    const std::string header = GcodeBuffer.text ? std::string(GcodeBuffer.text, size_t(GcodeBuffer.length)) : "";
    ClearGcodeBuffer();
    for (const std::string& note : expected)
        EXPECT_NE(header.find("( Note: " + note + " )\r\n"), std::string::npos) << header;
    // A profile in range says nothing.
    EXPECT_TRUE(
        LoadOperationSettingsFrom(Write("[PCBDrill]\r\nPeckDrill=1\r\nPeckStep=0.01\r\n").c_str(), 10000).empty());
    EXPECT_TRUE(Profile().LoadNotes.empty());
}
