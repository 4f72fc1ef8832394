// Effective tool values, V-tool depths, the depth tag and its parse, the
// machine work area and the backup of the tool settings.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/core/ProjectToolHost.h"
#include "app/core/Tarray.h"
#include "app/core/ToolDescriptionTags.h"
#include "app/core/ToolKey.h"
#include "app/writers/DrillHits.h"
#include "app/writers/ToolParameters.h"
#include "app/writers/WriterGlobals.h"

namespace {

class ToolParametersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetWriterGlobals();
        ResetToolStores();
        Profile().PenetrationDepth[0] = 0.003;
        Profile().PenetrationDepth[4] = 0.01;
        Profile().StencilThicknessMil = 4;
    }
    void TearDown() override {
        ResetWriterGlobals();
        ResetToolStores();
    }
    MachineProfile& Profile() { return WriterGlobals.Profile; }
    static ToolRecord Tool(int32_t type, double diameter, double tip = 0, double z = 0, double pdz = 0) {
        ToolRecord tool{};
        tool.Type = type;
        tool.Diameter = diameter;
        tool.ToolTip = tip;
        tool.Z = z;
        tool.PDZ = pdz;
        return tool;
    }
};

}  // namespace

// Generated V tools (the angles of the tool types, tips from none to 0.2 mm,
// widths just under, at and just over the tip and far over it) against the
// cone itself: a cone with a flat tip t and an included angle a cuts
// t + 2 d tan(a / 2) wide at the depth d.  A tool cuts its width when some
// depth below the surface (or, for the stencil, at the stencil's thickness
// or below) makes the cone that wide, and then its derived depth is that one.
TEST_F(ToolParametersTest, AVToolCutsItsWidthExactlyWhenTheConeReachesItBelowTheSurface) {
    const int angles[] = {10, 15, 20, 25, 30, 40, 45, 60, 90, 100, 108, 120};
    const double tipsMm[] = {0, 0.02, 0.1, 0.114, 0.2};
    const double widthStepsMm[] = {-0.05, -0.038, -0.001, -1e-6, 0, 1e-6, 0.001, 0.02, 0.3};
    for (const int operation : {kOperationRoute, kOperationCut, kOperationStencil}) {
        const double baseInch = operation == kOperationStencil ? Profile().StencilThicknessMil * 0.001 : 0;
        for (const int angle : angles)
            for (const double tipMm : tipsMm)
                for (const double stepMm : widthStepsMm) {
                    const double widthMm = tipMm + stepMm;
                    if (widthMm <= 0) continue;
                    SCOPED_TRACE(testing::Message() << "operation " << operation << ", V" << angle << ", tip " << tipMm
                                                    << " mm, width " << widthMm << " mm");
                    ToolRecord tool = Tool(kToolTypeV | angle, widthMm / 25.4, tipMm / 25.4);
                    const double halfAngle = angle * std::acos(-1.0) / 360;
                    // The depth below the base at which the cone is the width wide.
                    const double coneInch = (tool.Diameter - tool.ToolTip) / (2 * std::tan(halfAngle));
                    const bool reaches = coneInch > 0 || (coneInch == 0 && baseInch > 0);
                    EXPECT_EQ(VToolCutsItsWidth(tool, operation), reaches);
                    if (!reaches) continue;
                    const double depth = GetToolDepth(tool, operation);
                    const double cutInch = tool.ToolTip + 2 * (depth - baseInch) * std::tan(halfAngle);
                    EXPECT_NEAR(cutInch, tool.Diameter, 1e-12) << "the cone at the derived depth";
                    EXPECT_GT(depth, 0);
                }
    }
    // Tools whose depth does not follow from their width always cut.
    const struct {
        const char* what;
        ToolRecord tool;
    } others[] = {
        {"a V tool with its own depth", Tool(kToolTypeV | 30, 0.003, 0.0045, 0, 0.002)},
        {"a V tool of no valid angle", Tool(kToolTypeV | 180, 0.003, 0.0045, 0.002)},
        {"an end mill narrower than a tip it carries", Tool(kToolTypeEndMill, 0.003, 0.0045)},
    };
    for (const auto& o : others) EXPECT_TRUE(VToolCutsItsWidth(o.tool, kOperationRoute)) << o.what;
    // A tip beyond the valid ones counts as none, as it does for the depth.
    EXPECT_TRUE(VToolCutsItsWidth(Tool(kToolTypeV | 30, 0.003, 0.06), kOperationRoute));
}

TEST_F(ToolParametersTest, DepthsOfVAndFlatTools) {
    struct Case {
        const char* what;
        ToolRecord tool;
        int operation;
        double depth;
        double tipAfter;
    };
    const int32_t v90 = kToolTypeV | 90;
    const Case cases[] = {
        {"V 90, 10/2 mil", Tool(v90, 0.010, 0.002), 0, 0.004, 0.002},
        {"V 90, stencil 4 mil", Tool(v90, 0.010, 0.002), 4, 0.008, 0.002},
        {"V tip of 0.06 reset", Tool(v90, 0.010, 0.06), 0, 0.005, 0},
        {"V tip wider than the width", Tool(v90, 0.010, 0.02), 0, 0, 0.02},
        {"V angle 0: operation depth", Tool(kToolTypeV, 0.010, 0.002), 0, 0.003, 0.002},
        {"V angle 180: set depth", Tool(kToolTypeV | 180, 0.010, 0.002, 0.007), 0, 0.007, 0.002},
        {"flat, effective 0.5 over the limit", Tool(kToolTypeEndMill, 0.01, 0, 0, 0.5), 0, 0.003, 0},
        {"flat, set depth", Tool(kToolTypeEndMill, 0.01, 0, 0.006), 0, 0.006, 0},
        {"effective depth in use", Tool(v90, 0.010, 0.002, 0, 0.009), 0, 0.009, 0.002},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolRecord tool = c.tool;
        EXPECT_NEAR(GetToolDepth(tool, c.operation), c.depth, 1e-12);
        EXPECT_EQ(tool.ToolTip, c.tipAfter);
    }
    ToolRecord flat = Tool(kToolTypeEndMill, 0.01, 0, 0.006);
    GetToolDepth(flat, 0);
    EXPECT_EQ(flat.PDZ, 0.006);  // the set depth became the effective one
    EXPECT_EQ(ToolDepthForCutWidth(10, 12, kToolTypeV | 90, 0), 0);
    EXPECT_EQ(ToolDepthForCutWidth(10, 2, kToolTypeV, 3, 1), 4);  // an invalid angle: base + extra
    EXPECT_NEAR(ConeDepthForDiameter(10, 60), 5 * std::sqrt(3.0), 1e-12);
    EXPECT_EQ(ConeDepthForDiameter(10, 0), 0);
    EXPECT_EQ(ToolShapeOf(kToolTypeV | 30), ToolShape::kV);
    EXPECT_EQ(ToolShapeOf(0x10000), ToolShape::kEndMill);
    EXPECT_EQ(ToolShapeOf(0x20000), ToolShape::kDrill);
    EXPECT_EQ(ToolShapeOf(0x100000), ToolShape::kRouter);
    EXPECT_EQ(ToolShapeOf(0x10001), std::nullopt);
    ToolRecord v = Tool(v90, 0.01, 0.002, 0, 0.004);
    EXPECT_FALSE(ResetVToolDepth(v, 1));
    EXPECT_TRUE(ResetVToolDepth(v, 0));
    EXPECT_EQ(v.PDZ, 0);
}

TEST_F(ToolParametersTest, OwnValuesOrTheOperations) {
    Profile().FeedRate[0] = 12;
    Profile().PlungeRate[0] = 20;
    Profile().SpindleRPM[0] = 30000;
    WriterGlobals.Output.MaxSpindleRpm = 25000;
    Profile().PeckRoute = 1;
    Profile().PeckStep[0] = 0.004;
    ToolRecord tool{};
    EXPECT_EQ(GetToolFeedRate(tool, 0), 12);
    EXPECT_EQ(GetToolPlungeRate(tool, 0), 20);
    EXPECT_EQ(GetToolSpindleSpeed(tool, 0), 25000);  // the operation's speed is capped
    EXPECT_EQ(GetToolPeckStep(tool, 0), 0.004);
    tool.FeedRate = 7;
    tool.PlungeRate = 9;
    tool.speed = 40000;
    tool.PeckStep = 0.0001;
    int32_t holder = -1;
    EXPECT_EQ(GetToolFeedRate(tool, 0, &holder), 7);
    EXPECT_EQ(holder, 0);
    EXPECT_EQ(GetToolPlungeRate(tool, 0), 9);
    EXPECT_EQ(GetToolSpindleSpeed(tool, 0), 40000);  // the tool's own is not
    EXPECT_EQ(GetToolPeckStep(tool, 0), 0.0001);
}

TEST_F(ToolParametersTest, DepthTagAndItsParse) {
    ToolRecord tool = Tool(kToolTypeEndMill, 0.01, 0, 0.005);
    const std::string tag = FormatToolDepthTag(tool, 0);
    EXPECT_EQ(tag, " {Z-0.0050\"/-0.127mm, TH00} ");
    ToolRecord deep = Tool(kToolTypeEndMill, 0.01, 0, 0.02);
    EXPECT_EQ(FormatToolDepthTagClamped(deep, 0, 0.01), " {Z-0.0100\"/-0.254mm, TH00} ");
    // Holder 1 as a changer would number it, then read back with a diameter.
    const std::string comment = "(0.0100\"/0.254mm {Z-0.0050\"/-0.127mm, TH01} )";
    double depth = 0, diameter = 0;
    int32_t holder = -1;
    EXPECT_EQ(ParseToolDescriptionTags(comment.c_str(), &depth, &diameter, &holder), 7);
    EXPECT_EQ(depth, -5.0);
    EXPECT_EQ(diameter, 10.0);
    EXPECT_EQ(holder, 1);
    holder = 9;
    EXPECT_EQ(ParseToolDescriptionTags(("T1 (" + tag + ")").c_str(), &depth, &diameter, &holder), 5);
    EXPECT_EQ(holder, 0);
}

TEST_F(ToolParametersTest, BackupKeepsTheWholeDrillTable) {
    Tarray drills(kDrillToolEntrySize, 1, 100);
    Tarray rubouts(kRuboutToolEntrySize, 1, 10);
    std::vector<char> entry(kDrillToolEntrySize, 0);
    for (int i = 1; i <= 1500; ++i) {
        const double hole = i * 0.0001;
        std::memcpy(entry.data(), &hole, sizeof hole);
        drills.Put(entry.data(), static_cast<uint64_t>(i));
    }
    std::vector<char> rubout(kRuboutToolEntrySize, 0);
    for (int i = 1; i <= 10; ++i) {
        const double diameter = i * 0.01;
        std::memcpy(rubout.data(), &diameter, sizeof diameter);
        rubouts.Put(rubout.data(), static_cast<uint64_t>(i * 100));
    }
    GetToolStores().drillTools = &drills;
    GetToolStores().ruboutTools = &rubouts;
    GetToolStores().job.slots.tool[3].Diameter = 0.123;
    EXPECT_FALSE(RestoreToolSettings());
    ASSERT_TRUE(BackupToolSettings());
    drills.Clear();
    GetToolStores().job.slots.tool[3].Diameter = 0;
    ASSERT_TRUE(RestoreToolSettings());
    EXPECT_EQ(drills.Count(), 1500);
    EXPECT_EQ(drills.KeyAt(1499), 1500u);  // round(hole x 10000)
    EXPECT_EQ(rubouts.Count(), 8);
    EXPECT_EQ(rubouts.KeyAt(0), 100u);
    EXPECT_EQ(GetToolStores().job.slots.tool[3].Diameter, 0.123);
    EXPECT_FALSE(RestoreToolSettings());  // the backup is used once
    GetToolStores() = {};
}
