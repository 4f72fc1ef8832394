/*
 * Checks the getters that turn the stored machine profile into working figures: feed, spindle
 * speed, depth, peck step and pass count. The tests write straight into the global profile and
 * call free functions that read it back, so the global is the only link between the two, and the
 * fixture resets it around each test. In the per-operation arrays 0 is route, 1 drill, 2 cut, 3
 * rub-out and 4 stencil. The pass count takes plain numbers, and the G-code format switches go
 * through an INI file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/writers/OperationProfile.h"
#include "app/writers/PeckSettings.h"
#include "app/writers/WriterGlobals.h"
#include "tests/support/FileContents.h"
#include "tests/support/TestEnvironment.h"

namespace {

class MachineProfileTest : public testing::Test {
protected:
    MachineProfileTest() { ResetWriterGlobals(); }
    ~MachineProfileTest() override { ResetWriterGlobals(); }
    // Bound to the global itself before the constructor body resets it, so a write here is what
    // the getters read.
    MachineProfile& profile = WriterGlobals.Profile;
};

TEST_F(MachineProfileTest, DrillBorrowsTheCutFeedAndItsOwnSpindleSpeed) {
    // Entry 1 holds decoys: the drill's feed must come from entry 2 (7.5, not 99) and its speed
    // from DrillSpindleRPM (24000, not 1).
    profile.FeedRate[1] = 99;
    profile.FeedRate[2] = 7.5;
    profile.SpindleRPM[1] = 1;
    profile.DrillSpindleRPM[1] = 24000;
    EXPECT_EQ(GetFeedRate(1), 7.5);
    EXPECT_EQ(GetSpindleRpm(1), 24000);
    EXPECT_EQ(GetDrillSpindleRpm(1), 24000);
    EXPECT_EQ(GetFeedRate(0), 15);
}

TEST_F(MachineProfileTest, PeckingSubstitutesThePassDepthExceptForTheDrill) {
    profile.CurrentPassDepth = 0.002;
    profile.PeckRoute = 1;
    profile.PeckDrill = 1;
    profile.PeckCut = 1;
    EXPECT_EQ(GetOperationDepth(0), 0.002);
    EXPECT_EQ(GetPenetrationDepth(0), 0.002);
    // The setting getter gives the stored 0.003, while GetPenetrationDepth gives the pass depth
    // now in force.
    EXPECT_EQ(GetPenetrationDepthSetting(0), 0.003);
    EXPECT_EQ(GetOperationDepth(1), 0.1);
    EXPECT_EQ(GetOperationDepth(2), 0.002);
    EXPECT_EQ(GetOperationDepth(3), 0.1);  // rub-out pecking is off
    profile.PeckStep[2] = 0.00009;         // below the usable step: no pecking
    EXPECT_EQ(GetOperationDepth(2), 0.1);
    EXPECT_EQ(GetPeckStep(2), 0.00009);  // the flag alone decides the step getter
    profile.PenetrationDepth[2] = 0.004;
    // Copies the cut's penetration depth into the one shared CurrentPassDepth, so the route's
    // depth below changes to 0.004 as well.
    SelectPassDepth(2);
    EXPECT_EQ(profile.CurrentPassDepth, 0.004);
    EXPECT_EQ(GetOperationDepth(0), 0.004);
}

TEST_F(MachineProfileTest, IndexResolution) {
    profile.Depth[0] = 0.01;
    profile.Depth[3] = 0.03;
    profile.PeckRoute = 1;
    profile.CurrentPassDepth = 0.5;
    struct Case {
        int current, index;
        double depth, peckStep;
    };
    // Index -1 means the current operation. An index beyond the arrays, or -1 with no current
    // operation, falls back to entry 0's plain depth without pecking, but an explicit 0 applies
    // the route's peck rules and gives 0.5.
    const Case cases[] = {
        {-1, -1, 0.01, 0},  // no current operation: entry 0 without its rules
        {3, -1, 0.03, 0},   // the current operation
        {0, -1, 0.5, 0.02}, {-1, 5, 0.01, 0}, {-1, 0, 0.5, 0.02},
    };
    for (const Case& c : cases) {
        profile.CurrentOperation = c.current;
        EXPECT_EQ(GetOperationDepth(c.index), c.depth) << c.current << " " << c.index;
        EXPECT_EQ(GetPeckStep(c.index), c.peckStep) << c.current << " " << c.index;
    }
}

TEST_F(MachineProfileTest, CallerValuesWinOnlyAbovePositive) {
    profile.CurrentOperation = 2;
    WriterGlobals.Output.MaxSpindleRpm = 60000;
    EXPECT_EQ(FeedRateOrDefault(-5), 7.5);
    EXPECT_EQ(FeedRateOrDefault(0), 7.5);
    EXPECT_EQ(FeedRateOrDefault(3), 3);
    EXPECT_EQ(FeedRateOrDefaultFor(1, 0), 7.5);
    EXPECT_EQ(PlungeRateOrDefault(0), 20);
    profile.SpindleRPM[2] = 90000;
    EXPECT_EQ(GetSpindleRpmCapped(2), 60000);
    EXPECT_EQ(SpindleRpmOrDefault(0), 60000);
    // The cap applies to the profile's speed only; a caller's positive value passes even above the
    // maximum of 60000.
    EXPECT_EQ(SpindleRpmOrDefault(200000), 200000);
    EXPECT_EQ(DrillSpindleRpmOrDefault(0), 60000);
}

TEST_F(MachineProfileTest, StartValuesAndReset) {
    EXPECT_EQ(profile.DrillSpindleRPM[4], 6000);
    EXPECT_EQ(WriterGlobals.Output.MaxSpindleRpm, 120000);
    profile.PeckDrill = 2;
    profile.PeckStencil = 1;
    profile.PeckStep[4] = 0.5;
    profile.G82Dwell = 1;
    profile.Depth[2] = 0.2;
    EXPECT_EQ(ResetMachineProfile(), "Default.mpf");
    EXPECT_EQ(profile.SpindleRPM[4], 30000);
    // Starting up and resetting the profile give different figures here: 6000 before, 60000 after.
    EXPECT_EQ(profile.DrillSpindleRPM[4], 60000);
    EXPECT_EQ(profile.Depth[2], 0.1);
    EXPECT_EQ(profile.G82Dwell, 0);
    EXPECT_EQ(IsRoutePeckEnabled() + IsDrillPeckEnabled() + IsCutPeckEnabled() + IsRuboutPeckEnabled() +
                  IsStencilPeckEnabled(),
              0);
    EXPECT_EQ(GetStencilPeckStep(), 0.02);
}

TEST_F(MachineProfileTest, PeckTestsNeedAUsableStep) {
    struct Case {
        int mode;
        double step;
        int expected;
    };
    // The least usable step lies between 0.00009 and 0.000099. Drill and stencil hand back the
    // mode itself, so 2 stays 2, while rub-out reports only 0 or 1.
    const Case cases[] = {{2, 0.00009, 0}, {1, 0.02, 1}, {2, 0.02, 2}, {2, 0.000099, 2}, {0, 0.02, 0}};
    for (const Case& c : cases) {
        profile.PeckDrill = c.mode;
        profile.PeckStep[1] = c.step;
        EXPECT_EQ(IsDrillPeckEnabled(), c.expected) << c.mode << " " << c.step;
        profile.PeckStencil = c.mode;
        profile.PeckStep[4] = c.step;
        EXPECT_EQ(IsStencilPeckEnabled(), c.expected);
        profile.PeckRubout = static_cast<uint8_t>(c.mode);
        profile.PeckStep[3] = c.step;
        EXPECT_EQ(IsRuboutPeckEnabled(), c.expected ? 1 : 0);
    }
}

TEST(PeckPassCount, GuardedAndBounded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double depth, step;
        int passes;
    };
    // A remainder counts as a pass from a quarter step up. A zero, negative, NaN or too small
    // step, or a depth not above zero, gives one pass.
    const Case cases[] = {
        {0.1, 0.02, 5},      {0.1, 0.03, 4},  // floor(3.33 + 0.75)
        {0.1, 0, 1},         {0.1, -0.02, 1}, {0.1, 1e-12, 1}, {0.1, 0.00009, 1},
        {0.1, nan, 1},       {0, 0.02, 1},    {-1, 0.02, 1},   {1e9, 0.0001, kMaximumPeckPasses},
        {0.01, 0.0001, 100},
    };
    for (const Case& c : cases) EXPECT_EQ(PeckPassCount(c.depth, c.step), c.passes) << c.depth << " " << c.step;
}

TEST_F(MachineProfileTest, FormatSwitchesRoundTripThroughTheSettingsFile) {
    mivra::test::TestEnvironment env;
    std::string ini = (env.root() / "Mivra.INI").string();
    mivra::test::WriteFileBytes(ini, "[GCode]\r\nModal_Y=0\r\nStepN=5\r\n");
    WriterGlobals.Format.ModalZ = false;  // absent keys keep the current value
    ReadGCodeFormatSettings(ini.c_str());
    const GCodeFormat& format = WriterGlobals.Format;
    EXPECT_TRUE(format.ModalX);
    EXPECT_FALSE(format.ModalY);
    EXPECT_FALSE(format.ModalZ);
    EXPECT_EQ(format.StepN, 5);
    WriterGlobals.Format = GCodeFormat{};
    WriterGlobals.Format.IncludeN = false;
    WriteGCodeFormatSettings(ini.c_str());
    // Cleared again so that the values checked below can only come from the file.
    WriterGlobals.Format = GCodeFormat{};
    ReadGCodeFormatSettings(ini.c_str());
    EXPECT_FALSE(format.IncludeN);
    EXPECT_TRUE(format.ModalY);
    EXPECT_EQ(format.StepN, 1);
}

}  // namespace
