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

// Every value a profile file holds has a range: heights above the surface,
// feeds, plunges and speeds positive and within the machine's maxima, no
// value that is no number.  Each case is corrected into its range, named in
// a note, and the note heads every program.
TEST_F(OperationSettingsTest, EveryOperationValueIsBroughtIntoItsRangeAndEveryProgramSaysSo) {
    ApplyRateLimits(100, 60);
    const struct {
        const char* section;
        const char* line;
        double MachineProfile::*scalar;  // or the operation's entry of:
        double (MachineProfile::*field)[kOperationCount];
        int operation;
        double loaded;
        const char* note;  // "" for no note
    } cases[] = {
        {"PCBDrill", "RapidHeight=-0.2", nullptr, &MachineProfile::RapidHeight, kOperationDrill, 0.0001,
         "[PCBDrill] RapidHeight=-0.2 is not at least 0.0001 in: 0.0001 in used"},
        {"PCBDrill", "RapidHeight=nan", nullptr, &MachineProfile::RapidHeight, kOperationDrill, 0.15,
         "[PCBDrill] RapidHeight=nan is not at least 0.0001 in: 0.15 in used"},
        {"PCBRoute", "RapidHeight=0", nullptr, &MachineProfile::RapidHeight, kOperationRoute, 0.0001,
         "[PCBRoute] RapidHeight=0 is not at least 0.0001 in: 0.0001 in used"},
        {"PCBRoute", "RapidHeight=9", nullptr, &MachineProfile::RapidHeight, kOperationRoute, 9, ""},
        {"PCBCut", "Depth=nan", nullptr, &MachineProfile::Depth, kOperationCut, 0.1,
         "[PCBCut] Depth=nan is outside 0.0001 to 5 in: 0.1 in used"},
        {"PCBCut", "Depth=inf", nullptr, &MachineProfile::Depth, kOperationCut, 0.1,
         "[PCBCut] Depth=inf is outside 0.0001 to 5 in: 0.1 in used"},
        {"PCBRoute", "PenetrationDepth=nan", nullptr, &MachineProfile::PenetrationDepth, kOperationRoute, 0.003,
         "[PCBRoute] PenetrationDepth=nan is outside 0.001 to 5 in: 0.003 in used"},
        {"PCBDrill", "FeedRate=nan", nullptr, &MachineProfile::FeedRate, kOperationDrill, 15,
         "[PCBDrill] FeedRate=nan is outside 0.1 to 100 in/min: 15 in/min used"},
        {"PCBRoute", "FeedRate=-3", nullptr, &MachineProfile::FeedRate, kOperationRoute, 0.1,
         "[PCBRoute] FeedRate=-3 is outside 0.1 to 100 in/min: 0.1 in/min used"},
        {"PCBRoute", "FeedRate=500", nullptr, &MachineProfile::FeedRate, kOperationRoute, 100,
         "[PCBRoute] FeedRate=500 is outside 0.1 to 100 in/min: 100 in/min used"},
        {"PCBDrill", "PlungeRate=0", nullptr, &MachineProfile::PlungeRate, kOperationDrill, 0.1,
         "[PCBDrill] PlungeRate=0 is outside 0.1 to 60 in/min: 0.1 in/min used"},
        {"PCBCut", "PlungeRate=30", nullptr, &MachineProfile::PlungeRate, kOperationCut, 30, ""},
        {"PCBDrill", "SpindleRPM=-5", nullptr, &MachineProfile::DrillSpindleRPM, kOperationDrill, 60,
         "[PCBDrill] SpindleRPM=-5 is outside 60 to 120000 rpm: 60 rpm used"},
        {"PCBRoute", "SpindleRPM=nan", nullptr, &MachineProfile::SpindleRPM, kOperationRoute, 60000,
         "[PCBRoute] SpindleRPM=nan is outside 60 to 120000 rpm: 60000 rpm used"},
        {"PCBStencil", "SpindleRPM=1e9", nullptr, &MachineProfile::SpindleRPM, kOperationStencil, 120000,
         "[PCBStencil] SpindleRPM=1e+09 is outside 60 to 120000 rpm: 120000 rpm used"},
        {"PCBDrill", "G82_DWELL[s]=nan", &MachineProfile::G82Dwell, nullptr, 0, 0,
         "[PCBDrill] G82_DWELL[s]=nan is outside 0 to 5 s: 0 s used"},
        {"PCBDrill", "G82_DWELL[s]=9", &MachineProfile::G82Dwell, nullptr, 0, 5,
         "[PCBDrill] G82_DWELL[s]=9 is outside 0 to 5 s: 5 s used"},
        {"PCBStencil", "Thickness=nan", &MachineProfile::StencilThicknessMil, nullptr, 0, 4,
         "[PCBStencil] Thickness=nan is outside 1 to 100 mil: 4 mil used"},
        {"Global", "RapidHeight=nan", nullptr, nullptr, 0, 0,
         "[Global] RapidHeight=nan is outside 0.05 to 2.75 in: 0.15 in used"},
    };
    for (const auto& c : cases) {
        ResetWriterGlobals();
        ApplyRateLimits(100, 60);
        const std::vector<std::string> notes =
            LoadOperationSettingsFrom(Write(std::string("[") + c.section + "]\r\n" + c.line + "\r\n").c_str(), 10000);
        const double loaded = c.scalar  ? Profile().*c.scalar
                              : c.field ? (Profile().*c.field)[c.operation]
                                        : Profile().GlobalRapidHeightSteps / 10000.0;
        EXPECT_DOUBLE_EQ(loaded, c.scalar || c.field ? c.loaded : 0.15) << c.line;
        const std::vector<std::string> expected =
            *c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{};
        EXPECT_EQ(notes, expected) << c.section << " " << c.line;
        ClearGcodeBuffer();
        WriteGCodeHeader();
        const std::string header = GcodeBuffer.text ? std::string(GcodeBuffer.text, size_t(GcodeBuffer.length)) : "";
        ClearGcodeBuffer();
        if (*c.note) {
            EXPECT_NE(header.find(std::string("( Note: ") + c.note + " )\r\n"), std::string::npos) << header;
        }
    }
    // The fields the settings dialog reads: a rapid height below the
    // surface is raised, a text that is no number keeps the value given.
    double inches = 0.15;
    EXPECT_FALSE(ReadProfileLength("-0.2", kFieldRapidHeight, true, false, inches));
    EXPECT_DOUBLE_EQ(inches, 0.0001);
    double rate = 15;
    EXPECT_FALSE(ReadProfileRate("0", kFieldPlungeRate, false, rate));
    EXPECT_DOUBLE_EQ(rate, 0.1);
}
